// info --loudness: a sound's integrated loudness, loudness range and true peak,
// by the stages convert's measuring pass runs (the decoder, libsoxr to the rate
// convert would write, libebur128, the limiter's true-peak meter).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "conversion/codecs.h"
#include "conversion/conversion.h"
#include "conversion/decoder.h"
#include "conversion/limiter.h"
#include "conversion/soundstream.h"
#include "platform/core/localetext.h"
#include "puzzle/puzzle.h"

namespace {

// Below this a sound has no integrated loudness (it is silent, or gated away).
constexpr double NO_LOUDNESS = -70.0;

// For unique_ptr. ebur128_destroy takes the address of a pointer and clears that pointer; here it
// clears the parameter, a copy that ends with the call.
struct MeterDeleter {
    void operator()(ebur128_state* s) const { codecs.ebur128_destroy(&s); }
};

// Closes the descriptor on whichever return ends the function. It is declared before input, and
// locals are destroyed in reverse, so input goes first and the descriptor closes after it.
struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
};

}  // namespace

// True means the sound was read, not that there are figures: with nothing to measure, the fields
// keep the defaults set on entry. False comes with problem filled in.
bool MeasureLoudness(const std::string& path, SoundLoudness& figures, std::string& problem)
{
    figures = SoundLoudness{};
    const int fd = OpenToInspect(path);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    const FileCloser closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    // Below, the size from st bounds a puzzle's sound, which makes sense for a regular file only.
    // A directory gets its own message, EISDIR.
    if (!S_ISREG(st.st_mode)) {
        problem = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return false;
    }
    char first[PUZZLE_FIRST_BYTES];
    const long have = ReadStart(fd, first, sizeof first);
    if (have < 0) {
        problem = std::strerror(errno);
        return false;
    }
    RecordingInfo info;
    Recording input;
    if (FileTypeOf(first, static_cast<size_t>(have)) == FileType::Puzzle) {
        PuzzleHead head;
        if (const LPCSTR failure = ReadPuzzleHead(fd, &head, st.st_size, first, static_cast<size_t>(have))) {
            problem = LocaleFromCp1252(failure);
            return false;
        }
        // A puzzle without a sound has no loudness.
        if (head.soundStart >= st.st_size) return true;
        // A puzzle's sound runs from soundStart to the end of the file, so its size is what
        // remains after that offset.
        input = OpenPuzzleSound(fd, head.soundStart, static_cast<uint64_t>(st.st_size - head.soundStart),
                                info, problem);
    } else {
        input = OpenRecordingAt(fd, path, info, problem);
    }
    if (!input) return false;
    if (info.rate <= 0 || info.channels <= 0) return true;
    const int rate = AutoRate(info.rate);
    const std::unique_ptr<ebur128_state, MeterDeleter> meter(
        codecs.ebur128_init(static_cast<unsigned>(info.channels), static_cast<unsigned long>(rate),
                            EBUR128_MODE_I | EBUR128_MODE_LRA));
    if (!meter) {
        problem = "cannot be measured";
        return false;
    }
    // Input and output have the same channel count, so nothing is averaged to mono, and -1 reads
    // to the end.
    SoundStream stream(input.get(), info.channels, info.rate, info.channels, rate, -1);
    TruePeakMeter peaks(info.channels, rate);
    std::vector<float> block;
    while (const size_t frames = stream.next(block)) {
        codecs.ebur128_add_frames_float(meter.get(), block.data(), frames);
        peaks.add(block.data(), frames);
    }
    // next() returns 0 at the end and on failure alike, so this must be asked before the figures
    // are taken from a sound read in part.
    if (!stream.problem().empty()) {
        problem = stream.problem();
        return false;
    }
    // Minus infinity fails the test below, so a sound without a loudness leaves both loudness and
    // range unset.
    double loudness = -HUGE_VAL, range = 0;
    codecs.ebur128_loudness_global(meter.get(), &loudness);
    if (loudness > NO_LOUDNESS) {
        figures.loudness = loudness;
        if (codecs.ebur128_loudness_range(meter.get(), &range) == EBUR128_SUCCESS) figures.range = range;
    }
    const double peak = peaks.peak();
    // Decibels relative to full scale: a linear peak of 0.5 gives about -6.02. The logarithm of 0
    // would be minus infinity, hence the test for silence.
    if (peak > 0) figures.truePeak = 20 * std::log10(peak);
    return true;
}
