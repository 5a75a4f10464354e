// Measuring and reaching a loudness.
//
// The true peak is TruePeakMeter's, not libebur128's own (EBUR128_MODE_TRUE_PEAK):
// measured on 30 s of 44.1 kHz stereo noise, the library's took 120 ms, four
// times its loudness meter and more than a whole conversion without a loudness,
// oversampling 4 times only (176.4 kHz); ours took 53 ms, to 192 kHz, passing
// over the runs of samples that cannot reach the peak found so far.
#include "conversion/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "conversion/codecs.h"

namespace {

// Below this a sound has no integrated loudness (it is silent, or gated away).
constexpr double NO_LOUDNESS = -70.0;
// Rehearsals of a limited output at most, and how near the loudness wanted is near enough.
constexpr int LEVEL_ROUNDS = 6;
constexpr double LEVEL_CLOSE_ENOUGH = 0.1;
// The most the limiter is asked to take off the highest peak, dB.
constexpr double MAX_LIMITED_DB = 60;
// What may come out is checked against a tighter bound than the promise of 0.5
// LU, leaving room for another meter's reading of it.
constexpr double LEVEL_PROMISE = 0.4;

}  // namespace

double Decibels(double linear) { return linear > 0 ? 20 * std::log10(linear) : -HUGE_VAL; }

LoudnessMeter::LoudnessMeter(int channels, int rate)
    : state_(codecs.ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                 EBUR128_MODE_I)),
      peak_(channels, rate)
{
    if (state_ == nullptr) return;
    loudnessThread_ = std::make_unique<BlockThread>(channels, [this](const float* frames, size_t count) {
        codecs.ebur128_add_frames_float(state_, frames, count);
    });
    peakThread_ = std::make_unique<BlockThread>(
        channels, [this](const float* frames, size_t count) { peak_.add(frames, count); });
}

LoudnessMeter::~LoudnessMeter()
{
    loudnessThread_.reset();
    peakThread_.reset();
    if (state_ != nullptr) codecs.ebur128_destroy(&state_);
}

void LoudnessMeter::add(const float* frames, size_t count)
{
    loudnessThread_->add(frames, count);
    if (peaks_) peakThread_->add(frames, count);
}

// As floats, exactly: libebur128 takes a 16-bit sample over 32768 either way.
void LoudnessMeter::add(const int16_t* frames, size_t count)
{
    const size_t samples = count * static_cast<size_t>(peak_.channels());
    scaled_.resize(samples);
    for (size_t i = 0; i < samples; ++i) scaled_[i] = frames[i] / 32768.0f;
    add(scaled_.data(), count);
}

double LoudnessMeter::loudness()
{
    loudnessThread_->wait();
    double loudness = -HUGE_VAL;
    codecs.ebur128_loudness_global(state_, &loudness);
    return loudness > NO_LOUDNESS ? loudness : -HUGE_VAL;
}

double LoudnessMeter::peakDb()
{
    peakThread_->wait();
    return Decibels(peak_.peak());
}

bool FindLevel(double target, double loudness, double peakDb, int rate, const Rehearsal& rehearse,
               Level& level, std::string& problem)
{
    double gainDb = target - loudness;
    // The limiter aims under the ceiling by as much as its points between the
    // samples can miss of a crest, which a finer meter would find.
    level.ceilingDb = TRUE_PEAK_CEILING - Oversampler(rate).worstMissDb();
    level.limit = peakDb + gainDb > level.ceilingDb;
    // Held peaks take loudness away: a few rehearsals of the limiter, each
    // measured, raise the gain until the output reaches the loudness wanted.
    // Loudness rises more slowly than the gain the harder the limiter works: each
    // step is the miss over the slope the last two rehearsals showed.
    auto cannot = [&](const char* why) {
        char text[128];
        std::snprintf(text, sizeof text, "cannot reach %g LUFS under %g dBTP: %s", target, TRUE_PEAK_CEILING,
                      why);
        problem = text;
        return false;
    };
    double lastGain = 0, lastReached = 0;
    for (int round = 0; level.limit && round < LEVEL_ROUNDS; ++round) {
        // Past this the limiter holds little but its own edges.
        if (peakDb + gainDb > MAX_LIMITED_DB) return cannot("the limiter would have to take away too much");
        double reached = -HUGE_VAL;
        if (!rehearse(gainDb, level, reached)) return false;
        if (!std::isfinite(reached)) return cannot("the limiter leaves no loudness");
        const double miss = target - reached;
        if (std::fabs(miss) <= LEVEL_CLOSE_ENOUGH) break;
        double slope = round == 0 ? 1.0 : (reached - lastReached) / (gainDb - lastGain);
        slope = std::clamp(slope, 0.1, 1.0);
        lastGain = gainDb;
        lastReached = reached;
        gainDb += miss / slope;
    }
    if (level.limit && peakDb + gainDb > MAX_LIMITED_DB)
        return cannot("the limiter would have to take away too much");
    level.gainDb = gainDb;
    return true;
}

std::string LevelMissed(double target, const LoudnessFigures& f)
{
    const bool silent = !std::isfinite(f.loudnessAfter);
    if (!silent && std::fabs(f.loudnessAfter - target) <= LEVEL_PROMISE && f.peakAfter <= TRUE_PEAK_CEILING)
        return {};
    char text[160];
    if (silent)
        std::snprintf(text, sizeof text, "cannot reach %g LUFS under %g dBTP: it would come out silent",
                      target, TRUE_PEAK_CEILING);
    else
        std::snprintf(text, sizeof text,
                      "cannot reach %g LUFS under %g dBTP: it would come out at %.1f LUFS, %.1f dBTP", target,
                      TRUE_PEAK_CEILING, f.loudnessAfter, f.peakAfter);
    return text;
}
