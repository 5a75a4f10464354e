// info's facts: the puzzle's head through TakePuzzleHead (or ReadPuzzleHead,
// where the first read does not hold it), the sound's size from the first read
// or an fstat, its rate through FindSamplesPerSec and its format through the
// layer's WAV reader, both on the first bytes of the sound, read in growing
// pieces as far as they need.  Anything else is asked of the decoders, which
// only then are loaded.
#include "conversion/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "conversion/decoder.h"
#include "platform/core/localetext.h"
#include "platform/core/wavimage.h"
#include "platform/fileio.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"

const char kNotPuzzleOrWav[] = "neither a puzzle nor a WAV file";

namespace {

// The first read of a file, which is also the first of a WAV file's sound, and
// how far the search for the format chunks may grow.
constexpr size_t FIRST_READ = INSPECT_FIRST_BYTES;
constexpr size_t HEAD_LIMIT = 1 << 20;
// A rate tag is 16 bytes: windows of the rest of the sound overlap by 15.
constexpr size_t SCAN_WINDOW = 1 << 16;
constexpr size_t TAG_OVERLAP = 15;

// The sound inside an open file: all of a WAV file, the rest of a puzzle after its
// texts, de-obfuscated by the block routines on the way in.
class Sound {
public:
    Sound(int fd, bool puzzle, int64_t start, uint64_t size)
        : fd_(fd), puzzle_(puzzle), start_(start), size_(size)
    {
    }
    uint64_t size() const { return size_; }

    // Reads up to count bytes from offset into to; the number read, or -1.
    long read(uint64_t offset, char* to, size_t count) const
    {
        if (offset >= size_) return 0;
        if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
        if (lseek(fd_, start_ + static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
        size_t done = 0;
        while (done < count) {
            const long got = puzzle_ ? ReadHugeEncrypted(fd_, to + done, static_cast<int32_t>(count - done))
                                     : ReadSome(fd_, to + done, static_cast<long>(count - done));
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return static_cast<long>(done);
    }

private:
    int fd_;
    bool puzzle_;
    int64_t start_;
    uint64_t size_;
};

// The rate in the bytes at data, as GetSamplesPerSec would find it there.
std::optional<int32_t> RateIn(const char* data, size_t size)
{
    // The tag's absence is told apart from the value: a rate field may hold 0.
    const RateFound found = FindSamplesPerSec(data, size);
    if (!found.found) return std::nullopt;
    return found.rate;
}

// The rate of the whole sound: the first bytes already read, then the rest a
// window at a time, so a tag found late is found as Load WAV would find it.
std::optional<int32_t> SampleRate(const Sound& sound, const char* head, size_t headSize, bool& failed)
{
    if (auto rate = RateIn(head, headSize)) return rate;
    if (headSize == sound.size()) return std::nullopt;
    std::vector<char> window(SCAN_WINDOW);
    for (uint64_t from = headSize - (headSize < TAG_OVERLAP ? headSize : TAG_OVERLAP);;) {
        const long got = sound.read(from, window.data(), window.size());
        if (got < 0) {
            failed = true;
            return std::nullopt;
        }
        if (auto rate = RateIn(window.data(), static_cast<size_t>(got))) return rate;
        if (from + static_cast<uint64_t>(got) >= sound.size() || static_cast<size_t>(got) <= TAG_OVERLAP)
            return std::nullopt;
        from += static_cast<uint64_t>(got) - TAG_OVERLAP;
    }
}

// The facts of the sound, of which the first bytes are already at first: read
// where they lie, and copied only if the format chunks run past them.
void SoundFacts(const Sound& sound, const char* first, size_t firstHave, FileFacts& facts)
{
    // Kept from file to file, as a batch inspects many: its bytes are assigned
    // anew each time.
    thread_local std::vector<char> grown;
    facts.soundBytes = sound.size();
    const char* head = first;
    size_t headSize = firstHave < sound.size() ? firstHave : static_cast<size_t>(sound.size());
    WavImage image;
    WavImage::Facts format;
    WavImage::Head found;
    for (size_t want = FIRST_READ;; want *= 16) {
        found = image.readFacts(head, headSize, sound.size(), format);
        if (found != WavImage::Head::NeedMore || headSize == sound.size() || headSize >= HEAD_LIMIT) break;
        const size_t have = headSize;
        const uint64_t wanted = want > have ? want : have * 16;
        if (head != grown.data()) grown.assign(head, head + have);
        grown.resize(static_cast<size_t>(sound.size() < wanted ? sound.size() : wanted));
        const long got = sound.read(have, grown.data() + have, grown.size() - have);
        if (got < 0) {
            facts.error = std::strerror(errno);
            return;
        }
        grown.resize(have + static_cast<size_t>(got));
        head = grown.data();
        headSize = grown.size();
        if (got == 0) break;
    }
    if (found == WavImage::Head::Open) {
        facts.channels = format.channels;
        facts.encoding = format.encoding;
        facts.duration = static_cast<double>(format.frames) / format.sampleRate;
    }
    bool failed = false;
    facts.sampleRate = SampleRate(sound, head, headSize, failed);
    if (failed) {
        facts.error = std::strerror(errno);
        return;
    }
    facts.accepted = facts.sampleRate && IsAcceptedRate(*facts.sampleRate) && sound.size() <= UINT32_MAX;
}

// A file that is neither a puzzle nor a WAV file: a recording, where a decoder
// reads it, with what its header says.
void RecordingFacts(int fd, const char* name, FileFacts& facts)
{
    RecordingInfo info;
    std::string problem;
    const Recording input = OpenRecordingAt(fd, name != nullptr ? name : "", info, problem);
    if (!input || info.rate <= 0 || info.channels <= 0) {
        facts.error = kNotPuzzleOrWav;
        return;
    }
    facts.recording = true;
    facts.format = info.format;
    facts.sampleRate = info.rate;
    facts.channels = info.channels;
    if (info.frames >= 0) facts.duration = static_cast<double>(info.frames) / info.rate;
}

// The error for what an open found not to be a regular file, or 0.
int NotRegular(const struct stat& st)
{
    return S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
}

}  // namespace

long ReadStart(int fd, char* to, size_t count, bool once)
{
    size_t have = 0;
    while (have < count) {
        const ssize_t got = pread(fd, to + have, count - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        have += static_cast<size_t>(got);
        if (once) break;
    }
    return static_cast<long>(have);
}

constexpr int INSPECT_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;  // see OpenToInspect

int OpenToInspect(const std::string& path) { return open(path.c_str(), INSPECT_FLAGS); }

FileFacts InspectFile(const std::string& path) { return InspectFileAt(AT_FDCWD, path.c_str()); }

FileFacts InspectFileAt(int folder, const char* name)
{
    const int fd = OpenToInspectAt(folder, name);
    if (fd < 0) {
        FileFacts facts;
        facts.error = std::strerror(errno);
        return facts;
    }
    return InspectOpen(fd, nullptr, name);
}

int OpenToInspectAt(int folder, const char* name) { return openat(folder, name, INSPECT_FLAGS); }

long ReadToInspect(int fd, char* first) { return ReadStart(fd, first, INSPECT_FIRST_BYTES, true); }

FileFacts InspectOpen(int fd, bool* folder, const char* name)
{
    // Every return is of facts itself, which is then made in the caller's place.
    FileFacts facts;
    char first[INSPECT_FIRST_BYTES];
    const long got = ReadToInspect(fd, first);
    const int err = got < 0 ? errno : 0;
    if (got < 0 && err == EISDIR && folder != nullptr) {
        *folder = true;
        facts.error = std::strerror(EISDIR);
        return facts;
    }
    InspectRead(fd, first, got, err, name, facts);
    close(fd);
    return facts;
}

void InspectRead(int fd, char* first, long got, int readError, const char* name, FileFacts& facts)
{
    const auto fail = [&](int err) { facts.error = std::strerror(err); };
    // One read at the start tells most files apart: a folder refuses it, a pipe
    // or a terminal cannot be read at an offset, and a read of a regular file that
    // stops short of what it asked for has found the file's end, which spares
    // asking for its size.  Only a file that fills the read, or an empty one (as a
    // device may seem), is measured, and told from a device, by fstat.
    if (got < 0 && readError != ESPIPE) {
        fail(readError);
        return;
    }
    int64_t fileSize = got;
    if (got <= 0 || static_cast<size_t>(got) == INSPECT_FIRST_BYTES) {
        struct stat st;
        const int err = fstat(fd, &st) != 0 ? errno : NotRegular(st);
        if (err != 0) {
            fail(err);
            return;
        }
        fileSize = static_cast<int64_t>(st.st_size);
    }
    const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
    // A puzzle's texts come first; anything else is looked at from its start,
    // where a WAV file's sound begins.
    const char* head = first;
    size_t headSize = have;
    int64_t start = 0;
    PuzzleHead puzzle;  // where a puzzle's sound starts, and its first bytes
    facts.kind = FileTypeOf(first, have);
    size_t soundAt;
    if (facts.kind == FileType::Puzzle && TakePuzzleHead(first, have, &soundAt)) {
        // Most puzzles' texts end in the first read: their sound's first bytes
        // are decrypted where they were read.
        facts.title = szTitle;
        facts.quote = szQuote;
        start = static_cast<int64_t>(soundAt);
        head = first + soundAt;
        headSize = have - soundAt;
    } else if (facts.kind == FileType::Puzzle) {
        const LPCSTR failure = ReadPuzzleHead(fd, &puzzle, fileSize, first, have);
        if (failure != nullptr) {
            facts.error = LocaleFromCp1252(failure);
            return;
        }
        facts.title = szTitle;
        facts.quote = szQuote;
        start = puzzle.soundStart;
        head = puzzle.sound;
        headSize = static_cast<size_t>(puzzle.soundHave);
    } else if (facts.kind != FileType::Wav) {
        facts.kind = FileType::Unknown;
        if (fileSize > 0)
            RecordingFacts(fd, name, facts);
        else
            facts.error = kNotPuzzleOrWav;
        return;
    }
    if (!facts.error) {
        const uint64_t size = static_cast<uint64_t>(fileSize);
        const uint64_t soundSize =
            size > static_cast<uint64_t>(start) ? size - static_cast<uint64_t>(start) : 0;
        SoundFacts(Sound(fd, facts.kind == FileType::Puzzle, start, soundSize), head, headSize, facts);
    }
}
