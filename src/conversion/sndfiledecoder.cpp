// libsndfile's decoder: the first tried, and the one for a puzzle's sound.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <vector>

#include "conversion/codecs.h"
#include "conversion/decoder.h"
#include "puzzle/puzzle.h"

namespace {

// Lets libsndfile decode either a whole file or a stretch of bytes inside a puzzle file, behind
// the Decoder interface. Both ways in go through OpenBytes, which gives libsndfile a table of
// callbacks and a PuzzleSound as their state, then fills the caller's info and wraps the handle in
// a decoder. From then on each read of frames comes back through those callbacks for bytes. The
// PuzzleSound holds the read position, so it has to outlive the handle. The descriptor is borrowed
// throughout and never closed here.
constexpr size_t COUNT_BLOCK = 8192;

// Whether the container's frame count comes from sizes in its header alone.
bool FramesAreExact(const SF_INFO& info)
{
    // Both the container and the encoding must pass. These encodings give every sample the same
    // number of bytes, so the size of the data settles the count: 400 bytes of 16-bit stereo are
    // 100 frames. ADPCM in a WAV fails the second switch, FLAC the first.
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
    case SF_FORMAT_AU: break;
    default: return false;
    }
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return info.frames >= 0 && info.frames != SF_COUNT_MAX;
    default: return false;
    }
}

// The container and codec in FFmpeg's words, so that info names a FLAC file the
// same whichever library reads it.
std::string FormatName(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
    // An endianness of 0 means the container's own default, which is big for these three. So a
    // plain 16-bit AIFF becomes "aiff (pcm_s16be)", and one marked little-endian "aiff
    // (pcm_s16le)".
    const bool big = (format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG ||
                     ((format & SF_FORMAT_ENDMASK) == 0 &&
                      (major == SF_FORMAT_AIFF || major == SF_FORMAT_AU || major == SF_FORMAT_CAF));
    const char* container = "";
    switch (major) {
    // These two return before the codec is looked up, so a 16-bit FLAC is "flac" and not "flac
    // (pcm_s16le)".
    case SF_FORMAT_FLAC: return "flac";
    case SF_FORMAT_MPEG: return "mp3";
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: container = "wav"; break;
    case SF_FORMAT_AIFF: container = "aiff"; break;
    case SF_FORMAT_AU: container = "au"; break;
    case SF_FORMAT_CAF: container = "caf"; break;
    case SF_FORMAT_W64: container = "w64"; break;
    case SF_FORMAT_RF64: container = "rf64"; break;
    case SF_FORMAT_OGG: container = "ogg"; break;
    case SF_FORMAT_RAW: container = "raw"; break;
    default: container = "sound"; break;
    }
    const char* codec = nullptr;
    switch (sub) {
    case SF_FORMAT_PCM_S8: codec = "pcm_s8"; break;
    case SF_FORMAT_PCM_U8: codec = "pcm_u8"; break;
    case SF_FORMAT_PCM_16: codec = big ? "pcm_s16be" : "pcm_s16le"; break;
    case SF_FORMAT_PCM_24: codec = big ? "pcm_s24be" : "pcm_s24le"; break;
    case SF_FORMAT_PCM_32: codec = big ? "pcm_s32be" : "pcm_s32le"; break;
    case SF_FORMAT_FLOAT: codec = big ? "pcm_f32be" : "pcm_f32le"; break;
    case SF_FORMAT_DOUBLE: codec = big ? "pcm_f64be" : "pcm_f64le"; break;
    case SF_FORMAT_ULAW: codec = "pcm_mulaw"; break;
    case SF_FORMAT_ALAW: codec = "pcm_alaw"; break;
    case SF_FORMAT_IMA_ADPCM: codec = "adpcm_ima"; break;
    case SF_FORMAT_MS_ADPCM: codec = "adpcm_ms"; break;
    case SF_FORMAT_GSM610: codec = "gsm"; break;
    case SF_FORMAT_G721_32: codec = "g721"; break;
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40: codec = "g723"; break;
    case SF_FORMAT_VORBIS: codec = "vorbis"; break;
    case SF_FORMAT_OPUS: codec = "opus"; break;
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32: codec = "alac"; break;
    default: break;
    }
    // An encoding missing from the switch leaves the container's name alone, such as "wav".
    return codec ? std::string(container) + " (" + codec + ")" : std::string(container);
}

// What libsndfile reads, through its virtual I/O: the file itself, or a puzzle's
// sound, the WAV image after its texts, read through the block routines.  The
// descriptor stays ours (libsndfile closes one it was given on some of the paths
// where an open fails).
struct PuzzleSound {
    int fd;
    int64_t start;
    sf_count_t size;
    bool puzzle;
    // Counted from start, not from the beginning of the file.
    sf_count_t at = 0;
};

// Reads forwards only, and given_ counts every frame handed out, whether to a caller of read() or
// to countToEnd(), so the check for a file cut short holds on both paths.
class SndfileDecoder : public Decoder {
public:
    // declared: the frames a FLAC file's stream information counts (-1 where
    // none is counted): its sound ending before them is a file cut short.
    SndfileDecoder(SNDFILE* file, int channels, int64_t declared,
                   std::unique_ptr<PuzzleSound> source = nullptr)
        : file_(file), channels_(channels), declared_(declared), source_(std::move(source))
    {
    }
    // The file is closed before the puzzle it reads is let go.
    ~SndfileDecoder() override { codecs.sf_close(file_); }

    // Returns the frames read, 0 at the end, or -1 with problem_ set. The buffer must hold frames
    // times the channels, and frames must be above 0, as a read of none is taken for the end.
    long read(float* to, size_t frames) override
    {
        const sf_count_t got = codecs.sf_readf_float(file_, to, static_cast<sf_count_t>(frames));
        if (got > 0) {
            given_ += got;
            return static_cast<long>(got);
        }
        if (codecs.sf_error(file_) != SF_ERR_NO_ERROR) {
            problem_ = std::string("cannot be decoded: ") + codecs.sf_strerror(file_);
            return -1;
        }
        // libFLAC ends a file cut short at a frame's end without an error.
        if (declared_ > 0 && given_ < declared_) {
            // With 1000 frames declared and 900 given, the read that finds nothing more lands here
            // instead of reporting a normal end.
            problem_ = "ended before the length its container gives: it may be cut short";
            return -1;
        }
        return 0;
    }
    int64_t countToEnd() override
    {
        // Counts by decoding and discarding what is left, so the decoder is at its end afterwards
        // and frames read earlier are not included. 20000 frames left come as 8192, 8192 and 3616,
        // then 0.
        std::vector<float> block(COUNT_BLOCK * static_cast<size_t>(channels_ > 0 ? channels_ : 1));
        int64_t frames = 0;
        for (long got; (got = read(block.data(), COUNT_BLOCK)) != 0; frames += got)
            if (got < 0) return -1;
        return frames;
    }
    const std::string& problem() const override { return problem_; }
    std::string title() override
    {
        const char* t = codecs.sf_get_string(file_, SF_STR_TITLE);
        return t != nullptr ? t : "";
    }

private:
    SNDFILE* file_;
    int channels_;
    int64_t declared_;
    int64_t given_ = 0;
    // libsndfile holds a bare pointer to this as its callbacks' data, hence the ownership here.
    std::unique_ptr<PuzzleSound> source_;
    std::string problem_;
};

void Describe(const SF_INFO& sf, RecordingInfo& info)
{
    info.rate = sf.samplerate;
    info.channels = sf.channels;
    info.exact = FramesAreExact(sf);
    // SF_COUNT_MAX is treated as an unknown length, and -1 passes that on.
    info.frames = sf.frames >= 0 && sf.frames != SF_COUNT_MAX ? sf.frames : -1;
    info.format = FormatName(sf.format);
}

sf_count_t PuzzleLength(void* data) { return static_cast<PuzzleSound*>(data)->size; }

sf_count_t PuzzleSeek(sf_count_t offset, int whence, void* data)
{
    PuzzleSound& s = *static_cast<PuzzleSound*>(data);
    // Anything but SEEK_SET and SEEK_CUR counts from the end: with a size of 1000, an offset of
    // -44 gives 956. A place past the end is accepted, and PuzzleRead then returns 0 there; one
    // before the start is refused and leaves the position alone.
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.at + offset : s.size + offset;
    if (to < 0) return -1;
    s.at = to;
    return to;
}

sf_count_t PuzzleRead(void* ptr, sf_count_t count, void* data)
{
    PuzzleSound& s = *static_cast<PuzzleSound*>(data);
    if (s.at >= s.size) return 0;
    // Keeps the read inside the sound, whatever follows it in the file: at 900 of 1000, a request
    // for 256 bytes becomes 100.
    if (count > s.size - s.at) count = s.size - s.at;
    sf_count_t done = 0;
    if (!s.puzzle) {
        while (done < count) {
            // pread takes its own offset, so the descriptor's is neither used nor moved on this
            // path.
            const ssize_t got = pread(s.fd, static_cast<char*>(ptr) + done, static_cast<size_t>(count - done),
                                      static_cast<off_t>(s.start + s.at + done));
            if (got < 0 && errno == EINTR) continue;
            // An error or an early end of file gives a short count, and the position moves only by
            // the bytes that arrived.
            if (got <= 0) break;
            done += got;
        }
        s.at += done;
        return done;
    }
    // The block routine reads from the descriptor's own offset, so this path moves it. It is set
    // once, and later pieces carry on where the last one stopped.
    if (lseek(s.fd, static_cast<off_t>(s.start + s.at), SEEK_SET) < 0) return 0;
    while (done < count) {
        // The routine takes a 32-bit length, so a larger request goes in pieces of at most
        // INT32_MAX.
        const sf_count_t piece = count - done < INT32_MAX ? count - done : INT32_MAX;
        const int32_t got =
            ReadHugeEncrypted(s.fd, static_cast<char*>(ptr) + done, static_cast<int32_t>(piece));
        if (got <= 0) break;
        done += got;
    }
    s.at += done;
    return done;
}

// The callback table has a place for writing, though files are opened only with SFM_READ.
sf_count_t PuzzleWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t PuzzleTell(void* data) { return static_cast<PuzzleSound*>(data)->at; }

// libsndfile over size bytes of fd from start; null, with why set, where it cannot read them.
Recording OpenBytes(int fd, int64_t start, uint64_t size, bool puzzle, RecordingInfo& info,
                    std::string& problem, const char* why)
{
    if (!OpenConversionLibraries(problem)) return nullptr;
    // On the heap, so that its address stays the same when ownership moves to the decoder below.
    // If the open fails, it is freed on return.
    auto sound = std::make_unique<PuzzleSound>(PuzzleSound{fd, start, static_cast<sf_count_t>(size), puzzle});
    // Holds only functions, so all opens can share it; what differs between sounds is in the
    // PuzzleSound.
    static SF_VIRTUAL_IO io = {PuzzleLength, PuzzleSeek, PuzzleRead, PuzzleWrite, PuzzleTell};
    SF_INFO sf{};
    SNDFILE* f = codecs.sf_open_virtual(&io, SFM_READ, &sf, sound.get());
    if (f == nullptr) {
        // There is no handle after a failed open, and a null one asks libsndfile for that open's
        // error.
        problem = std::string(why) + " (" + codecs.sf_strerror(nullptr) + ")";
        return nullptr;
    }
    Describe(sf, info);
    // Only a FLAC file with a known count passes it on; -1 switches off the decoder's check for a
    // file cut short.
    const bool counted =
        (sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && sf.frames > 0 && sf.frames != SF_COUNT_MAX;
    return std::make_unique<SndfileDecoder>(f, sf.channels, counted ? sf.frames : -1, std::move(sound));
}

}  // namespace

Recording OpenWithSndfile(int fd, RecordingInfo& info, std::string& problem)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    // The size is taken once, so bytes appended to the file later are not read.
    return OpenBytes(fd, 0, static_cast<uint64_t>(st.st_size), false, info, problem,
                     "is not a recording this program reads");
}

Recording OpenPuzzleSound(int fd, int64_t start, uint64_t size, RecordingInfo& info, std::string& problem)
{
    // The true sends reads through the block routine instead of pread.
    return OpenBytes(fd, start, size, true, info, problem, "its sound cannot be read");
}
