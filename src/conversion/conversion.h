// The conversion part: what a sound file is, and turning any recording into a
// WAV file that Load WAV accepts.  The companion and the window both call it;
// nothing here knows a display.
//
// What a file is (InspectFile): its kind, its text and its sound's facts, found
// by the system's own routines without reading the whole sound; for any other
// recording, by the decoder that would convert it.
//
// Conversion (Conversion): any recording libsndfile reads, or FFmpeg's libraries
// where it cannot, decoded a block at a time, mixed to one channel if asked,
// resampled to an accepted rate, cut to a clip and faded if asked, brought to a
// loudness if asked, and dithered to 16 bits behind a canonical 44-byte header.
// Memory stays the same whatever the length: a loudness's later passes read the
// resampled sound back from an unnamed file in $TMPDIR.
//
// InspectFile and its kin read a puzzle's head through the puzzle routines'
// staging buffers (szTitle, szQuote): call them from the one thread that loads and
// saves puzzles.  A Conversion may run on any thread, one per object.  With a loudness,
// a pass runs its two meters on two threads of its own, and a rehearsal its dither
// on a third, which end with the pass (where no thread can be had, on the caller's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "puzzle/puzzle.h"

struct FileFacts {
    FileType kind = FileType::Unknown;
    // Neither a puzzle nor a WAV file, but a recording convert reads: kind is
    // Unknown, and the facts are format, sampleRate, channels and duration (where
    // its container gives a length).  Load WAV refuses it; convert would write it
    // at AutoRate(*sampleRate).
    bool recording = false;
    std::optional<std::string> format;  // a recording's container and codec: "m4a (aac)", "flac"
    std::optional<std::string> title;   // Windows-1252, as stored (puzzles only)
    std::optional<std::string> quote;
    std::optional<uint64_t> soundBytes;
    std::optional<int32_t> sampleRate;  // as GetSamplesPerSec finds it
    bool accepted = false;              // whether Load WAV would keep the sound
    std::optional<int> channels;        // where libsndfile reads the sound, or for a recording
    std::optional<std::string> encoding;
    std::optional<double> duration;    // seconds
    std::optional<std::string> error;  // in the locale's encoding
};

FileFacts InspectFile(const std::string& path);
// InspectFile of name in the folder open at folder (AT_FDCWD: the current one).
FileFacts InspectFileAt(int folder, const char* name);

// InspectFile in two steps, for a caller that walks what turns out to be a
// folder.  Opens path, as OpenForReading does but for one call: O_NONBLOCK, which
// keeps the open of a FIFO from waiting, is left on, since Linux ignores it on
// the regular files that are the only ones read.  The descriptor, or -1 with errno.
int OpenToInspect(const std::string& path);
// The facts of what OpenToInspect opened (anything but a regular file is an
// error), closing fd; but a folder, where folder is given, is left open and
// *folder set, its facts the error a folder has.  name, the path where it is
// known, is read only for a recording's extension, which picks its container's
// name among the aliases of one format ("m4a", "mp4").
FileFacts InspectOpen(int fd, bool* folder = nullptr, const char* name = nullptr);

// InspectFileAt in three steps, for a caller that opens and reads a run of files
// before it makes their facts, so that the system's work for each and its own
// are each done many at a time: the open (a descriptor, or -1 with errno); the
// first read of its first INSPECT_FIRST_BYTES into first (the number read, or -1
// with errno); and the facts of what that read found (readError: its errno),
// leaving fd open for the caller to close.
inline constexpr size_t INSPECT_FIRST_BYTES = PUZZLE_FIRST_BYTES;
int OpenToInspectAt(int folder, const char* name);
long ReadToInspect(int fd, char* first);
void InspectRead(int fd, char* first, long got, int readError, const char* name, FileFacts& facts);

// Reads up to count bytes from the start of fd, leaving its offset where it was;
// the number read, or -1.  once stops after the first read that brings anything.
long ReadStart(int fd, char* to, size_t count, bool once = false);

// The message for a file that is neither a puzzle nor a WAV file.
extern const char kNotPuzzleOrWav[];

// A recording's own title tag, in UTF-8; empty when it has none or cannot be read.
std::string RecordingTitle(const std::string& path);

// A sound's loudness, measured as convert measures its input: at the rate
// convert would write, with libebur128 and the limiter's true-peak meter.  Each
// figure is absent where the sound has none (silence, or under 0.4 s).
struct SoundLoudness {
    std::optional<double> loudness;  // integrated, LUFS
    std::optional<double> range;     // loudness range, LU
    std::optional<double> truePeak;  // dBTP
};

// The loudness of the sound at path: a puzzle's, a WAV file's or a recording's.
// False, with problem saying why, when it cannot be read.
bool MeasureLoudness(const std::string& path, SoundLoudness& figures, std::string& problem);

struct ConvertSettings {
    int rate = 0;  // 0: the smallest accepted rate at or above the input's
    bool mono = false;
    std::optional<double> loudness;  // integrated loudness to reach, LUFS, measured on the clip
    // A clip: from start seconds in, for length seconds (to the end when unset;
    // a length past the end stops there).  A fade in or out lasts the seconds
    // given; unset, a cut inside the sound fades in or out over 10 ms, and an
    // edge of the sound itself does not fade.
    double start = 0;
    std::optional<double> length;
    std::optional<double> fadeIn;
    std::optional<double> fadeOut;

    // Whether any clip setting is given.
    bool clips() const { return start != 0 || length || fadeIn || fadeOut; }
};

// The smallest rate Load WAV accepts at or above rate, or the largest above it.
int AutoRate(int rate);

// Integrated loudness (LUFS) and true peak (dBTP) of the input and of the output.
struct LoudnessFigures {
    double loudnessBefore = 0;
    double peakBefore = 0;
    double loudnessAfter = 0;
    double peakAfter = 0;
};

// The highest true peak the loudness setting lets through, dBTP.
constexpr double TRUE_PEAK_CEILING = -1.0;

// The problem of a conversion that its progress stopped.
extern const char kConversionStopped[];

class Conversion {
public:
    // The passes through the sound: measuring it for a loudness (or counting its
    // frames where no header tells them), rehearsing the limiter, and writing.
    enum class Pass { Measure, Rehearse, Write };
    // Told after each block that open and write read, on their thread, which
    // pass is under way and how much of it is done, 0 to 1 (as far as the
    // header's length tells, where it is not exact; 0 throughout without one).
    // Returning false stops the pass: the call returns false, with problem
    // kConversionStopped.
    using Progress = std::function<bool(Pass pass, double done)>;
    void setProgress(Progress progress) { progress_ = std::move(progress); }

    Conversion();
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Opens the input and plans the output: with a loudness to reach this reads
    // the whole sound once to measure it, and rehearses the limiter where it is
    // needed.  False, with problem saying why, when the input cannot be read or
    // converted: samples that are not numbers (NaN, infinities), a clip that
    // starts past the end or lasts no time, a loudness that cannot be reached.
    bool open(const std::string& path, const ConvertSettings& settings, std::string& problem);

    // The size of the output image, known before it is written.
    uint64_t outputSize() const { return outputSize_; }

    // Writes the output, outputSize() bytes in all, through put, which returns
    // false (errno set) when the bytes did not go.  False, with problem set, when
    // the input or put fails on the way, or when, with a loudness to reach, what
    // was written (measured as 16-bit samples) misses it by more than 0.5 LU,
    // passes the true-peak ceiling or is silent: the caller then keeps nothing.
    bool write(const std::function<bool(const char* data, size_t size)>& put, std::string& problem);

    // The figures of the last write, with a loudness to reach.
    const std::optional<LoudnessFigures>& loudness() const { return figures_; }

private:
    bool countFrames(std::string& problem);
    bool planLength(std::string& problem);
    bool measure(std::string& problem);
    // Runs the sound through every stage but the dither, with gain, handing sink
    // exactly outFrames_ frames in blocks; false (problem set) if a stage or
    // sink fails.
    bool render(double gain, std::string& problem, const std::function<bool(const float*, size_t)>& sink);
    bool copy(const std::function<bool(const char*, size_t)>& put, std::string& problem);
    // Writes the samples of the rehearsal that reached the loudness, as it kept them.
    bool copyRehearsal(const std::function<bool(const char*, size_t)>& put, std::string& problem);

    std::string path_;
    ConvertSettings settings_;
    bool copy_ = false;  // the output is the input byte for byte: Load WAV accepts it as it is
    int64_t copySize_ = 0;
    int inRate_ = 0;
    int inChannels_ = 0;
    int64_t inFrames_ = 0;
    int outRate_ = 0;
    int outChannels_ = 0;
    int64_t outFrames_ = 0;
    uint64_t outputSize_ = 0;
    double gain_ = 1.0;                     // linear, applied before the limiter
    bool limit_ = false;                    // whether the gain would take peaks past the ceiling
    double ceilingDb_ = TRUE_PEAK_CEILING;  // the limiter's
    std::optional<LoudnessFigures> figures_;
    // The clip, in output frames: where it starts, how long (-1: to the end), its fades.
    int64_t clipStart_ = 0;
    int64_t clipFrames_ = -1;
    int64_t fadeIn_ = 0;
    int64_t fadeOut_ = 0;
    std::unique_ptr<class Spool> spool_;  // the clip as resampled, with a loudness to reach
    std::unique_ptr<Spool> rehearsed_;    // the last rehearsal's output, when it is the output
    // The loudness and true peak of rehearsed_, when it holds the 16-bit samples
    // to write (as floats) and these were measured on them.
    std::optional<std::pair<double, double>> rehearsedFigures_;
    Progress progress_;
    int64_t framesTold_ = 0;  // the header's count, exact or not: for progress only
    // False, with problem set, once progress_ says to stop.
    bool goOn(Pass pass, int64_t done, int64_t total, std::string& problem) const;
    // The output frames a pass hands on, as far as is known before it ends.
    int64_t framesExpected() const;
};
