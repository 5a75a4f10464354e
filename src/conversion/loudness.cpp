// Measuring and reaching a loudness: the meter, the level to reach it, the
// check of what was written, and a conversion's measuring pass and rehearsals.
//
// The true peak is TruePeakMeter's, not libebur128's own (EBUR128_MODE_TRUE_PEAK):
// measured on 30 s of 44.1 kHz stereo noise, the library's took 120 ms, four
// times its loudness meter and more than a whole conversion without a loudness,
// oversampling 4 times only (176.4 kHz); ours takes 12 ms, to 192 kHz, passing
// over the runs of samples that cannot reach the peak found so far.
#include "conversion/loudness.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "conversion/codecs.h"
#include "conversion/dither.h"
#include "conversion/soundstream.h"
#include "conversion/spool.h"
#include "conversion/stages.h"
#include "platform/littleendian.h"

namespace {

// Below this a sound has no integrated loudness (it is silent, or gated away).
constexpr double NO_LOUDNESS = -70.0;
// Rehearsals of a limited output at most, and how near the loudness wanted is near enough.
constexpr int LEVEL_ROUNDS = 6;
constexpr double LEVEL_CLOSE_ENOUGH = 0.1;
// How far under the plain gain, and in how many halvings, the gain is looked for.
constexpr double LEVEL_SEARCH_DB = 10;
constexpr int LEVEL_SEARCH_STEPS = 24;
// The most the limiter is asked to take off the highest peak, dB.
constexpr double MAX_LIMITED_DB = 60;
// What may come out is checked against a tighter bound than the promise of 0.5
// LU, leaving room for another meter's reading of it.
constexpr double LEVEL_PROMISE = 0.4;

}  // namespace

double Decibels(double linear) { return linear > 0 ? 20 * std::log10(linear) : -HUGE_VAL; }

LoudnessMeter::LoudnessMeter(int channels, int rate, LimiterModel* model)
    : state_(codecs.ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                 EBUR128_MODE_I)),
      peak_(channels, rate),
      model_(model)
{
    if (state_ == nullptr) return;
    peak_.tell(model);
    if (model != nullptr) cellLeft_ = model->cellFrames();
    loudnessThread_ = std::make_unique<BlockThread>(channels, [this](const float* frames, size_t count) {
        if (model_ == nullptr) {
            codecs.ebur128_add_frames_float(state_, frames, count);
            return;
        }
        // A cell at a time, its energy read back from the meter's own filter.
        const size_t ch = static_cast<size_t>(peak_.channels());
        while (count > 0) {
            const size_t n = std::min(count, cellLeft_);
            codecs.ebur128_add_frames_float(state_, frames, n);
            frames += n * ch;
            count -= n;
            cellLeft_ -= n;
            if (cellLeft_ > 0) break;
            double lufs = -HUGE_VAL;
            codecs.ebur128_loudness_window(state_, LimiterModel::CELL_MS, &lufs);
            model_->addEnergy(std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10) : 0.0);
            cellLeft_ = model_->cellFrames();
        }
    });
    peakThread_ = std::make_unique<BlockThread>(channels, [this](const float* frames, size_t count) {
        loudnessThread_->add(frames, count);
        if (also_ && alsoWent_) alsoWent_ = also_(frames, count);
        peak_.add(frames, count);
    });
}

LoudnessMeter::~LoudnessMeter()
{
    peakThread_.reset();
    loudnessThread_.reset();
    if (state_ != nullptr) codecs.ebur128_destroy(&state_);
}

void LoudnessMeter::add(const float* frames, size_t count) { peakThread_->add(frames, count); }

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
    peakThread_->wait();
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

bool FindLevel(double target, double loudness, double peakDb, int rate, const Foresight& foresee,
               const Rehearsal& rehearse, Level& level, std::string& problem)
{
    double gainDb = target - loudness;
    // The limiter aims under the ceiling by as much as its points between the
    // samples can miss of a crest, which a finer meter would find.
    level.ceilingDb = TRUE_PEAK_CEILING - Oversampler(rate).worstMissDb();
    level.limit = peakDb + gainDb > level.ceilingDb;
    if (!level.limit) {
        level.gainDb = gainDb;
        return true;
    }
    auto cannot = [&](const char* why) {
        char text[128];
        std::snprintf(text, sizeof text, "cannot reach %g LUFS under %g dBTP: %s", target, TRUE_PEAK_CEILING,
                      why);
        problem = text;
        return false;
    };
    // Held peaks take loudness away: rehearsals of the limiter, each measured,
    // find the gain that reaches the loudness wanted.  The model foresees the
    // loudness at any gain, off from the meter by a bias: at first the one it
    // shows on the sound as it is, then the one the last rehearsal showed.  Each
    // rehearsal is at the gain where the model, so corrected, reaches the target;
    // from the third on, where the last two rehearsals' slope leads, as the
    // model is least sure where the limiter works hardest.  A step stays within
    // what a slope of loudness over gain between 0.1 and 1 would take.
    const double highest = MAX_LIMITED_DB - peakDb;
    auto aim = [&](double bias) {
        double low = target - loudness - LEVEL_SEARCH_DB, high = highest;
        if (foresee(high, level.ceilingDb) + bias < target) return high;
        for (int i = 0; i < LEVEL_SEARCH_STEPS; ++i) {
            const double mid = (low + high) / 2;
            (foresee(mid, level.ceilingDb) + bias < target ? low : high) = mid;
        }
        return (low + high) / 2;
    };
    // Past this the limiter holds little but its own edges.
    if (peakDb + gainDb > MAX_LIMITED_DB) return cannot("the limiter would have to take away too much");
    // A model with no loudness of its own (a sound of little more than one
    // gating block) cannot aim: the plain gain is rehearsed first.
    const double unlimited = foresee(0, HUGE_VAL);
    const bool foreseen = std::isfinite(unlimited);
    if (foreseen) gainDb = aim(loudness - unlimited);
    double lastGain = NAN, lastReached = NAN;
    for (int round = 0; round < LEVEL_ROUNDS; ++round) {
        if (peakDb + gainDb > MAX_LIMITED_DB) return cannot("the limiter would have to take away too much");
        double reached = -HUGE_VAL;
        if (!rehearse(gainDb, level, reached)) return false;
        if (!std::isfinite(reached)) return cannot("the limiter leaves no loudness");
        const double miss = target - reached;
        if (std::fabs(miss) <= LEVEL_CLOSE_ENOUGH) break;
        const double model = foreseen ? foresee(gainDb, level.ceilingDb) : NAN;
        double next = std::isfinite(model) ? aim(reached - model) : NAN;
        if (round > 0) next = gainDb + miss * (gainDb - lastGain) / (reached - lastReached);
        const double nearest = gainDb + miss, farthest = gainDb + miss / 0.1;
        if (!std::isfinite(next)) next = miss > 0 ? farthest : nearest;
        lastGain = gainDb;
        lastReached = reached;
        gainDb = std::clamp(next, std::min(nearest, farthest), std::max(nearest, farthest));
    }
    if (peakDb + gainDb > MAX_LIMITED_DB) return cannot("the limiter would have to take away too much");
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

bool Conversion::measure(std::string& problem)
{
    RecordingInfo info;
    const Recording input = OpenRecording(path_, info, problem);
    if (!input) return false;
    // What the limiter would leave, foreseen from this pass, should it be needed.
    LimiterModel model(outRate_);
    LoudnessMeter meter(outChannels_, outRate_, &model);
    if (!meter.ok()) {
        problem = "cannot be measured";
        return false;
    }
    // The resampled clip is kept for the passes after this one; where no
    // temporary file can be had, or it fills, they decode it again.
    spool_ = std::make_unique<Spool>(outChannels_);
    if (!spool_->open()) spool_.reset();
    if (spool_)
        meter.alsoTo([this](const float* frames, size_t count) { return spool_->write(frames, count); });
    SoundStream stream(input.get(), inChannels_, inRate_, outChannels_, outRate_, inFrames_);
    Stages stages;
    if (settings_.clips()) {
        stages.push_back(CutStage(outChannels_, clipStart_, clipFrames_));
        stages.push_back(FadeStage(outChannels_, outFrames_, fadeIn_, fadeOut_));
    }
    int64_t measured = 0;
    const int64_t expected = framesExpected();
    const bool read = RunStages(
        [&](Block& block) {
            stream.next(block);
            problem = stream.problem();
            return problem.empty();
        },
        stages, outChannels_,
        [&](const float* frames, size_t count) {
            meter.add(frames, count);
            measured += static_cast<int64_t>(count);
            return goOn(Pass::Measure, measured, expected, problem);
        });
    if (!read) return false;
    if (inFrames_ < 0) {
        inFrames_ = stream.framesIn();
        if (!planLength(problem)) return false;
    }
    const double loudness = meter.loudness();
    if (!std::isfinite(loudness)) {
        problem = "has no loudness to bring to a level (it is silent, or shorter than 0.4 s)";
        return false;
    }
    const double peak = meter.peakDb();
    if (!meter.allWent()) spool_.reset();
    model.settle();
    figures_ = LoudnessFigures{loudness, peak, 0, 0};
    Level level;
    double rehearsedDb = NAN;
    const bool found = FindLevel(
        *settings_.loudness, loudness, peak, outRate_,
        [&](double gainDb, double ceilingDb) {
            return model.loudness(gainDb, std::pow(10.0, ceilingDb / 20));
        },
        [&](double gainDb, const Level& plan, double& reached) {
            limit_ = plan.limit;
            ceilingDb_ = plan.ceilingDb;
            // Each rehearsal is dithered and measured as the output would be: the
            // one that reaches the loudness keeps its bytes, written as they are,
            // its figures those of the written samples.
            rehearsed_.reset();
            rehearsedFigures_.reset();
            // Before the meter, whose thread writes it, so that it outlasts the meter.
            auto kept = std::make_unique<Spool>(outChannels_);
            if (!spool_ || !kept->open()) kept.reset();
            LoudnessMeter rehearsal(outChannels_, outRate_);
            if (!rehearsal.ok()) {
                problem = "cannot be measured";
                return false;
            }
            if (kept)
                rehearsal.alsoTo(
                    [&kept, bytes = std::vector<unsigned char>()](const float* frames, size_t count) mutable {
                        bytes.resize(2 * count * kept->channels());
                        for (size_t i = 0; i < bytes.size() / 2; ++i)
                            WriteLe16(&bytes[2 * i], static_cast<uint16_t>(std::lrint(frames[i] * 32768.0f)));
                        return kept->put(bytes.data(), bytes.size());
                    });
            // The dither on a thread of its own too, beside the limiter.
            Dither dither;
            std::vector<int16_t> samples;
            std::vector<float> scaled;
            std::atomic<bool> overflowed{false};
            BlockThread ditherer(static_cast<size_t>(outChannels_), [&](const float* frames, size_t count) {
                const size_t n = count * static_cast<size_t>(outChannels_);
                samples.resize(n);
                if (overflowed || !dither.quantize(frames, n, samples.data())) {
                    overflowed = true;
                    return;
                }
                // As floats, exactly, as the meter takes them.
                scaled.resize(n);
                for (size_t i = 0; i < n; ++i) scaled[i] = samples[i] / 32768.0f;
                rehearsal.add(scaled.data(), count);
            });
            auto overflow = [&] {
                problem = "cannot be converted: its samples overflow on the way";
                return false;
            };
            int64_t rehearsedFrames = 0;
            if (!render(std::pow(10.0, gainDb / 20), problem, [&](const float* frames, size_t count) {
                    if (overflowed) return overflow();
                    ditherer.add(frames, count);
                    rehearsedFrames += static_cast<int64_t>(count);
                    return goOn(Pass::Rehearse, rehearsedFrames, outFrames_, problem);
                }))
                return false;
            ditherer.wait();
            if (overflowed) return overflow();
            reached = rehearsal.loudness();
            const double peakAfter = rehearsal.peakDb();
            if (!rehearsal.allWent()) kept.reset();
            if (kept) rehearsedFigures_ = std::make_pair(reached, peakAfter);
            rehearsed_ = std::move(kept);
            rehearsedDb = gainDb;
            return true;
        },
        level, problem);
    if (!found) return false;
    if (level.gainDb != rehearsedDb) {
        rehearsed_.reset();
        rehearsedFigures_.reset();
    }
    limit_ = level.limit;
    ceilingDb_ = level.ceilingDb;
    gain_ = std::pow(10.0, level.gainDb / 20);
    return true;
}
