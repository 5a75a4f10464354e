// Loudness: a meter of integrated loudness and true peak, the gain that brings
// a sound to a loudness under the true-peak ceiling (with the limiter where
// plain gain would pass it), and the check of what a conversion wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/limiter.h"
#include "conversion/limitermodel.h"

#include "conversion/blockthread.h"
#include "conversion/codecs.h"

// Integrated loudness by libebur128, and true peak by TruePeakMeter, of frames
// given a block at a time.  Each meter works on a thread of its own
// (BlockThread) while the caller's goes on with the next block: a pass takes
// about as long as the slowest of the three, not all of them.  The caller's
// thread copies each block once; the peak meter's, the lighter, hands it on.
class LoudnessMeter {
public:
    // model, where given, is told each cell's energy and each frame's true peak.
    LoudnessMeter(int channels, int rate, LimiterModel* model = nullptr);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // False when libebur128 could not make its state.
    bool ok() const { return state_ != nullptr; }
    // Hands every block to put as well, on a meter's thread, until it fails: a
    // temporary file written beside the pass.  Given before the first add().
    void alsoTo(std::function<bool(const float* frames, size_t count)> put) { also_ = std::move(put); }
    // Whether put took every block, once loudness() and peakDb() are done.
    bool allWent() const { return !also_ || alsoWent_; }
    void add(const float* frames, size_t count);
    void add(const int16_t* frames, size_t count);
    // LUFS, once every frame is added; -inf when there is no loudness (silence,
    // or gated away).
    double loudness();
    // dBTP of all frames added, which it ends.
    double peakDb();

private:
    ebur128_state* state_;
    TruePeakMeter peak_;
    LimiterModel* model_;
    size_t cellLeft_ = 0;        // frames still to come of the model's cell
    std::vector<float> scaled_;  // 16-bit samples as floats
    std::function<bool(const float*, size_t)> also_;
    bool alsoWent_ = true;
    std::unique_ptr<BlockThread> loudnessThread_, peakThread_;
};

// The gain the sound measured (loudness, peakDb) wants to reach target, and
// whether the limiter holds its peaks, with its ceiling.
struct Level {
    double gainDb = 0;
    bool limit = false;
    double ceilingDb = TRUE_PEAK_CEILING;
};

// Runs the sound through gain and the limiter, measuring what comes out: the
// loudness reached into reached.  False (problem set) when the run fails.
using Rehearsal = std::function<bool(double gainDb, const Level& level, double& reached)>;

// The loudness, LUFS, that gainDb and the limiter at ceilingDb would give, foreseen.
using Foresight = std::function<double(double gainDb, double ceilingDb)>;

// The level for a sound of loudness and true peak peakDb at rate: plain gain, or
// gain and the limiter with a rehearsal or a few to find how much.  False, with
// problem set, when a rehearsal fails or shows no loudness left.
bool FindLevel(double target, double loudness, double peakDb, int rate, const Foresight& foresee,
               const Rehearsal& rehearse, Level& level, std::string& problem);

// Why figures, measured on what was written, break the promise of a loudness
// of target within half a unit and under the ceiling; empty when they keep it.
std::string LevelMissed(double target, const LoudnessFigures& figures);

// 20 log10(linear); -inf for 0.
double Decibels(double linear);
