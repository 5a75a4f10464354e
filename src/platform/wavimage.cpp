// The decoder reads the image through these callbacks, so every read and seek it
// makes is checked against the image's bounds here; nothing is copied up front.
#include "wavimage.h"

#include <sndfile.h>

#include <cstring>
#include <vector>

namespace {

using Cursor = WavImage::Cursor;

sf_count_t ImageLength(void* user) { return static_cast<Cursor*>(user)->size; }

sf_count_t ImageSeek(sf_count_t offset, int whence, void* user)
{
    auto* c = static_cast<Cursor*>(user);
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = c->pos; break;
    case SEEK_END: base = c->size; break;
    default: return -1;
    }
    sf_count_t to = 0;
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return -1;
    // Past the end is allowed, as with a file: reads there simply find nothing.
    c->pos = to;
    return to;
}

sf_count_t ImageRead(void* out, sf_count_t count, void* user)
{
    auto* c = static_cast<Cursor*>(user);
    if (count <= 0 || c->pos >= c->size) return 0;
    const sf_count_t n = count < c->size - c->pos ? count : c->size - c->pos;
    std::memcpy(out, c->data + c->pos, static_cast<size_t>(n));
    c->pos += n;
    return n;
}

sf_count_t ImageWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ImageTell(void* user) { return static_cast<Cursor*>(user)->pos; }

SF_VIRTUAL_IO imageIo = {ImageLength, ImageSeek, ImageRead, ImageWrite, ImageTell};

bool LooksLikeWave(const unsigned char* p, size_t size)
{
    // Checked before the decoder sees the bytes, so it never tries its other
    // container formats on them.
    return size >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0;
}

}  // namespace

bool WavImage::open(const void* data, size_t size)
{
    close();
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || !LooksLikeWave(bytes, size) || size > static_cast<size_t>(INT64_MAX))
        return false;
    cursor_ = Cursor{bytes, static_cast<int64_t>(size), 0};
    SF_INFO info{};
    file_ = sf_open_virtual(&imageIo, SFM_READ, &info, &cursor_);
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
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
    cursor_ = Cursor{};
    channels_ = 0;
    rate_ = 0;
}

size_t WavImage::read(void* out, size_t frames)
{
    if (file_ == nullptr || frames == 0) return 0;
    const auto want = static_cast<sf_count_t>(frames);
    sf_count_t got = 0;
    switch (type_) {
    case SampleType::Int16: got = sf_readf_short(file_, static_cast<short*>(out), want); break;
    case SampleType::Int32: got = sf_readf_int(file_, static_cast<int*>(out), want); break;
    case SampleType::Float32: got = sf_readf_float(file_, static_cast<float*>(out), want); break;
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
