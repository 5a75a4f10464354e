// True peaks and the limiter.  The gain for frame n is the smallest gain any frame in
// the look-ahead after it needs, eased in by a moving average as long as the
// look-ahead, so that it has reached that value by the time the peak arrives and
// never overshoots it; afterwards it recovers with a release time constant.
#include "conversion/limiter.h"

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

float Oversampler::peakAt(const float* x, ptrdiff_t stride) const
{
    // All the points at once, four lanes at a time: each sample is multiplied
    // into every point's sum, with no sum of a row to reduce at the end.
    float sums[MAX_POINTS + 3] = {};
    const float* first = x - (HALF_TAPS - 1) * stride;
    for (int i = 0; i < 2 * HALF_TAPS; ++i) {
        const float v = first[i * stride];
        const float* taps = &taps_[static_cast<size_t>(i * width_)];
        for (int p = 0; p < width_; p += 4)
            for (int lane = 0; lane < 4; ++lane) sums[p + lane] += taps[p + lane] * v;
    }
    float peak = std::fabs(x[0]);
    for (int p = 0; p < width_; ++p) {
        const float v = std::fabs(sums[p]);
        peak = v > peak ? v : peak;
    }
    return peak;
}

// Clones for the processor's widest vectors: the same sums, in the same order.
__attribute__((target_clones("avx", "default"))) float Oversampler::peakOf(const float* x, size_t count) const
{
    // A point's sums for a run of samples at once: the inner loop walks RUN
    // samples that lie side by side, a length the compiler sees, so it goes
    // four or eight at a time.
    float peak = 0;
    for (size_t f = 0; f < count; ++f) peak = std::max(peak, std::fabs(x[f]));
    const float* first = x - (HALF_TAPS - 1);
    for (int p = 0; p < factor_ - 1; ++p) {
        float sums[RUN] = {};
        for (int i = 0; i < 2 * HALF_TAPS; ++i) {
            const float tap = taps_[static_cast<size_t>(i * width_ + p)];
            const float* from = first + i;
            for (size_t f = 0; f < RUN; ++f) sums[f] += tap * from[f];
        }
        for (size_t f = 0; f < count; ++f) peak = std::max(peak, std::fabs(sums[f]));
    }
    return peak;
}

double Oversampler::worstMissDb() const { return -20 * std::log10(std::cos(M_PI / (2 * factor_))); }

TruePeakMeter::TruePeakMeter(int channels, int rate)
    : channels_(channels),
      points_(rate),
      frames_(static_cast<size_t>((Oversampler::HALF_TAPS - 1) * channels), 0.0f),
      next_(Oversampler::HALF_TAPS - 1)
{
}

void TruePeakMeter::add(const float* frames, size_t count)
{
    frames_.insert(frames_.end(), frames, frames + count * static_cast<size_t>(channels_));
    scan();
}

double TruePeakMeter::peak()
{
    if (!ended_) {
        ended_ = true;
        frames_.resize(frames_.size() + static_cast<size_t>(Oversampler::HALF_TAPS * channels_), 0.0f);
        scan();
    }
    return peak_;
}

void TruePeakMeter::scan()
{
    const size_t ch = static_cast<size_t>(channels_);
    const size_t have = frames_.size() / ch;
    constexpr size_t RUN = Oversampler::RUN;
    // The samples are points of the true peak too: a high one found first lets
    // more runs be passed over.
    for (size_t i = next_ * ch; i < frames_.size(); ++i) peak_ = std::max(peak_, std::fabs(frames_[i]));
    while (next_ + Oversampler::HALF_TAPS < have) {
        // A run of frames whose samples, with all the context they are
        // interpolated from, could reach no higher than the peak so far is passed
        // over whole: most of a sound, once its loudest part has been met.
        const size_t end = std::min(next_ + RUN, have - Oversampler::HALF_TAPS);
        float most = 0;
        for (size_t i = (next_ + 1 - Oversampler::HALF_TAPS) * ch; i < (end + Oversampler::HALF_TAPS) * ch;
             ++i)
            most = std::max(most, std::fabs(frames_[i]));
        if (most * points_.bound() > peak_) {
            const size_t from = next_ + 1 - Oversampler::HALF_TAPS, to = end + Oversampler::HALF_TAPS;
            // Room for a whole run after the first frame, zeros past the real ones.
            channel_.assign(Oversampler::RUN + 2 * Oversampler::HALF_TAPS, 0.0f);
            for (size_t c = 0; c < ch; ++c) {
                for (size_t f = from; f < to; ++f) channel_[f - from] = frames_[f * ch + c];
                peak_ = std::max(peak_,
                                 points_.peakOf(channel_.data() + Oversampler::HALF_TAPS - 1, end - next_));
            }
        }
        next_ = end;
    }
    // Keep the context the next frames need.
    const size_t drop = next_ - (Oversampler::HALF_TAPS - 1);
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<ptrdiff_t>(drop * ch));
    next_ -= drop;
}

TruePeakLimiter::TruePeakLimiter(int channels, int rate, double ceiling)
    : channels_(channels),
      ceiling_(ceiling),
      lookahead_(static_cast<size_t>(std::ceil(rate * LOOKAHEAD_SECONDS))),
      release_(1 - std::exp(-1 / (rate * RELEASE_SECONDS))),
      points_(rate),
      minimum_(std::max<size_t>(static_cast<size_t>(std::ceil(rate * LOOKAHEAD_SECONDS)), 1) + 1),
      loudest_(2 * Oversampler::HALF_TAPS + 1)
{
    if (lookahead_ < 1) lookahead_ = 1;
    size_t frames = 1;
    while (frames < latency() + 2 * Oversampler::HALF_TAPS + 1) frames *= 2;
    ring_.assign(frames * static_cast<size_t>(channels_), 0.0f);
    ringMask_ = frames - 1;
    recent_.assign(lookahead_, 1.0);
    recentSum_ = static_cast<double>(lookahead_);
    // The gain of the first frames averages gains from before them: silent frames
    // in front, never given out, make those gains look ahead at the first frames.
    const std::vector<float> silence(static_cast<size_t>(channels_), 0.0f);
    std::vector<float> none;
    for (size_t i = 0; i < lookahead_; ++i) step(silence.data(), none);
}

void TruePeakLimiter::process(const float* in, size_t frames, std::vector<float>& out)
{
    out.reserve(out.size() + frames * static_cast<size_t>(channels_));
    for (size_t f = 0; f < frames; ++f) step(in + f * static_cast<size_t>(channels_), out);
}

void TruePeakLimiter::finish(std::vector<float>& out)
{
    real_ = in_ - static_cast<int64_t>(lookahead_);
    const std::vector<float> silence(static_cast<size_t>(channels_), 0.0f);
    while (out_ < real_) step(silence.data(), out);
}

void TruePeakLimiter::step(const float* frame, std::vector<float>& out)
{
    const size_t ch = static_cast<size_t>(channels_);
    const int64_t m = in_++;
    float* slot = &ring_[(static_cast<size_t>(m) & ringMask_) * ch];
    for (size_t c = 0; c < ch; ++c) slot[c] = frame[c];

    // The peak of frame j needs the frames up to j + HALF_TAPS; slots before the
    // first frame are still zero.
    float loudest = 0;
    for (size_t c = 0; c < ch; ++c) loudest = std::max(loudest, std::fabs(frame[c]));
    while (!loudest_.empty() && loudest_.back().second <= loudest) loudest_.pop_back();
    loudest_.push_back(m, loudest);
    const int64_t j = m - Oversampler::HALF_TAPS;
    if (j < 0) return;
    while (loudest_.front().first < j - Oversampler::HALF_TAPS + 1) loudest_.pop_front();
    const size_t window = 2 * Oversampler::HALF_TAPS;
    float gather[2 * Oversampler::HALF_TAPS];
    float peak = 0;
    // Nothing between samples this quiet can reach the ceiling.
    const bool quiet = loudest_.front().second * points_.bound() <= ceiling_;
    for (size_t c = 0; c < ch && !quiet; ++c) {
        for (size_t i = 0; i < window; ++i) {
            const int64_t at = j - Oversampler::HALF_TAPS + 1 + static_cast<int64_t>(i);
            gather[i] = at < 0 ? 0.0f : ring_[(static_cast<size_t>(at) & ringMask_) * ch + c];
        }
        peak = std::max(peak, points_.peakAt(gather + Oversampler::HALF_TAPS - 1, 1));
    }
    const double need = peak > ceiling_ ? ceiling_ / peak : 1.0;
    while (!minimum_.empty() && minimum_.back().second >= need) minimum_.pop_back();
    minimum_.push_back(j, need);

    // Frame k's gain is the least needed over k .. k + lookahead - 1.
    const int64_t k = j - static_cast<int64_t>(lookahead_) + 1;
    if (k < 0) return;
    while (minimum_.front().first < k) minimum_.pop_front();
    const double least = minimum_.front().second;
    const double recovered = held_ + (1 - held_) * release_;
    held_ = least < recovered ? least : recovered;
    recentSum_ += held_ - recent_[recentAt_];
    recent_[recentAt_] = held_;
    if (++recentAt_ == lookahead_) recentAt_ = 0;
    const double average = recentSum_ / static_cast<double>(lookahead_);
    const double gain = average < 1.0 ? average : 1.0;

    if (k < static_cast<int64_t>(lookahead_)) return;  // one of the silent frames in front
    if (real_ >= 0 && out_ >= real_) return;
    const float* x = &ring_[(static_cast<size_t>(k) & ringMask_) * ch];
    for (size_t c = 0; c < ch; ++c) out.push_back(static_cast<float>(x[c] * gain));
    ++out_;
}
