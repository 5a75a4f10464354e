// The stages after the resampler, and the loop that runs a chain of them.
#include "conversion/stages.h"

#include <algorithm>
#include <cmath>

#include "conversion/limiter.h"

namespace {

// Changes samples in place and holds nothing back, so the empty drain() of Stage serves.
class Gain : public Stage {
public:
    explicit Gain(double gain) : gain_(gain) {}
    void flow(Block& block) override
    {
        for (float& v : block) v = static_cast<float>(v * gain_);
    }

private:
    double gain_;
};

// flow() may return a different number of frames than it took, as process() decides what goes into
// limited_. What the limiter still has at the end comes out of finish() in drain().
class Limit : public Stage {
public:
    Limit(int channels, int rate, double ceiling)
        : channels_(static_cast<size_t>(channels)), limiter_(channels, rate, ceiling)
    {
    }
    void flow(Block& block) override
    {
        limited_.clear();
        if (!block.empty()) limiter_.process(block.data(), block.size() / channels_, limited_);
        // Hands over the result without copying and keeps the old buffer for the next call, which
        // clears it first.
        block.swap(limited_);
    }
    void drain(Block& block) override { limiter_.finish(block); }

private:
    size_t channels_;
    TruePeakLimiter limiter_;
    Block limited_;
};

// Keeps the frames whose place in the sound lies in [from, to).
class Cut : public Stage {
public:
    // A negative count leaves the end open: to_ becomes the largest int64_t.
    Cut(int channels, int64_t from, int64_t count)
        : channels_(static_cast<size_t>(channels)), from_(from), to_(count < 0 ? INT64_MAX : from + count)
    {
    }
    void flow(Block& block) override
    {
        const int64_t frames = static_cast<int64_t>(block.size() / channels_);
        // The bounds are made relative to this block. With from 10000 and count 5000, the second
        // block of 8192 starts at 8192, so first is 1808 and last is 6808: 5000 frames stay.
        const int64_t first = std::clamp(from_ - at_, int64_t{0}, frames);
        const int64_t last = std::clamp(to_ - at_, int64_t{0}, frames);
        at_ += frames;
        if (first == 0 && last == frames) return;
        const size_t begin = static_cast<size_t>(first) * channels_;
        const size_t end = static_cast<size_t>(std::max(first, last)) * channels_;
        // The tail goes first: erasing the front would shift the samples and make end point to the
        // wrong place.
        block.erase(block.begin() + static_cast<ptrdiff_t>(end), block.end());
        block.erase(block.begin(), block.begin() + static_cast<ptrdiff_t>(begin));
    }

private:
    size_t channels_;
    int64_t from_, to_;
    int64_t at_ = 0;  // the place of the next frame given
};

// Needs the total length beforehand, because the fade out is counted back from the last frame. at_
// runs on across blocks, so one object serves one pass over one sound.
class Fade : public Stage {
public:
    Fade(int channels, int64_t frames, int64_t fadeIn, int64_t fadeOut)
        : channels_(static_cast<size_t>(channels)), frames_(frames), in_(fadeIn), out_(fadeOut)
    {
    }
    void flow(Block& block) override
    {
        const size_t frames = block.size() / channels_;
        for (size_t f = 0; f < frames; ++f, ++at_) {
            // Both fades multiply into one gain, so they may overlap in a short sound.
            double gain = 1;
            // A fade in of 4 frames gives gains of 0, 0.146, 0.5 and 0.854, and the fifth frame is
            // untouched.
            if (at_ < in_) gain *= Shape(static_cast<double>(at_) / static_cast<double>(in_));
            const int64_t left = frames_ - 1 - at_;  // frames after this one
            if (left < out_) gain *= Shape(static_cast<double>(std::max<int64_t>(left, 0)) / out_);
            if (gain == 1) continue;
            for (size_t c = 0; c < channels_; ++c) {
                float& v = block[f * channels_ + c];
                v = static_cast<float>(v * gain);
            }
        }
    }

private:
    // From 0 at x = 0 to 1 at x = 1, flat at both ends: no corner to click.
    static double Shape(double x) { return 0.5 - 0.5 * std::cos(M_PI * std::min(x, 1.0)); }

    size_t channels_;
    int64_t frames_, in_, out_;
    int64_t at_ = 0;
};

// left_ is the number of frames still owed: flow() cuts what goes beyond it, and drain() pays the
// rest in silence.
class Fit : public Stage {
public:
    Fit(int channels, int64_t frames) : channels_(static_cast<size_t>(channels)), left_(frames) {}
    void flow(Block& block) override
    {
        const int64_t frames = static_cast<int64_t>(block.size() / channels_);
        // With 10000 planned, blocks of 8192 and 8192 keep 8192 and 1808; later ones come out
        // empty.
        const int64_t kept = std::min(frames, left_);
        block.resize(static_cast<size_t>(kept) * channels_);
        left_ -= kept;
    }
    // The resampler's last frames may fall either side of the planned length.
    void drain(Block& block) override
    {
        block.assign(static_cast<size_t>(left_) * channels_, 0.0f);
        left_ = 0;
    }

private:
    size_t channels_;
    int64_t left_;
};

}  // namespace

// A null stage stands for no change; RunStages steps over it.
std::unique_ptr<Stage> GainStage(double gain) { return gain == 1.0 ? nullptr : std::make_unique<Gain>(gain); }

std::unique_ptr<Stage> LimitStage(int channels, int rate, double ceiling)
{
    return std::make_unique<Limit>(channels, rate, ceiling);
}

std::unique_ptr<Stage> CutStage(int channels, int64_t from, int64_t count)
{
    return std::make_unique<Cut>(channels, from, count);
}

std::unique_ptr<Stage> FadeStage(int channels, int64_t frames, int64_t fadeIn, int64_t fadeOut)
{
    if (fadeIn <= 0 && fadeOut <= 0) return nullptr;
    return std::make_unique<Fade>(channels, frames, fadeIn, fadeOut);
}

std::unique_ptr<Stage> FitStage(int channels, int64_t frames)
{
    return std::make_unique<Fit>(channels, frames);
}

bool RunStages(const Source& source, Stages& stages, int channels, const Sink& sink)
{
    const size_t ch = static_cast<size_t>(channels);
    // Runs block through the stages from first on, then into the sink.
    auto onward = [&](Block& block, size_t first) {
        // Stops once a stage leaves nothing, so flow() is not called with an empty block here, nor
        // the sink with 0 frames. An empty block is no failure: the stage may be holding its
        // frames back.
        for (size_t i = first; i < stages.size() && !block.empty(); ++i)
            if (stages[i]) stages[i]->flow(block);
        return block.empty() || sink(block.data(), block.size() / ch);
    };
    Block block;
    for (;;) {
        if (!source(block)) return false;
        if (block.empty()) break;
        if (!onward(block, 0)) return false;
    }
    // Drained in chain order: what one stage releases flows through the later ones before they are
    // drained themselves. Otherwise a later stage would have closed its account, as Fit does, with
    // sound still to come.
    for (size_t i = 0; i < stages.size(); ++i) {
        if (!stages[i]) continue;
        // The default drain() leaves block alone, so old frames in it would be sent a second time.
        block.clear();
        stages[i]->drain(block);
        if (!onward(block, i + 1)) return false;
    }
    return true;
}
