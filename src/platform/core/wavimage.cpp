// The decoder is shown only a header we have checked and rebuilt (wavheader.cpp),
// then the sound bytes.  Every read and seek it makes is checked against the
// image's bounds here; the samples are read where they lie, never copied up front.
//
// libsndfile is loaded at the first open, not at exec, with the codec libraries
// it brings: most runs of the program never decode a sound.  sndfile.h is here
// for its types only.
#include "platform/core/wavimage.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "platform/core/dynlib.h"

namespace {

// The libsndfile functions we call.
struct Sndfile {
    // Each decltype takes its signature from sndfile.h unevaluated, so these pointers stay in step
    // with the header without the program linking to the library.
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
    // The static is initialised once, even when threads race to the first call. A failed load is
    // remembered as null too, so later calls do not try again.
    static const Sndfile* const api = []() -> const Sndfile* {
        static Sndfile s;
        const bool loaded = OpenLibrary(
            "libsndfile.so.1", {Symbol("sf_open_virtual", s.open_virtual), Symbol("sf_close", s.close),
                                Symbol("sf_readf_short", s.readf_short), Symbol("sf_readf_int", s.readf_int),
                                Symbol("sf_readf_float", s.readf_float)});
        return loaded ? &s : nullptr;
    }();
    return api;
}

using View = WavImage::View;

sf_count_t ViewLength(void* user)
{
    // The decoder sees one file of three parts laid end to end, so this sum must match what
    // ViewRead can deliver.
    auto* v = static_cast<View*>(user);
    return v->headerSize + v->soundSize + v->padSize;
}

sf_count_t ViewSeek(sf_count_t offset, int whence, void* user)
{
    auto* v = static_cast<View*>(user);
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = v->pos; break;
    case SEEK_END: base = ViewLength(user); break;
    default: return -1;
    }
    sf_count_t to = 0;
    // Seeking by -20 from position 10 gives -10: the call fails and pos stays at 10, since it is
    // stored only after this check.
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return -1;
    // Past the end is allowed, as with a file: reads there simply find nothing.
    v->pos = to;
    return to;
}

sf_count_t ViewRead(void* out, sf_count_t count, void* user)
{
    auto* v = static_cast<View*>(user);
    auto* dst = static_cast<unsigned char*>(out);
    if (count <= 0) return 0;
    sf_count_t done = 0;
    // One read may cross all three parts, each step going on from the pos the last one left. With
    // a 44-byte header, 5 sound bytes and 1 pad byte, a read of 20 at position 40 takes 4, then 5,
    // then 1, and returns 10.
    if (v->pos < v->headerSize) {
        const int64_t n = std::min<int64_t>(count, v->headerSize - v->pos);
        std::memcpy(dst, v->header + v->pos, static_cast<size_t>(n));
        done = n;
        v->pos += n;
    }
    if (done < count && v->pos < v->headerSize + v->soundSize) {
        // Held until the copy is done, so revoke() waits for a copy under way and the bytes cannot
        // go in the middle of it.
        std::lock_guard<std::mutex> guard(v->soundLock);
        // After revoke() the read ends short, with only the header bytes it already copied, and
        // pos stays at the start of the sound it could not read.
        if (v->sound == nullptr) return done;
        const int64_t from = v->pos - v->headerSize;
        const int64_t n = std::min<int64_t>(count - done, v->soundSize - from);
        // The part of n that is really in memory; zeros make up the rest. With soundSize 1000 and
        // soundHave 600, a read of 200 from 500 copies 100 bytes and clears 100.
        const int64_t there = from >= v->soundHave ? 0 : std::min<int64_t>(n, v->soundHave - from);
        std::memcpy(dst + done, v->sound + from, static_cast<size_t>(there));
        std::memset(dst + done + there, 0, static_cast<size_t>(n - there));
        done += n;
        v->pos += n;
    }
    if (done < count && v->pos == v->headerSize + v->soundSize && v->padSize != 0) {
        dst[done++] = 0;
        ++v->pos;
    }
    return done;
}

sf_count_t ViewWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ViewTell(void* user) { return static_cast<View*>(user)->pos; }

// Shared by every image, as it holds no state: the view to work on comes in through the user
// pointer.
SF_VIRTUAL_IO viewIo = {ViewLength, ViewSeek, ViewRead, ViewWrite, ViewTell};

}  // namespace

// The names are string literals, so a pointer handed out stays valid after the image is closed.
const char* WavImage::encodingName(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit PCM";
    case SF_FORMAT_PCM_16: return "16-bit PCM";
    case SF_FORMAT_PCM_24: return "24-bit PCM";
    case SF_FORMAT_PCM_32: return "32-bit PCM";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    case SF_FORMAT_IMA_ADPCM: return "IMA ADPCM";
    case SF_FORMAT_MS_ADPCM: return "Microsoft ADPCM";
    case SF_FORMAT_GSM610: return "GSM 6.10";
    case SF_FORMAT_G721_32: return "G.721 ADPCM";
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40: return "G.723 ADPCM";
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32: return "NMS ADPCM";
    case SF_FORMAT_MPEG_LAYER_III: return "MPEG layer III";
    default: return "other";
    }
}

bool WavImage::loadDecoder() { return LoadSndfile() != nullptr; }

bool WavImage::open(const void* data, size_t size) { return prepare(data, size) && openDecoder(); }

bool WavImage::prepare(const void* data, size_t size) { return prepareHead(data, size, size) == Head::Open; }

WavImage::Head WavImage::openHead(const void* data, size_t have, uint64_t size)
{
    const Head prepared = prepareHead(data, have, size);
    if (prepared != Head::Open) return prepared;
    return openDecoder() ? Head::Open : Head::NotReadable;
}

WavImage::Head WavImage::readFacts(const void* data, size_t have, uint64_t size, Facts& facts)
{
    const Head prepared = prepareHead(data, have, size);
    if (prepared != Head::Open) return prepared;
    // The decoder is opened only when the header alone does not give the facts. They are copied
    // out before close(), which resets the fields they come from.
    if (!plainPcmFacts(facts)) {
        if (!openDecoder()) return Head::NotReadable;
        facts = {channels_, rate_, frames_, encoding_};
    }
    close();
    return Head::Open;
}

bool WavImage::openDecoder()
{
    const Sndfile* sf = LoadSndfile();
    // A headerSize of 0 marks a view that is not prepared, or has been closed.
    if (view_.headerSize == 0 || sf == nullptr) return false;
    SF_INFO info{};
    // The decoder keeps the address of view_ and reads through it until it is closed, so the image
    // object must stay where it is.
    file_ = sf->open_virtual(&viewIo, SFM_READ, &info, &view_);
    if (file_ == nullptr) return false;
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if ((container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) || info.channels <= 0 ||
        info.samplerate <= 0) {
        // This drops the prepared view as well, so another try has to start from prepare().
        close();
        return false;
    }
    channels_ = info.channels;
    rate_ = info.samplerate;
    frames_ = info.frames;
    encoding_ = encodingName(info.format & SF_FORMAT_SUBMASK);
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

void WavImage::revoke()
{
    std::lock_guard<std::mutex> guard(view_.soundLock);
    // Only the pointer goes. The sizes stay, so the decoder still sees a file of the same length,
    // and the header is the view's own copy.
    view_.sound = nullptr;
}

void WavImage::close()
{
    // The decoder goes first, while the view it points to is still whole. A non-null file_ means
    // the library loaded, so the result needs no check.
    if (file_ != nullptr) LoadSndfile()->close(file_);
    file_ = nullptr;
    revoke();
    view_.headerSize = 0;
    view_.soundSize = 0;
    view_.soundHave = 0;
    view_.padSize = 0;
    view_.pos = 0;
    channels_ = 0;
    rate_ = 0;
    frames_ = 0;
    encoding_ = "";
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
    // Zero or a negative count becomes 0, so an error cannot turn into a huge size_t.
    return got > 0 ? static_cast<size_t>(got) : 0;
}
