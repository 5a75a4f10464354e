// The stages a recording goes through once it is decoded, mixed and resampled:
// the clip's cut and fades, the gain, the limiter, and the fit to the planned
// length.  Each has the same pair of calls, as sox's effects do, so that a
// chain of them is a loop: flow() while there is sound, then drain() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Interleaved frames.
using Block = std::vector<float>;

class Stage {
public:
    virtual ~Stage() = default;
    // Takes the frames in block and leaves in it the frames it has ready, which
    // may be fewer or more than it was given.
    virtual void flow(Block& block) = 0;
    // At the end of the sound: leaves in block (empty when called) what it still
    // holds back.
    virtual void drain(Block&) {}
};
using Stages = std::vector<std::unique_ptr<Stage>>;

// Every sample times gain (nothing at all when gain is 1).
std::unique_ptr<Stage> GainStage(double gain);
// TruePeakLimiter's: as many frames out as in, true peaks under ceiling (linear).
std::unique_ptr<Stage> LimitStage(int channels, int rate, double ceiling);
// Frames from .. from + count - 1 of the sound only; count -1: to its end.
std::unique_ptr<Stage> CutStage(int channels, int64_t from, int64_t count);
// A raised-cosine fade in over the first fadeIn frames of frames, and out over
// the last fadeOut, each reaching silence at the edge.
std::unique_ptr<Stage> FadeStage(int channels, int64_t frames, int64_t fadeIn, int64_t fadeOut);
// Exactly frames frames: the rest cut, or silence added at the end.
std::unique_ptr<Stage> FitStage(int channels, int64_t frames);

// The next block of the sound into block: empty at the end.  False when it
// cannot be read (the source keeps why).
using Source = std::function<bool(Block& block)>;
// Takes count frames; false (it keeps why) to stop.
using Sink = std::function<bool(const float* frames, size_t count)>;

// Runs source through stages into sink until the source ends; false as soon as
// the source or the sink fails.
bool RunStages(const Source& source, Stages& stages, int channels, const Sink& sink);
