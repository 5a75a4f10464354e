// True peaks and the limiter.  The gain for frame n is the smallest gain any frame in
// the look-ahead after it needs, eased in by a moving average as long as the
// look-ahead, so that it has reached that value by the time the peak arrives and
// never overshoots it; afterwards it recovers with a release time constant.
#include "conversion/limiter.h"

#include "conversion/limitermodel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double LOOKAHEAD_SECONDS = 0.003;
constexpr double RELEASE_SECONDS = 0.05;
constexpr double KAISER_BETA = 7.0;

double BesselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

}  // namespace

Oversampler::Oversampler(int rate)
{
    constexpr int METER_RATE = 192000;
    factor_ = rate > 0 ? (METER_RATE + rate - 1) / rate : 4;
    factor_ = std::clamp(factor_, 4, MAX_POINTS + 1);
    width_ = (factor_ - 1 + 3) / 4 * 4;
    taps_.assign(static_cast<size_t>(width_) * 2 * HALF_TAPS, 0.0f);
    // Windowed sinc at the points between two samples; each row sums to one.
    for (int point = 1; point < factor_; ++point) {
        const double t = static_cast<double>(point) / factor_;
        double sum = 0;
        double taps[2 * HALF_TAPS];
        for (int k = -HALF_TAPS + 1; k <= HALF_TAPS; ++k) {
            const double d = t - k;  // distance from sample k to the point
            const double sinc = std::sin(M_PI * d) / (M_PI * d);
            const double w = d / HALF_TAPS;
            const double window =
                std::fabs(w) >= 1 ? 0 : BesselI0(KAISER_BETA * std::sqrt(1 - w * w)) / BesselI0(KAISER_BETA);
            taps[k + HALF_TAPS - 1] = sinc * window;
            sum += sinc * window;
        }
        float gain = 0;
        for (int i = 0; i < 2 * HALF_TAPS; ++i) {
            const float tap = static_cast<float>(taps[i] / sum);
            taps_[static_cast<size_t>(i * width_ + point - 1)] = tap;
            gain += std::fabs(tap);
        }
        if (gain > bound_) bound_ = gain;
    }
}

// Clones for the processor's widest vectors, the loops unrolled so that four
// points' sums over a part of the run stay in registers: each sum still adds
// its taps in the same order, so every clone gives the same figures.
#if defined(__clang__)  // no optimize attribute: its own unrolling
#define PEAKS_CLONES __attribute__((target_clones("avx", "default")))
#else
#define PEAKS_CLONES __attribute__((target_clones("avx", "default"), optimize("unroll-loops")))
#endif
PEAKS_CLONES void Oversampler::peaksOf(const float* x, float* peaks) const
{
    constexpr size_t PART = 16;
    const float* first = x - (HALF_TAPS - 1);
    for (size_t f = 0; f < RUN; ++f) peaks[f] = std::fabs(x[f]);
    for (int p = 0; p < width_; p += 4)
        for (size_t part = 0; part < RUN; part += PART) {
            float sums[4][PART] = {};
            for (int i = 0; i < 2 * HALF_TAPS; ++i) {
                const float* taps = &taps_[static_cast<size_t>(i * width_ + p)];
                const float* from = first + i + part;
                for (int q = 0; q < 4; ++q)
                    for (size_t f = 0; f < PART; ++f) sums[q][f] += taps[q] * from[f];
            }
            for (int q = 0; q < 4; ++q)
                for (size_t f = 0; f < PART; ++f)
                    peaks[part + f] = std::max(peaks[part + f], std::fabs(sums[q][f]));
        }
}

float Oversampler::peakOf(const float* x, size_t count) const
{
    float peaks[RUN];
    peaksOf(x, peaks);
    float peak = 0;
    for (size_t f = 0; f < count; ++f) peak = std::max(peak, peaks[f]);
    return peak;
}

double Oversampler::worstMissDb() const { return -20 * std::log10(std::cos(M_PI / (2 * factor_))); }

TruePeakMeter::TruePeakMeter(int channels, int rate)
    : channels_(channels),
      points_(rate),
      planes_(
          static_cast<size_t>(channels),
          std::vector<float>(Oversampler::HALF_TAPS - 1 + Oversampler::RUN + Oversampler::HALF_TAPS, 0.0f)),
      have_(Oversampler::HALF_TAPS - 1),
      next_(Oversampler::HALF_TAPS - 1)
{
}

void TruePeakMeter::add(const float* frames, size_t count)
{
    const size_t ch = static_cast<size_t>(channels_);
    // Each channel side by side, with room after the last frame for a whole run
    // past it and its context (what lies there counts for nothing).
    for (size_t c = 0; c < ch; ++c) {
        std::vector<float>& plane = planes_[c];
        plane.resize(have_ + count + Oversampler::RUN + Oversampler::HALF_TAPS);
        float* to = plane.data() + have_;
        for (size_t f = 0; f < count; ++f) to[f] = frames[f * ch + c];
    }
    have_ += count;
    scan();
}

double TruePeakMeter::peak()
{
    if (!ended_) {
        ended_ = true;
        for (std::vector<float>& plane : planes_) {
            plane.resize(have_ + Oversampler::HALF_TAPS + Oversampler::RUN + Oversampler::HALF_TAPS);
            std::fill(plane.begin() + static_cast<ptrdiff_t>(have_), plane.end(), 0.0f);
        }
        have_ += Oversampler::HALF_TAPS;
        scan();
    }
    return peak_;
}

void TruePeakMeter::scan()
{
    constexpr size_t RUN = Oversampler::RUN, H = Oversampler::HALF_TAPS;
    // The samples are points of the true peak too: a high one found first lets
    // more runs be passed over.
    for (const std::vector<float>& plane : planes_)
        for (size_t f = next_; f < have_; ++f) peak_ = std::max(peak_, std::fabs(plane[f]));
    while (next_ + H < have_) {
        // A channel's run of frames whose samples, with all the context they are
        // interpolated from, could reach no higher than the peak so far is passed
        // over whole: most of a sound, once its loudest part has been met.
        const size_t end = std::min(next_ + RUN, have_ - H);
        const size_t count = end - next_;
        float peaks[RUN], each[RUN] = {};
        for (const std::vector<float>& plane : planes_) {
            float most = 0;
            for (size_t f = next_ + 1 - H; f < end + H; ++f) most = std::max(most, std::fabs(plane[f]));
            if (most * points_.bound() > peak_) {
                points_.peaksOf(plane.data() + next_, peaks);
                for (size_t f = 0; f < count; ++f) peak_ = std::max(peak_, peaks[f]);
                for (size_t f = 0; f < count; ++f) each[f] = std::max(each[f], peaks[f]);
            } else if (model_ != nullptr) {
                // The model takes the samples themselves of a run passed over:
                // what lies between them can reach only a little higher, and
                // nowhere near the loudest part of the sound.
                for (size_t f = 0; f < count; ++f) each[f] = std::max(each[f], std::fabs(plane[next_ + f]));
            }
        }
        if (model_ != nullptr)
            model_->addPeaks(dropped_ + static_cast<int64_t>(next_ - (H - 1)), each, count);
        next_ = end;
    }
    // Keep the context the next frames need.
    const size_t drop = next_ - (H - 1);
    for (std::vector<float>& plane : planes_)
        plane.erase(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(drop));
    have_ -= drop;
    next_ -= drop;
    dropped_ += static_cast<int64_t>(drop);
}

TruePeakLimiter::TruePeakLimiter(int channels, int rate, double ceiling)
    : channels_(static_cast<size_t>(channels)),
      ceiling_(ceiling),
      lookahead_(std::max<size_t>(static_cast<size_t>(std::ceil(rate * LOOKAHEAD_SECONDS)), 1)),
      release_(1 - std::exp(-1 / (rate * RELEASE_SECONDS))),
      points_(rate),
      frames_(static_cast<size_t>(Oversampler::HALF_TAPS) * channels_, 0.0f),
      channel_(Oversampler::RUN + 2 * Oversampler::HALF_TAPS),
      runPeaks_(Oversampler::RUN),
      loudest_(Oversampler::RUN + 2 * Oversampler::HALF_TAPS),
      minimum_(lookahead_ + 1)
{
    recent_.assign(lookahead_, 1.0);
    recentSum_ = static_cast<double>(lookahead_);
    // The gain of the first frames averages gains from before them: silent frames
    // in front, never given out, make those gains look ahead at the first frames.
    const std::vector<float> silence(lookahead_ * channels_, 0.0f);
    std::vector<float> none;
    process(silence.data(), lookahead_, none);
}

void TruePeakLimiter::process(const float* in, size_t frames, std::vector<float>& out)
{
    frames_.insert(frames_.end(), in, in + frames * channels_);
    in_ += static_cast<int64_t>(frames);
    needs();
    gains(out);
    // Keep what the next peaks (their context before them) and the next frames out need.
    const int64_t keep =
        std::min(peaked_ - Oversampler::HALF_TAPS + 1, gained_ - static_cast<int64_t>(lookahead_) + 1);
    if (keep > first_) {
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<ptrdiff_t>(keep - first_) *
                                                             static_cast<ptrdiff_t>(channels_));
        first_ = keep;
    }
}

void TruePeakLimiter::finish(std::vector<float>& out)
{
    real_ = in_ - static_cast<int64_t>(lookahead_);
    const std::vector<float> silence(latency() * channels_, 0.0f);
    while (out_ < real_) process(silence.data(), latency(), out);
}

// What each frame needs, a run at a time: the gain that brings its true peak (at
// it and between it and the next) to the ceiling, or 1.
void TruePeakLimiter::needs()
{
    constexpr int64_t H = Oversampler::HALF_TAPS;
    const size_t ch = channels_;
    const float bound = points_.bound();
    while (peaked_ < in_ - H) {
        const size_t count = static_cast<size_t>(std::min<int64_t>(Oversampler::RUN, in_ - H - peaked_));
        // The run's frames with the context either side that their points are made from.
        const size_t from = static_cast<size_t>(peaked_ - H + 1 - first_);
        const size_t to = static_cast<size_t>(peaked_ + static_cast<int64_t>(count) + H - first_);
        const size_t at = need_.size();
        need_.resize(at + count, 1.0);
        peaked_ += static_cast<int64_t>(count);
        float most = 0;
        for (size_t i = from * ch; i < to * ch; ++i) most = std::max(most, std::fabs(frames_[i]));
        // Nothing between samples this quiet can reach the ceiling.
        if (most * bound <= ceiling_) continue;
        std::fill(runPeaks_.begin(), runPeaks_.end(), 0.0f);
        float peaks[Oversampler::RUN];
        for (size_t c = 0; c < ch; ++c) {
            std::fill(channel_.begin(), channel_.end(), 0.0f);
            for (size_t f = from; f < to; ++f) channel_[f - from] = frames_[f * ch + c];
            points_.peaksOf(channel_.data() + H - 1, peaks);
            for (size_t f = 0; f < count; ++f) runPeaks_[f] = std::max(runPeaks_[f], peaks[f]);
        }
        for (size_t f = from; f < to; ++f) {
            float loudest = 0;
            for (size_t c = 0; c < ch; ++c) loudest = std::max(loudest, std::fabs(frames_[f * ch + c]));
            loudest_[f - from] = loudest;
        }
        for (size_t f = 0; f < count; ++f) {
            // A frame is passed over as the run is, by the samples its points are made from.
            float near = 0;
            for (size_t i = f; i < f + 2 * H; ++i) near = std::max(near, loudest_[i]);
            if (near * bound <= ceiling_) continue;
            const float peak = runPeaks_[f];
            need_[at + f] = peak > ceiling_ ? ceiling_ / peak : 1.0;
        }
    }
}

// The gains, frame by frame, and the frames out that they make ready.
void TruePeakLimiter::gains(std::vector<float>& out)
{
    const size_t ch = channels_;
    const int64_t lookahead = static_cast<int64_t>(lookahead_);
    size_t put = out.size();
    out.resize(put + need_.size() * ch);
    for (const double need : need_) {
        const int64_t j = gained_++;
        while (!minimum_.empty() && minimum_.back().second >= need) minimum_.pop_back();
        minimum_.push_back(j, need);
        // Frame k's gain is the least needed over k .. k + lookahead - 1.
        const int64_t k = j - lookahead + 1;
        if (k < 0) continue;
        while (minimum_.front().first < k) minimum_.pop_front();
        const double least = minimum_.front().second;
        const double recovered = held_ + (1 - held_) * release_;
        held_ = least < recovered ? least : recovered;
        recentSum_ += held_ - recent_[recentAt_];
        recent_[recentAt_] = held_;
        if (++recentAt_ == lookahead_) recentAt_ = 0;
        const double average = recentSum_ / static_cast<double>(lookahead_);
        const double gain = average < 1.0 ? average : 1.0;

        if (k < lookahead) continue;  // one of the silent frames in front
        if (real_ >= 0 && out_ >= real_) continue;
        const float* x = &frames_[static_cast<size_t>(k - first_) * ch];
        for (size_t c = 0; c < ch; ++c) out[put++] = static_cast<float>(x[c] * gain);
        ++out_;
    }
    out.resize(put);
    need_.clear();
}
