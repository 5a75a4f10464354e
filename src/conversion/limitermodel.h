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
    // The most cells kept: past them, pairs become one, twice as long, so that
    // memory stays the same whatever the length (8 MiB).
    static constexpr size_t MOST_CELLS = size_t{1} << 20;

    explicit LimiterModel(int rate);
    // The frames of a cell as the loudness meter reads them back.
    size_t cellFrames() const { return cellFrames_; }
    // The mean K-weighted energy of the next cell (the loudness meter's thread).
    void addEnergy(double energy);
    // The true peaks of count frames from frame at on (the peak meter's thread).
    void addPeaks(int64_t at, const float* peaks, size_t count);
    // Once both meters are done: the energies and the peaks in cells of one length.
    void settle();

    // The loudness, LUFS, that gainDb and the limiter at ceiling (linear) would
    // give, once settled; -inf where nothing passes the gates.
    double loudness(double gainDb, double ceiling) const;

private:
    int rate_;
    size_t cellFrames_;
    size_t blockStep_;  // frames between gating blocks, as libebur128 counts 100 ms
    // Each thread's own: its cells, and how many of the meter's cells make one.
    std::vector<float> energy_, peak_;
    size_t energyCells_ = 1, peakCells_ = 1;
    size_t energyTaken_ = 0;  // the meter's cells so far
};
