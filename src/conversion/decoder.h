// A recording opened for decoding: libsndfile first, as it reads WAV of every
// kind, FLAC, Ogg, MP3 and AIFF exactly; FFmpeg's libraries for whatever it
// cannot read (M4A, ALAC, video soundtracks, WMA, AMR, AC-3).  Either gives
// interleaved floats a block at a time, the one way the stages above read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Decoder {
public:
    virtual ~Decoder() = default;
    // Up to frames frames, interleaved, into to: the number given, 0 at the end,
    // or -1 on a failure (problem() then says why).
    virtual long read(float* to, size_t frames) = 0;
    // Reads to the end, counting the frames but giving none; -1 on a failure.
    virtual int64_t countToEnd() = 0;
    virtual const std::string& problem() const = 0;
    // The recording's own title tag, in UTF-8; empty when it has none.
    virtual std::string title() = 0;
};
using Recording = std::unique_ptr<Decoder>;

struct RecordingInfo {
    int rate = 0;
    int channels = 0;
    // The frames its header gives: exactly (exact), or as an estimate; -1 when
    // it gives none.
    int64_t frames = -1;
    bool exact = false;
    // Container and codec, as "m4a (aac)" or "flac".
    std::string format;
};

// Opens the recording at path for decoding (a regular file only, so that a FIFO
// or a device never blocks); null, with problem set, if neither decoder reads it.
Recording OpenRecording(const std::string& path, RecordingInfo& info, std::string& problem);

// The same for what fd, open on a regular file at its start, holds; fd stays the
// caller's.  Where a decoder that finds no sound in it may be told apart from
// one that cannot read it, noAudio is set.
Recording OpenRecordingAt(int fd, const std::string& name, RecordingInfo& info, std::string& problem,
                          bool* noAudio = nullptr);

// The decoders themselves: null, with problem set, where each cannot read fd.
// The FFmpeg one takes the name for its file name extension alone, which picks
// the container's name among the aliases its demuxer has ("m4a", not "mov"),
// and sets known where it recognised the content's format.
Recording OpenWithSndfile(int fd, RecordingInfo& info, std::string& problem);
Recording OpenWithFfmpeg(int fd, const std::string& name, RecordingInfo& info, std::string& problem,
                         bool* noAudio = nullptr, bool* known = nullptr);

// libsndfile over a puzzle's sound: the WAV image of size bytes from start in
// fd, read through the block routines.  fd stays the caller's, and must outlive
// the decoder.
Recording OpenPuzzleSound(int fd, int64_t start, uint64_t size, RecordingInfo& info, std::string& problem);
