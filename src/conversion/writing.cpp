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
#include "conversion/dither.h"
#include "conversion/loudness.h"
#include "conversion/spool.h"
#include "platform/fileio.h"
#include "platform/littleendian.h"

namespace {

// 65536 bytes, the most read at a time both from the input file and from the rehearsal's
// temporary.
constexpr size_t COPY_BLOCK = 1 << 16;

// Fills the 44 bytes before the samples; data is the size of the samples in bytes.
void WriteHeader(unsigned char* header, uint32_t data, int channels, int rate)
{
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so of the 44 in the header 36 are counted.
    WriteLe32(header + 4, data + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    WriteLe32(header + 16, 16);
    WriteLe16(header + 20, 1);  // PCM
    WriteLe16(header + 22, static_cast<uint16_t>(channels));
    WriteLe32(header + 24, static_cast<uint32_t>(rate));
    // Bytes a second, and below it bytes a frame: stereo at 44100 gives 176400 and 4.
    WriteLe32(header + 28, static_cast<uint32_t>(rate * channels * 2));
    WriteLe16(header + 32, static_cast<uint16_t>(channels * 2));
    WriteLe16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    WriteLe32(header + 40, data);
}

}  // namespace

// Sends exactly copySize_ bytes or fails. Failures inside the loop clear ok instead of returning,
// so that they all reach the close() at the end.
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
            // The file is opened anew by its path, so it may have changed since copySize_ was set;
            // an end before that size is reported rather than passed off as a short output.
            ok = false;
        } else if (got == 0) {
            problem = "became shorter while it was read";
            ok = false;
        } else if (!put(block.data(), static_cast<size_t>(got))) {
            problem = std::strerror(errno);
            ok = false;
        }
        left -= got > 0 ? got : 0;
        // left is already reduced here, so the progress includes the block just written. goOn()
        // can also stop the copy.
        if (ok && !goOn(Pass::Write, copySize_ - left, copySize_, problem)) ok = false;
    }
    close(fd);
    return ok;
}

bool Conversion::write(const std::function<bool(const char*, size_t)>& put, std::string& problem)
{
    if (copy_) return copy(put, problem);

    unsigned char header[WAV_HEADER];
    // The header goes out before any sample, so its data size comes from the planned outputSize_,
    // not from a count of what was written.
    WriteHeader(header, static_cast<uint32_t>(outputSize_ - WAV_HEADER), outChannels_, outRate_);
    if (!put(reinterpret_cast<const char*>(header), sizeof header)) {
        problem = std::strerror(errno);
        return false;
    }

    // A rehearsal's samples were dithered and measured already: its bytes are
    // written as they are.
    const bool dithered = rehearsed_ && rehearsedFigures_;
    if (dithered) return copyRehearsal(put, problem);
    // Made only when figures are wanted, and null otherwise, which the lambda tests for each
    // block.
    std::unique_ptr<LoudnessMeter> after;
    if (figures_) {
        after = std::make_unique<LoudnessMeter>(outChannels_, outRate_);
        if (!after->ok()) {
            problem = "cannot be measured";
            return false;
        }
    }
    const size_t channels = static_cast<size_t>(outChannels_);
    // Declared outside the lambda and captured by reference, so that one object handles the whole
    // output and its state is not begun again at each block.
    Dither dither;
    std::vector<int16_t> samples;
    std::vector<unsigned char> bytes;
    int64_t written = 0;
    const bool rendered = render(gain_, problem, [&](const float* frames, size_t count) {
        samples.resize(count * channels);
        bytes.resize(samples.size() * 2);
        // Its count is in samples, not frames: 8192 stereo frames are 16384.
        if (!dither.quantize(frames, samples.size(), samples.data())) {
            problem = "cannot be converted: its samples overflow on the way";
            return false;
        }
        // The bytes are laid out low byte first whatever the machine. The cast keeps the bit
        // pattern: -2 is 0xFFFE, written as FE FF.
        for (size_t i = 0; i < samples.size(); ++i)
            WriteLe16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
        // Measures the 16-bit samples after dithering, so the figures describe what the file
        // holds, not the floats before it.
        if (after) after->add(samples.data(), count);
        if (!put(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
            problem = std::strerror(errno);
            return false;
        }
        written += static_cast<int64_t>(count);
        return goOn(Pass::Write, written, outFrames_, problem);
    });
    if (!rendered) return false;
    // The level can be judged only once the last sample is measured, so a false here comes after
    // the whole output has gone to put. An empty answer from LevelMissed means the level was
    // reached.
    if (figures_) {
        figures_->loudnessAfter = after->loudness();
        figures_->peakAfter = after->peakDb();
        problem = LevelMissed(*settings_.loudness, *figures_);
        if (!problem.empty()) return false;
    }
    return true;
}

bool Conversion::copyRehearsal(const std::function<bool(const char*, size_t)>& put, std::string& problem)
{
    // The temporary holds samples without a header, which write() has already sent.
    const int64_t size = outputSize_ - static_cast<int64_t>(WAV_HEADER);
    const int64_t frameBytes = 2 * outChannels_;
    std::vector<char> bytes(COPY_BLOCK);
    // Earlier reads may have left the position elsewhere; the output must start at the first
    // sample.
    rehearsed_->rewind();
    for (int64_t done = 0; done < size;) {
        const ssize_t n = rehearsed_->get(bytes.data(), bytes.size());
        if (n <= 0) {
            if (n == 0) errno = EIO;  // shorter than the output it holds
            problem = std::string("cannot be read again from the temporary file: ") + std::strerror(errno);
            return false;
        }
        if (!put(bytes.data(), static_cast<size_t>(n))) {
            problem = std::strerror(errno);
            return false;
        }
        done += n;
        // In frames, as in write(): 65536 bytes of stereo count as 16384. A read that ends inside
        // a frame is rounded down, which touches the progress but not the bytes.
        if (!goOn(Pass::Write, done / frameBytes, outFrames_, problem)) return false;
    }
    // Taken over from the rehearsal, whose very bytes were just written, so they need no second
    // measurement.
    figures_->loudnessAfter = rehearsedFigures_->first;
    figures_->peakAfter = rehearsedFigures_->second;
    problem = LevelMissed(*settings_.loudness, *figures_);
    return problem.empty();
}
