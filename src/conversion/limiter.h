// True peaks, found between the samples too, and a look-ahead limiter that holds
// them under a ceiling: the gain comes down smoothly ahead of a peak that would
// pass it, then recovers.  The limiter's output is its input delayed, which
// process() and finish() take care of: as many frames come out as went in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class LimiterModel;

// Points between samples by windowed-sinc interpolation, at least 4 to a sample
// and enough for 192 kHz, as loudness meters look for true peaks.
class Oversampler {
public:
    // How many samples either side of a point the interpolation looks at.
    static constexpr int HALF_TAPS = 12;
    // The most points between two samples (enough down to 5818 Hz).
    static constexpr int MAX_POINTS = 32;

    explicit Oversampler(int rate);
    // Runs of this many samples at a time.
    static constexpr size_t RUN = 64;
    // For each of the RUN samples from x, the largest magnitude at it and at the
    // points between it and the next, into peaks.  x has the HALF_TAPS - 1
    // samples before it, and RUN + HALF_TAPS from it on, readable.
    void peaksOf(const float* x, float* peaks) const;
    // The largest of peaksOf over the first count (at most RUN) samples.
    float peakOf(const float* x, size_t count) const;
    // How far below a sine's crest the nearest point can lie, in dB.
    double worstMissDb() const;
    // No point is larger than this times the largest sample it is made from.
    float bound() const { return bound_; }

private:
    int factor_;
    int width_;  // the points, padded with zero taps to a multiple of four
    float bound_ = 1;
    std::vector<float> taps_;  // for each of the 2 * HALF_TAPS samples, width_ points' taps
};

// The true peak of interleaved frames given a block at a time.
class TruePeakMeter {
public:
    TruePeakMeter(int channels, int rate);
    int channels() const { return channels_; }
    // Gives model the peak of every frame: the true one, or the samples' own in
    // a run passed over.
    void tell(LimiterModel* model) { model_ = model; }
    void add(const float* frames, size_t count);
    // The true peak of all frames added, linear; the last frames are counted
    // from the first call.
    double peak();

private:
    void scan();

    int channels_;
    Oversampler points_;
    // Each channel's frames still to look at, with context either side.
    std::vector<std::vector<float>> planes_;
    size_t have_;          // frames in them, the rest room
    size_t next_;          // the first of them not looked at yet
    int64_t dropped_ = 0;  // frames let go from the front, context included
    LimiterModel* model_ = nullptr;
    bool ended_ = false;
    float peak_ = 0;
};

// A double-ended queue of at most a fixed count, in one array: the limiter's
// windows of running extremes, pushed and popped once a frame.
template <typename T>
class Window {
public:
    explicit Window(size_t most)
    {
        size_t n = 1;
        while (n < most + 1) n *= 2;
        slots_.resize(n);
        mask_ = n - 1;
    }
    bool empty() const { return head_ == tail_; }
    const std::pair<int64_t, T>& front() const { return slots_[head_ & mask_]; }
    const std::pair<int64_t, T>& back() const { return slots_[(tail_ - 1) & mask_]; }
    void push_back(int64_t at, T value) { slots_[tail_++ & mask_] = {at, value}; }
    void pop_back() { --tail_; }
    void pop_front() { ++head_; }

private:
    std::vector<std::pair<int64_t, T>> slots_;
    size_t mask_;
    size_t head_ = 0, tail_ = 0;
};

// The gain for frame n is the least any frame in the look-ahead after it needs,
// eased in by a moving average as long as the look-ahead.  A block at a time:
// first what each frame needs, found a run of samples at a time and passed over
// where the samples cannot reach the ceiling, then the gains, frame by frame.
class TruePeakLimiter {
public:
    // ceiling: the largest linear true peak to let through.
    TruePeakLimiter(int channels, int rate, double ceiling);

    // Appends to out the limited frames that the frames at in make ready.
    void process(const float* in, size_t frames, std::vector<float>& out);
    // Appends the frames still held back: the output is then as long as the input.
    void finish(std::vector<float>& out);

    size_t latency() const { return lookahead_ + Oversampler::HALF_TAPS - 1; }

private:
    void needs();
    void gains(std::vector<float>& out);

    size_t channels_;
    double ceiling_;
    size_t lookahead_;
    double release_;
    Oversampler points_;
    // The frames from first_ on, interleaved: what the next peaks and the next
    // frames out still need.
    std::vector<float> frames_;
    int64_t first_ = -Oversampler::HALF_TAPS;  // zeros in front of the first frame
    int64_t in_ = 0;                           // frames taken, the silent ones in front too
    int64_t peaked_ = 0;                       // frames whose need is known
    int64_t gained_ = 0;                       // frames whose need has gone into the gains
    int64_t out_ = 0;                          // frames given
    int64_t real_ = -1;                        // frames of the real input, once finish() pads it
    std::vector<double> need_;                 // from gained_ to peaked_
    std::vector<float> channel_, runPeaks_, loudest_;
    Window<double> minimum_;      // rising gains over the look-ahead
    std::vector<double> recent_;  // the last lookahead_ smoothed gains
    size_t recentAt_ = 0;
    double recentSum_;
    double held_ = 1.0;
};
