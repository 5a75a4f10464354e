// The output's bytes: the canonical header, then the samples dithered to 16
// bits, measured as they go when a loudness was asked for; or the input itself,
// byte for byte, where nothing changes it.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "conversion/canonical.h"
#include "conversion/conversion.h"
#include "conversion/loudness.h"
#include "platform/fileio.h"
#include "platform/littleendian.h"

namespace {

constexpr size_t COPY_BLOCK = 1 << 16;

// Fixed-seed generator for the dither: the same input always gives the same bytes.
class Dither {
public:
    // Triangular noise of one step's width either side, in steps.
    float next()
    {
        const uint64_t r = step();
        const float a = static_cast<float>(r >> 40) * (1.0f / 16777216.0f);
        const float b = static_cast<float>((r >> 16) & 0xFFFFFF) * (1.0f / 16777216.0f);
        return a - b;
    }

private:
    uint64_t step()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

void WriteHeader(unsigned char* header, uint32_t data, int channels, int rate)
{
    std::memcpy(header, "RIFF", 4);
    WriteLe32(header + 4, data + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    WriteLe32(header + 16, 16);
    WriteLe16(header + 20, 1);  // PCM
    WriteLe16(header + 22, static_cast<uint16_t>(channels));
    WriteLe32(header + 24, static_cast<uint32_t>(rate));
    WriteLe32(header + 28, static_cast<uint32_t>(rate * channels * 2));
    WriteLe16(header + 32, static_cast<uint16_t>(channels * 2));
    WriteLe16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    WriteLe32(header + 40, data);
}

}  // namespace

bool Conversion::copy(const std::function<bool(const char*, size_t)>& put, std::string& problem)
{
    const int fd = OpenForReading(path_.c_str());
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    std::vector<char> block(COPY_BLOCK);
    int64_t left = copySize_;
    bool ok = true;
    while (left > 0 && ok) {
        const long want = left < static_cast<int64_t>(block.size()) ? static_cast<long>(left)
                                                                    : static_cast<long>(block.size());
        const long got = ReadSome(fd, block.data(), want);
        if (got < 0) {
            problem = std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            problem = "became shorter while it was read";
            ok = false;
        } else if (!put(block.data(), static_cast<size_t>(got))) {
            problem = std::strerror(errno);
            ok = false;
        }
        left -= got > 0 ? got : 0;
        if (ok && !goOn(Pass::Write, copySize_ - left, copySize_, problem)) ok = false;
    }
    close(fd);
    return ok;
}

bool Conversion::write(const std::function<bool(const char*, size_t)>& put, std::string& problem)
{
    if (copy_) return copy(put, problem);

    unsigned char header[WAV_HEADER];
    WriteHeader(header, static_cast<uint32_t>(outputSize_ - WAV_HEADER), outChannels_, outRate_);
    if (!put(reinterpret_cast<const char*>(header), sizeof header)) {
        problem = std::strerror(errno);
        return false;
    }

    std::unique_ptr<LoudnessMeter> after;
    if (figures_) {
        after = std::make_unique<LoudnessMeter>(outChannels_, outRate_);
        if (!after->ok()) {
            problem = "cannot be measured";
            return false;
        }
    }
    const size_t channels = static_cast<size_t>(outChannels_);
    Dither dither;
    std::vector<int16_t> samples;
    std::vector<unsigned char> bytes;
    int64_t written = 0;
    const bool rendered = render(gain_, problem, [&](const float* frames, size_t count) {
        samples.resize(count * channels);
        bytes.resize(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            const float v = std::nearbyint(frames[i] * 32768.0f + dither.next());
            if (std::isnan(v)) {
                problem = "cannot be converted: its samples overflow on the way";
                return false;
            }
            samples[i] = static_cast<int16_t>(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
            WriteLe16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
        }
        if (after) after->add(samples.data(), count);
        if (!put(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
            problem = std::strerror(errno);
            return false;
        }
        written += static_cast<int64_t>(count);
        return goOn(Pass::Write, written, outFrames_, problem);
    });
    if (!rendered) return false;
    if (after) {
        figures_->loudnessAfter = after->loudness();
        figures_->peakAfter = after->peakDb();
        problem = LevelMissed(*settings_.loudness, *figures_);
        if (!problem.empty()) return false;
    }
    return true;
}
