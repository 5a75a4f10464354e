// The true-peak limiter.  The gain for frame n is the smallest gain any frame in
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

TruePeakMeter::TruePeakMeter()
{
    // Windowed sinc at the three points between two samples; each phase sums to one.
    for (int phase = 1; phase <= 3; ++phase) {
        const double t = phase / 4.0;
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
        for (int i = 0; i < 2 * HALF_TAPS; ++i) taps_[phase - 1][i] = static_cast<float>(taps[i] / sum);
    }
}

float TruePeakMeter::peakAt(const float* x, ptrdiff_t stride) const
{
    float peak = std::fabs(x[0]);
    const float* first = x - (HALF_TAPS - 1) * stride;
    for (const auto& taps : taps_) {
        float v = 0;
        for (int i = 0; i < 2 * HALF_TAPS; ++i) v += taps[i] * first[i * stride];
        peak = std::fmax(peak, std::fabs(v));
    }
    return peak;
}

TruePeakLimiter::TruePeakLimiter(int channels, int rate, double ceiling)
    : channels_(channels),
      ceiling_(ceiling),
      lookahead_(static_cast<size_t>(std::ceil(rate * LOOKAHEAD_SECONDS))),
      release_(1 - std::exp(-1 / (rate * RELEASE_SECONDS)))
{
    if (lookahead_ < 1) lookahead_ = 1;
    size_t frames = 1;
    while (frames < latency() + 2 * TruePeakMeter::HALF_TAPS + 1) frames *= 2;
    ring_.assign(frames * static_cast<size_t>(channels_), 0.0f);
    ringMask_ = frames - 1;
    recent_.assign(lookahead_, 1.0);
    recentSum_ = static_cast<double>(lookahead_);
}

void TruePeakLimiter::process(const float* in, size_t frames, std::vector<float>& out)
{
    for (size_t f = 0; f < frames; ++f) step(in + f * static_cast<size_t>(channels_), out);
}

void TruePeakLimiter::finish(std::vector<float>& out)
{
    real_ = in_;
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
    const int64_t j = m - TruePeakMeter::HALF_TAPS;
    if (j < 0) return;
    const size_t window = 2 * TruePeakMeter::HALF_TAPS;
    float gather[2 * TruePeakMeter::HALF_TAPS];
    float peak = 0;
    for (size_t c = 0; c < ch; ++c) {
        for (size_t i = 0; i < window; ++i) {
            const int64_t at = j - TruePeakMeter::HALF_TAPS + 1 + static_cast<int64_t>(i);
            gather[i] = at < 0 ? 0.0f : ring_[(static_cast<size_t>(at) & ringMask_) * ch + c];
        }
        peak = std::fmax(peak, meter_.peakAt(gather + TruePeakMeter::HALF_TAPS - 1, 1));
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

    if (real_ >= 0 && out_ >= real_) return;
    const float* x = &ring_[(static_cast<size_t>(k) & ringMask_) * ch];
    for (size_t c = 0; c < ch; ++c) out.push_back(static_cast<float>(x[c] * gain));
    ++out_;
}
