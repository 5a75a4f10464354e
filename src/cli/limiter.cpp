// True peaks and the limiter.  The gain for frame n is the smallest gain any frame in
// the look-ahead after it needs, eased in by a moving average as long as the
// look-ahead, so that it has reached that value by the time the peak arrives and
// never overshoots it; afterwards it recovers with a release time constant.
#include "cli/limiter.h"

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
    if (factor_ < 4) factor_ = 4;
    taps_.resize(static_cast<size_t>(factor_ - 1) * 2 * HALF_TAPS);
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
        float* row = &taps_[static_cast<size_t>(point - 1) * 2 * HALF_TAPS];
        for (int i = 0; i < 2 * HALF_TAPS; ++i) row[i] = static_cast<float>(taps[i] / sum);
    }
}

float Oversampler::peakAt(const float* x, ptrdiff_t stride) const
{
    float peak = std::fabs(x[0]);
    const float* first = x - (HALF_TAPS - 1) * stride;
    for (size_t row = 0; row + 1 < static_cast<size_t>(factor_); ++row) {
        const float* taps = &taps_[row * 2 * HALF_TAPS];
        float v = 0;
        for (int i = 0; i < 2 * HALF_TAPS; ++i) v += taps[i] * first[i * stride];
        peak = std::fmax(peak, std::fabs(v));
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
    for (; next_ + Oversampler::HALF_TAPS < have; ++next_)
        for (size_t c = 0; c < ch; ++c)
            peak_ = std::fmax(peak_, points_.peakAt(&frames_[next_ * ch + c], static_cast<ptrdiff_t>(ch)));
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
      points_(rate)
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
    const int64_t j = m - Oversampler::HALF_TAPS;
    if (j < 0) return;
    const size_t window = 2 * Oversampler::HALF_TAPS;
    float gather[2 * Oversampler::HALF_TAPS];
    float peak = 0;
    for (size_t c = 0; c < ch; ++c) {
        for (size_t i = 0; i < window; ++i) {
            const int64_t at = j - Oversampler::HALF_TAPS + 1 + static_cast<int64_t>(i);
            gather[i] = at < 0 ? 0.0f : ring_[(static_cast<size_t>(at) & ringMask_) * ch + c];
        }
        peak = std::fmax(peak, points_.peakAt(gather + Oversampler::HALF_TAPS - 1, 1));
    }
    const double need = peak > ceiling_ ? ceiling_ / peak : 1.0;
    while (!minimum_.empty() && minimum_.back().second >= need) minimum_.pop_back();
    minimum_.emplace_back(j, need);

    // Frame k's gain is the least needed over k .. k + lookahead - 1.
    const int64_t k = j - static_cast<int64_t>(lookahead_) + 1;
    if (k < 0) return;
    while (minimum_.front().first < k) minimum_.pop_front();
    const double least = minimum_.front().second;
    held_ = std::fmin(least, held_ + (1 - held_) * release_);
    recentSum_ += held_ - recent_[recentAt_];
    recent_[recentAt_] = held_;
    recentAt_ = (recentAt_ + 1) % lookahead_;
    const double gain = std::fmin(recentSum_ / static_cast<double>(lookahead_), 1.0);

    if (k < static_cast<int64_t>(lookahead_)) return;  // one of the silent frames in front
    if (real_ >= 0 && out_ >= real_) return;
    const float* x = &ring_[(static_cast<size_t>(k) & ringMask_) * ch];
    for (size_t c = 0; c < ch; ++c) out.push_back(static_cast<float>(x[c] * gain));
    ++out_;
}
