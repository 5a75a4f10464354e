// What the limiter would leave of a sound's loudness at a gain, foreseen from
// the measuring pass, so that the first rehearsal is nearly the last: for each
// cell of a few milliseconds, its true peak and its K-weighted energy (from
// libebur128's own filter), then the limiter's gains a cell at a time and the
// loudness's gating over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LimiterModel {
public:
    // A cell's length, as libebur128 takes a window in whole milliseconds.
    static constexpr unsigned long CELL_MS = 2;

    LimiterModel(int rate);
    size_t cellFrames() const { return cellFrames_; }
    // The mean K-weighted energy of the next cell (the loudness meter's thread).
    void addEnergy(double energy) { energy_.push_back(static_cast<float>(energy)); }
    // The true peaks of count frames from frame at on (the peak meter's thread).
    void addPeaks(int64_t at, const float* peaks, size_t count);

    // The loudness, LUFS, that gainDb and the limiter at ceiling (linear) would
    // give, once both meters are done; -inf where nothing passes the gates.
    double loudness(double gainDb, double ceiling) const;

private:
    size_t cellFrames_;
    size_t blockStep_;  // frames between gating blocks, as libebur128 counts 100 ms
    size_t ahead_;      // cells the limiter's look-ahead reaches
    double recovery_;   // what is left of a gain's distance from 1 after a cell
    std::vector<float> energy_, peak_;
};
