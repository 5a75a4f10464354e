// A conversion's plan and passes.  The decoder (libsndfile, or FFmpeg's
// libraries for what it cannot read) gives a block at a time as floats, the channels are averaged for mono
// and libsoxr resamples at its very-high quality (soundstream.cpp); then the stages (stages.cpp): the clip's
// cut and fades, the gain and limiter a loudness wants (loudness.cpp, with the
// measuring pass and the rehearsals), the fit
// to the planned length; last, the dither to 16 bits (writing.cpp).  The
// output's length is worked out before a byte is written (the safe save wants
// its size up front): the resampler's output is cut or padded to exactly that
// many frames.
#include "conversion/conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "conversion/canonical.h"
#include "conversion/codecs.h"
#include "conversion/limiter.h"
#include "conversion/loudness.h"
#include "conversion/soundstream.h"
#include "conversion/spool.h"
#include "conversion/stages.h"
#include "platform/fileio.h"
#include "sound/sound.h"

namespace {

// The fade at a cut inside the sound, where none is given.
constexpr double CUT_FADE_SECONDS = 0.010;

const int acceptedRates[] = {11025, 22050, 44100};

int64_t ResampledFrames(int64_t frames, int from, int to)
{
    if (from == to) return frames;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(frames) * static_cast<unsigned>(to);
    return static_cast<int64_t>((scaled * 2 + static_cast<unsigned>(from)) /
                                (2u * static_cast<unsigned>(from)));
}

// Far past any sound's end, where a time is too large for a count of frames.
int64_t FramesOf(double seconds, int rate)
{
    const double frames = seconds * rate;
    return frames < 1e18 ? std::llround(frames) : int64_t{1000000000000000000};
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    std::string t = text;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t + " s";
}

}  // namespace

const char kConversionStopped[] = "was stopped before it was done";

bool Conversion::goOn(Pass pass, int64_t done, int64_t total, std::string& problem) const
{
    if (!progress_) return true;
    const double share =
        total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0.0;
    if (progress_(pass, share)) return true;
    problem = kConversionStopped;
    return false;
}

int64_t Conversion::framesExpected() const
{
    if (inFrames_ >= 0) return outFrames_;
    return inRate_ > 0 ? ResampledFrames(framesTold_, inRate_, outRate_) : 0;
}

int AutoRate(int rate)
{
    for (int accepted : acceptedRates)
        if (rate <= accepted) return accepted;
    return acceptedRates[2];
}

Conversion::Conversion() = default;
Conversion::~Conversion() = default;

// The facts of path where it is a WAV file, the only kind ever copied as it is.
// Asking first keeps a puzzle's head, which is read through the puzzle routines'
// staging buffers, from a conversion that may run on a thread of its own: those
// buffers belong to the one thread that loads and saves.
static FileFacts FactsOfWav(const std::string& path)
{
    const int fd = OpenToInspect(path);
    if (fd < 0) return {};
    char first[12];
    const long got = ReadStart(fd, first, sizeof first);
    if (got <= 0 || FileTypeOf(first, static_cast<size_t>(got)) != FileType::Wav) {
        close(fd);
        return {};
    }
    return InspectOpen(fd);
}

bool Conversion::open(const std::string& path, const ConvertSettings& settings, std::string& problem)
{
    path_ = path;
    settings_ = settings;
    figures_.reset();
    spool_.reset();
    rehearsed_.reset();
    rehearsedFigures_.reset();
    copy_ = false;
    limit_ = false;
    gain_ = 1.0;

    if (settings.length && *settings.length <= 0) {
        problem = *settings.length < 0 ? "the clip ends before it starts" : "the clip's length is zero";
        return false;
    }
    if (!settings.loudness && !settings.clips()) {
        const FileFacts facts = FactsOfWav(path);
        if (facts.kind == FileType::Wav && facts.accepted && facts.soundBytes &&
            (settings.rate == 0 || settings.rate == facts.sampleRate) &&
            (!settings.mono || facts.channels == 1)) {
            copy_ = true;
            copySize_ = static_cast<int64_t>(*facts.soundBytes);
            outputSize_ = *facts.soundBytes;
            return true;
        }
    }

    RecordingInfo info;
    const Recording input = OpenRecording(path, info, problem);
    if (!input) return false;
    if (info.rate <= 0 || info.channels <= 0) {
        problem = "has no sound in it";
        return false;
    }
    inRate_ = info.rate;
    inChannels_ = info.channels;
    outRate_ = settings.rate != 0 ? settings.rate : AutoRate(inRate_);
    outChannels_ = settings.mono ? 1 : inChannels_;
    if (outChannels_ * 2 > UINT16_MAX) {
        problem = "has " + std::to_string(inChannels_) + " channels, more than a WAV file can hold";
        return false;
    }
    inFrames_ = info.exact ? info.frames : -1;
    framesTold_ = info.frames > 0 ? info.frames : 0;
    clipStart_ = FramesOf(settings.start, outRate_);
    clipFrames_ = settings.length ? std::max<int64_t>(FramesOf(*settings.length, outRate_), 1) : -1;

    // A clip's fades need its length before the first pass; so does a plain
    // conversion's header.  A loudness's measuring pass finds it otherwise.
    if (inFrames_ < 0 && (!settings.loudness || settings.clips()) && !countFrames(problem)) return false;
    if (inFrames_ >= 0 && !planLength(problem)) return false;
    return !settings.loudness || measure(problem);
}

bool Conversion::countFrames(std::string& problem)
{
    RecordingInfo info;
    const Recording input = OpenRecording(path_, info, problem);
    if (!input) return false;
    inFrames_ = input->countToEnd();
    if (inFrames_ < 0) {
        problem = input->problem();
        return false;
    }
    return true;
}

bool Conversion::planLength(std::string& problem)
{
    const int64_t all = ResampledFrames(inFrames_, inRate_, outRate_);
    outFrames_ = all;
    if (settings_.clips()) {
        if (clipStart_ >= all) {
            problem = "the clip starts at " + Seconds(settings_.start) + ", past the end at " +
                      Seconds(static_cast<double>(all) / outRate_);
            return false;
        }
        outFrames_ = clipFrames_ < 0 ? all - clipStart_ : std::min(clipFrames_, all - clipStart_);
        const double cut = CUT_FADE_SECONDS;
        fadeIn_ = FramesOf(settings_.fadeIn.value_or(clipStart_ > 0 ? cut : 0), outRate_);
        fadeOut_ = FramesOf(settings_.fadeOut.value_or(clipStart_ + outFrames_ < all ? cut : 0), outRate_);
    }
    const uint64_t data = static_cast<uint64_t>(outFrames_) * static_cast<uint64_t>(outChannels_) * 2;
    if (data > MAX_DATA) {
        problem = "is too long for a WAV file at " + std::to_string(outRate_) + " Hz";
        return false;
    }
    outputSize_ = WAV_HEADER + data;
    return true;
}

bool Conversion::render(double gain, std::string& problem,
                        const std::function<bool(const float*, size_t)>& sink)
{
    Stages stages;
    Source source;
    RecordingInfo info;
    Recording input;
    std::unique_ptr<SoundStream> stream;
    if (spool_) {
        spool_->rewind();
        source = [&](Block& block) {
            if (spool_->next(block)) return true;
            problem = std::string("cannot be read again from the temporary file: ") + std::strerror(errno);
            return false;
        };
    } else {
        input = OpenRecording(path_, info, problem);
        if (!input) return false;
        if (info.rate != inRate_ || info.channels != inChannels_) {
            problem = "changed while it was read";
            return false;
        }
        stream = std::make_unique<SoundStream>(input.get(), inChannels_, inRate_, outChannels_, outRate_,
                                               inFrames_);
        source = [&](Block& block) {
            stream->next(block);
            problem = stream->problem();
            return problem.empty();
        };
        if (settings_.clips()) {
            stages.push_back(CutStage(outChannels_, clipStart_, clipFrames_));
            stages.push_back(FadeStage(outChannels_, outFrames_, fadeIn_, fadeOut_));
        }
    }
    stages.push_back(GainStage(gain));
    if (limit_) stages.push_back(LimitStage(outChannels_, outRate_, std::pow(10.0, ceilingDb_ / 20)));
    stages.push_back(FitStage(outChannels_, outFrames_));
    return RunStages(source, stages, outChannels_, sink);
}

std::string RecordingTitle(const std::string& path)
{
    RecordingInfo info;
    std::string unused;
    const Recording input = OpenRecording(path, info, unused);
    return input ? input->title() : std::string();
}
