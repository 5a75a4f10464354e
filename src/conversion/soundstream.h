// A recording read as the output wants it, a block at a time: decoded into
// floats (conversion/decoder.h), its channels averaged for mono, resampled by
// libsoxr at its very-high quality.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/decoder.h"

class SoundStream {
public:
    // Reads input (of inChannels at inRate) as outChannels (the same, or 1) at
    // outRate: inLimit frames of it (fewer is an error), or all there are when
    // inLimit is -1.
    SoundStream(Decoder* input, int inChannels, int inRate, int outChannels, int outRate, int64_t inLimit);
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    // The next frames, interleaved, into out; 0 at the end or on failure
    // (problem() then says why).
    size_t next(std::vector<float>& out);

    int64_t framesIn() const { return read_; }
    const std::string& problem() const { return problem_; }

private:
    size_t decode();
    void resample(size_t frames, std::vector<float>& out);

    Decoder* input_;
    int inChannels_;
    int inRate_;
    int outChannels_;
    int64_t inLimit_;
    int64_t read_ = 0;
    bool ended_ = false;
    bool done_ = false;
    double ratio_ = 1;
    struct soxr* resampler_ = nullptr;
    std::vector<float> decoded_;
    std::vector<float> mixed_;
    std::string problem_;
};
