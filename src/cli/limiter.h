// A look-ahead true-peak limiter: each frame's peak is found between the samples
// too, 4x oversampled, and the gain comes down smoothly ahead of a peak that would
// pass the ceiling, then recovers.  The output is the input delayed by latency()
// frames, which process() and finish() take care of: as many frames come out as
// went in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// The 4x-oversampled peak of one channel's samples, for a check of the whole.
class TruePeakMeter {
public:
    // How many samples either side of a point the interpolation looks at.
    static constexpr int HALF_TAPS = 12;

    TruePeakMeter();
    // The largest magnitude at x[0] and the three points between x[0] and x[1],
    // from x[-HALF_TAPS + 1] to x[HALF_TAPS] at the given stride.
    float peakAt(const float* x, ptrdiff_t stride) const;

private:
    float taps_[3][2 * HALF_TAPS];
};

class TruePeakLimiter {
public:
    // ceiling: the largest linear magnitude to let through.
    TruePeakLimiter(int channels, int rate, double ceiling);

    // Appends to out the limited frames that the frames at in make ready.
    void process(const float* in, size_t frames, std::vector<float>& out);
    // Appends the frames still held back: the output is then as long as the input.
    void finish(std::vector<float>& out);

    size_t latency() const { return lookahead_ + TruePeakMeter::HALF_TAPS - 1; }

private:
    void step(const float* frame, std::vector<float>& out);

    int channels_;
    double ceiling_;
    size_t lookahead_;
    double release_;
    TruePeakMeter meter_;
    std::vector<float> ring_;  // the last frames in, a power of two of them
    size_t ringMask_;
    int64_t in_ = 0;                                  // frames taken
    int64_t out_ = 0;                                 // frames given
    int64_t real_ = -1;                               // frames of the real input, once finish() pads it
    std::deque<std::pair<int64_t, double>> minimum_;  // rising gains over the look-ahead
    std::vector<double> recent_;                      // the last lookahead_ smoothed gains
    size_t recentAt_ = 0;
    double recentSum_;
    double held_ = 1.0;
};
