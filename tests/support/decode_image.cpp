/*
 * Both entry points run one loop over a reader opened on bytes in memory and differ only in the
 * sink they hand it: one adds up frame counts, the other appends the bytes themselves.
 */
#include "support/decode_image.h"

#include "platform/core/wavimage.h"

namespace {

// Pieces the size playback asks for at 44100 Hz, so the decoder sees calls like it.
constexpr size_t PIECE = 1024;

template <class Sink>
bool Decode(const void* data, size_t size, Sink&& sink)
{
    WavImage image;
    if (!image.open(data, size)) return false;
    const size_t frameBytes = static_cast<size_t>(image.channels()) * image.bytesPerSample();
    // read counts in frames but the buffer is sized in bytes: for 16-bit stereo a frame is 2 * 2 =
    // 4 bytes, so 1024 frames need 4096.
    std::vector<unsigned char> buffer(PIECE * frameBytes);
    while (const size_t got = image.read(buffer.data(), PIECE)) sink(buffer.data(), got, frameBytes);
    return true;
}

}  // namespace

long long DecodeWholeImage(const void* data, size_t size)
{
    long long total = 0;
    const bool opened = Decode(data, size, [&](const unsigned char*, size_t frames, size_t) {
        total += static_cast<long long>(frames);
    });
    // An image that opens but yields no frames gives 0, distinct from -1.
    return opened ? total : -1;
}

std::optional<std::vector<unsigned char>> DecodeImage(const void* data, size_t size)
{
    std::vector<unsigned char> out;
    const bool opened = Decode(data, size, [&](const unsigned char* p, size_t frames, size_t frameBytes) {
        out.insert(out.end(), p, p + frames * frameBytes);
    });
    if (!opened) return std::nullopt;
    return out;
}
