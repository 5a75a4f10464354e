// The decoding, mixing and resampling stage of a conversion.
#include "conversion/soundstream.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "conversion/codecs.h"
#include "platform/fileio.h"

namespace {

constexpr size_t BLOCK_FRAMES = 8192;

}  // namespace

// A constructor returns nothing, so a failure to make the resampler is kept in problem_, and
// next() then gives 0 at its first call. With equal rates resampler_ stays null, which is how
// next() knows to pass the mixed frames straight on.
SoundStream::SoundStream(Decoder* input, int inChannels, int inRate, int outChannels, int outRate,
                         int64_t inLimit)
    : input_(input), inChannels_(inChannels), inRate_(inRate), outChannels_(outChannels), inLimit_(inLimit)
{
    // Sized once for the largest block: decode() asks for at most BLOCK_FRAMES frames, so neither
    // buffer grows later.
    decoded_.resize(BLOCK_FRAMES * static_cast<size_t>(inChannels));
    mixed_.resize(BLOCK_FRAMES * static_cast<size_t>(outChannels));
    if (inRate == outRate) return;
    ratio_ = static_cast<double>(outRate) / inRate;
    const soxr_io_spec_t io = codecs.soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = codecs.soxr_quality_spec(SOXR_VHQ, 0);
    // One thread: a batch runs one process per processor already.
    const soxr_runtime_spec_t runtime = codecs.soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    // Made for the output's channels, because decode() mixes before resample() runs.
    resampler_ = codecs.soxr_create(inRate, outRate, static_cast<unsigned>(outChannels), &error, &io,
                                    &quality, &runtime);
    if (error != nullptr) problem_ = std::string("cannot be resampled: ") + error;
}

SoundStream::~SoundStream()
{
    if (resampler_ != nullptr) codecs.soxr_delete(resampler_);
}

// Loops until there are frames to give, since the resampler may take in a whole block and return
// nothing yet. Returning then would look like the end of the sound to the caller.
size_t SoundStream::next(std::vector<float>& out)
{
    out.clear();
    while (out.empty() && !done_ && problem_.empty()) {
        const size_t got = decode();
        if (!problem_.empty()) return 0;
        if (resampler_ == nullptr) {
            if (got == 0) done_ = true;
            out.assign(mixed_.begin(), mixed_.begin() + static_cast<long>(got * outChannels_));
            continue;
        }
        // A count of 0 tells resample() that the input is over and that it must flush what the
        // resampler still holds.
        resample(got, out);
    }
    return out.size() / static_cast<size_t>(outChannels_);
}

size_t SoundStream::decode()
{
    if (ended_) return 0;
    int64_t want = BLOCK_FRAMES;
    // With a limit of 10000 frames the reads ask for 8192, then 1808, then 0, which ends the input
    // without another call to the decoder.
    if (inLimit_ >= 0 && inLimit_ - read_ < want) want = inLimit_ - read_;
    const long got = want > 0 ? input_->read(decoded_.data(), static_cast<size_t>(want)) : 0;
    if (got <= 0) {
        ended_ = true;
        if (got < 0)
            problem_ = input_->problem();
        else if (inLimit_ >= 0 && read_ < inLimit_)
            problem_ = "ended before the length its header gives, or changed while it was read";
        return 0;
    }
    const size_t frames = static_cast<size_t>(got);
    // Float recordings may hold NaN or infinities: no sound to make of them, and
    // a filter would spread one over every sample it reaches.
    const size_t samples = frames * static_cast<size_t>(inChannels_);
    // Done before mixing and before read_ moves on, so that i still counts samples from the start
    // of this block. For stereo at 44100 with read_ at 8192, sample 101 lies in frame 8192 + 50,
    // reported as 0.187 s.
    for (size_t i = 0; i < samples; ++i)
        if (!std::isfinite(decoded_[i])) {
            char at[64];
            std::snprintf(at, sizeof at, "%.3f s",
                          static_cast<double>(read_ + static_cast<int64_t>(i) / inChannels_) / inRate_);
            problem_ = std::string("holds a sample that is not a number (NaN or infinite) at ") + at;
            ended_ = true;
            return 0;
        }
    read_ += got;
    if (inChannels_ == outChannels_) {
        std::memcpy(mixed_.data(), decoded_.data(),
                    frames * static_cast<size_t>(inChannels_) * sizeof(float));
    } else {
        for (size_t f = 0; f < frames; ++f) {
            // The one other case is mono output, so mixed_ takes one sample a frame: 0.5 and -0.1
            // become 0.2.
            double sum = 0;
            for (int c = 0; c < inChannels_; ++c) sum += decoded_[f * static_cast<size_t>(inChannels_) + c];
            mixed_[f] = static_cast<float>(sum / inChannels_);
        }
    }
    return frames;
}

void SoundStream::resample(size_t frames, std::vector<float>& out)
{
    const size_t channels = static_cast<size_t>(outChannels_);
    const bool flush = frames == 0;
    size_t fed = 0;
    for (;;) {
        // An estimate with a margin: 8192 frames from 44100 to 48000 give 8916 + 1024 = 9940. A
        // flush has no input left and gets the margin alone. Too small a room loses nothing, as
        // the loop goes round again.
        const size_t room = static_cast<size_t>(static_cast<double>(frames - fed) * ratio_) + 1024;
        const size_t at = out.size();
        out.resize(at + room * channels);
        size_t used = 0, made = 0;
        // A null input is libsoxr's sign that no more will come, which makes it release its tail.
        const soxr_error_t error =
            codecs.soxr_process(resampler_, flush ? nullptr : mixed_.data() + fed * channels, frames - fed,
                                flush ? nullptr : &used, out.data() + at, room, &made);
        out.resize(at + made * channels);
        if (error != nullptr) {
            problem_ = std::string("cannot be resampled: ") + error;
            return;
        }
        fed += used;
        // A flush repeats until a call makes nothing. Otherwise the block is finished once all of
        // it is taken and the output did not fill its room; a full room may mean that more is
        // waiting.
        if (flush) {
            if (made == 0) {
                done_ = true;
                return;
            }
        } else if (fed >= frames && made < room) {
            return;
        }
    }
}
