// The decoder is shown only the chunks playback needs, under a header of our own:
// its parsers for the other chunks (LIST, INFO, cue...) can spin without end on
// sizes that wrap.  Every read and seek it makes is checked against the image's
// bounds here; the samples are read where they lie, never copied up front.
//
// libsndfile is loaded at the first open, not at exec, with the codec libraries
// it brings: most runs of the program never decode a sound.  sndfile.h is here
// for its types only.
#include "platform/core/wavimage.h"

#include <sndfile.h>

#include <cstring>
#include <vector>

#include "platform/core/dynlib.h"

namespace {

// The libsndfile functions we call.
struct Sndfile {
    decltype(&sf_open_virtual) open_virtual;
    decltype(&sf_close) close;
    decltype(&sf_readf_short) readf_short;
    decltype(&sf_readf_int) readf_int;
    decltype(&sf_readf_float) readf_float;
};

// Null when the library cannot be loaded: then no image opens.  Never unloaded,
// so an open image can always be read and closed.
const Sndfile* LoadSndfile()
{
    static const Sndfile* const api = []() -> const Sndfile* {
        static Sndfile s;
        const bool loaded = OpenLibrary("libsndfile.so.1",
                                        {Symbol("sf_open_virtual", s.open_virtual), Symbol("sf_close", s.close),
                                         Symbol("sf_readf_short", s.readf_short), Symbol("sf_readf_int", s.readf_int),
                                         Symbol("sf_readf_float", s.readf_float)});
        return loaded ? &s : nullptr;
    }();
    return api;
}

using View = WavImage::View;

uint32_t Le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct Chunk {
    const unsigned char* body = nullptr;
    uint32_t size = 0;
};

// Finds the first "fmt ", "fact" and "data" chunks of a RIFF/WAVE image.  A data
// chunk that claims more than the image holds keeps what is there.
bool FindChunks(const unsigned char* p, size_t size, Chunk& fmt, Chunk& fact, Chunk& data)
{
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return false;
    size_t at = 12;
    while (size - at >= 8 && !(fmt.body && data.body)) {
        const unsigned char* id = p + at;
        const size_t left = size - at - 8;
        const uint32_t claimed = Le32(p + at + 4);
        const uint32_t have = claimed <= left ? claimed : static_cast<uint32_t>(left);
        if (std::memcmp(id, "data", 4) == 0 && !data.body) {
            data = {p + at + 8, have};
        } else if (claimed > left) {
            break;  // nothing can follow a chunk that runs off the end
        } else if (std::memcmp(id, "fmt ", 4) == 0 && !fmt.body) {
            fmt = {p + at + 8, claimed};
        } else if (std::memcmp(id, "fact", 4) == 0 && !fact.body) {
            fact = {p + at + 8, claimed};
        }
        if (claimed > left) break;
        at += 8 + static_cast<size_t>(claimed) + (claimed & 1);
        if (at > size) break;
    }
    return fmt.body != nullptr && data.body != nullptr;
}

void Add(View& v, const unsigned char* bytes, int64_t size)
{
    if (size > 0) v.pieces[v.count++] = {bytes, size};
    v.size += size;
}

// Our header for one chunk, then its body where it lies (and its pad byte).
void AddChunk(View& v, unsigned char*& header, const char* id, const Chunk& c)
{
    std::memcpy(header, id, 4);
    PutLe32(header + 4, c.size);
    Add(v, header, 8);
    header += 8;
    Add(v, c.body, c.size);
    if (c.size & 1) {
        *header = 0;
        Add(v, header++, 1);
    }
}

sf_count_t ViewLength(void* user) { return static_cast<View*>(user)->size; }

sf_count_t ViewSeek(sf_count_t offset, int whence, void* user)
{
    auto* v = static_cast<View*>(user);
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = v->pos; break;
    case SEEK_END: base = v->size; break;
    default: return -1;
    }
    sf_count_t to = 0;
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return -1;
    // Past the end is allowed, as with a file: reads there simply find nothing.
    v->pos = to;
    return to;
}

sf_count_t ViewRead(void* out, sf_count_t count, void* user)
{
    auto* v = static_cast<View*>(user);
    auto* dst = static_cast<unsigned char*>(out);
    sf_count_t done = 0;
    int64_t start = 0;
    for (int i = 0; i < v->count && done < count; ++i) {
        const View::Piece& piece = v->pieces[i];
        const int64_t end = start + piece.size;
        if (v->pos < end) {
            const int64_t from = v->pos - start;
            const int64_t n = count - done < piece.size - from ? count - done : piece.size - from;
            std::memcpy(dst + done, piece.bytes + from, static_cast<size_t>(n));
            done += n;
            v->pos += n;
        }
        start = end;
    }
    return done;
}

sf_count_t ViewWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ViewTell(void* user) { return static_cast<View*>(user)->pos; }

SF_VIRTUAL_IO viewIo = {ViewLength, ViewSeek, ViewRead, ViewWrite, ViewTell};

}  // namespace

bool WavImage::open(const void* data, size_t size)
{
    close();
    Chunk fmt, fact, body;
    if (data == nullptr || !FindChunks(static_cast<const unsigned char*>(data), size, fmt, fact, body)) return false;
    View& v = view_;
    unsigned char* header = v.headers;
    std::memcpy(header, "RIFF\0\0\0\0WAVE", 12);
    Add(v, header, 12);
    header += 12;
    AddChunk(v, header, "fmt ", fmt);
    if (fact.body) AddChunk(v, header, "fact", fact);
    AddChunk(v, header, "data", body);
    // Every piece is at most 4 GiB and there are few, so the total fits; the RIFF
    // size field, like a file's, saturates.
    const int64_t riff = v.size - 8;
    PutLe32(v.headers + 4, riff > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(riff));

    const Sndfile* sf = LoadSndfile();
    if (sf == nullptr) {
        close();
        return false;
    }
    SF_INFO info{};
    file_ = sf->open_virtual(&viewIo, SFM_READ, &info, &view_);
    if (file_ == nullptr) return false;
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if ((container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) || info.channels <= 0 ||
        info.samplerate <= 0) {
        close();
        return false;
    }
    channels_ = info.channels;
    rate_ = info.samplerate;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16: type_ = SampleType::Int16; break;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: type_ = SampleType::Int32; break;
    default: type_ = SampleType::Float32; break;
    }
    return true;
}

void WavImage::close()
{
    if (file_ != nullptr) LoadSndfile()->close(file_);
    file_ = nullptr;
    view_ = View{};
    channels_ = 0;
    rate_ = 0;
}

size_t WavImage::read(void* out, size_t frames)
{
    if (file_ == nullptr || frames == 0) return 0;
    const auto want = static_cast<sf_count_t>(frames);
    // An open file means the library is loaded.
    const Sndfile* sf = LoadSndfile();
    sf_count_t got = 0;
    switch (type_) {
    case SampleType::Int16: got = sf->readf_short(file_, static_cast<short*>(out), want); break;
    case SampleType::Int32: got = sf->readf_int(file_, static_cast<int*>(out), want); break;
    case SampleType::Float32: got = sf->readf_float(file_, static_cast<float*>(out), want); break;
    }
    return got > 0 ? static_cast<size_t>(got) : 0;
}

long long DecodeWholeImageForTest(const void* data, size_t size)
{
    WavImage image;
    if (!image.open(data, size)) return -1;
    // Pieces the size playback asks for at 44100 Hz, so the decoder sees calls like it.
    constexpr size_t PIECE = 1024;
    std::vector<unsigned char> buffer(PIECE * static_cast<size_t>(image.channels()) * image.bytesPerSample());
    long long total = 0;
    while (const size_t got = image.read(buffer.data(), PIECE)) total += static_cast<long long>(got);
    return total;
}
