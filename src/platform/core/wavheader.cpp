// The header a WAV image's decoder is shown: the image's chunks found, checked
// and rebuilt, since the decoder's parsers spin without end on layouts it
// mis-reads (sizes that wrap in LIST and INFO, a fact chunk shorter than its
// count, a fmt chunk shorter than its tag's fields); and plain PCM's facts, read
// from that header without the decoder.
#include "platform/core/wavimage.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "platform/littleendian.h"

namespace {

using View = WavImage::View;
using Head = WavImage::Head;

struct Chunk {
    const unsigned char* body = nullptr;
    uint32_t size = 0;
    uint64_t have = 0;  // of size, the bytes at body
};

using Head = WavImage::Head;

// Finds the first "fmt ", "fact" and "data" chunks of a RIFF/WAVE image of size
// bytes, the first `have` of them at p.  A data chunk that claims more than the
// image holds keeps what is there; only its start need lie within `have`.
Head FindChunks(const unsigned char* p, size_t have, uint64_t size, Chunk& fmt, Chunk& fact, Chunk& data)
{
    if (have < 12) return size > have ? Head::NeedMore : Head::NotReadable;
    if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return Head::NotReadable;
    uint64_t at = 12;
    while (size - at >= 8 && !(fmt.body && data.body)) {
        if (at + 8 > have) return Head::NeedMore;
        const unsigned char* id = p + at;
        const uint64_t left = size - at - 8;
        const uint32_t claimed = ReadLe32(p + at + 4);
        const uint32_t kept = claimed <= left ? claimed : static_cast<uint32_t>(left);
        const uint64_t here = have - at - 8;
        if (std::memcmp(id, "data", 4) == 0 && !data.body) {
            data = {p + at + 8, kept, kept < here ? kept : here};
        } else if (claimed > left) {
            break;  // nothing can follow a chunk that runs off the end
        } else if (std::memcmp(id, "fmt ", 4) == 0 && !fmt.body) {
            if (claimed > here) return Head::NeedMore;
            fmt = {p + at + 8, claimed, claimed};
        } else if (std::memcmp(id, "fact", 4) == 0 && !fact.body) {
            if (claimed > here) return Head::NeedMore;
            fact = {p + at + 8, claimed, claimed};
        }
        if (claimed > left) break;
        at += 8 + static_cast<uint64_t>(claimed) + (claimed & 1);
        if (at > size) break;
    }
    return fmt.body != nullptr && data.body != nullptr ? Head::Open : Head::NotReadable;
}

// The format tags the decoder has a reader for in a WAV container.
enum : uint16_t {
    kPcm = 0x0001,
    kMsAdpcm = 0x0002,
    kFloat = 0x0003,
    kALaw = 0x0006,
    kMuLaw = 0x0007,
    kImaAdpcm = 0x0011,
    kGsm610 = 0x0031,
    kNmsAdpcm = 0x0038,
    kG721 = 0x0040,
    kMpegLayer3 = 0x0055,
    kExtensible = 0xFFFE,
};

constexpr uint16_t kMaxMsAdpcmCoefficients = 7;  // the decoder keeps no more

// The plain PCM whose facts are read without the decoder lies within these; the
// decoder itself takes more channels, but has nothing to correct below them.
constexpr uint16_t kPlainMaxChannels = 256;
constexpr uint32_t kPlainMaxRate = 1000000;

// Copies the fmt chunk's body to out at the size its format tag defines, with its
// extension size field made to agree; returns that size, or 0 for a tag the decoder
// cannot read or a chunk too short for its tag.  The decoder reads each tag's
// fields whatever the chunk's size says, so a short chunk would have it read on
// into the next chunk, and a long one leaves bytes it may take for a chunk header.
uint32_t NormaliseFormat(const Chunk& fmt, unsigned char* out)
{
    if (fmt.size < 16) return 0;
    const uint16_t tag = ReadLe16(fmt.body);
    uint32_t size = 0;
    switch (tag) {
    case kPcm:
    case kFloat:
    case kALaw:
    case kMuLaw:
    case kNmsAdpcm: size = 16; break;
    case kImaAdpcm:
    case kGsm610: size = 20; break;
    case kG721: size = fmt.size >= 20 ? 20 : 16; break;  // its extension is optional
    case kMpegLayer3: size = 30; break;
    case kExtensible: size = 40; break;
    case kMsAdpcm:
        if (fmt.size < 22) return 0;
        size = 22 + 4u * std::min<uint32_t>(ReadLe16(fmt.body + 20), kMaxMsAdpcmCoefficients);
        break;
    default: return 0;
    }
    if (fmt.size < size) return 0;
    std::memcpy(out, fmt.body, size);
    if (size > 16) WriteLe16(out + 16, static_cast<uint16_t>(size - 18));
    if (tag == kMsAdpcm) WriteLe16(out + 20, static_cast<uint16_t>((size - 22) / 4));
    return size;
}

unsigned char* PutChunkHeader(unsigned char* p, const char* id, uint32_t size)
{
    std::memcpy(p, id, 4);
    WriteLe32(p + 4, size);
    return p + 8;
}

// Builds v's header from the image's chunks; false if the format is not one to show.
bool BuildView(View& v, const Chunk& fmt, const Chunk& fact, const Chunk& data)
{
    unsigned char* p = v.header;
    std::memcpy(p, "RIFF\0\0\0\0WAVE", 12);
    p += 12;
    const uint32_t fmtSize = NormaliseFormat(fmt, p + 8);
    if (fmtSize == 0) return false;
    p = PutChunkHeader(p, "fmt ", fmtSize) + fmtSize;
    // A fact chunk holds one count of frames; any other length misleads the parser.
    if (fact.body != nullptr && fact.size >= 4) {
        p = PutChunkHeader(p, "fact", 4);
        std::memcpy(p, fact.body, 4);
        p += 4;
    }
    p = PutChunkHeader(p, "data", data.size);
    v.headerSize = p - v.header;
    v.sound = data.body;
    v.soundSize = data.size;
    v.soundHave = static_cast<int64_t>(data.have);
    // An odd-sized sound is followed by its pad byte, as in a file: the decoder
    // counts it in, and a sound ends as it would when read from the file.
    v.padSize = data.size & 1;
    v.pos = 0;
    // The header is no longer than the image's own, so the total fits the RIFF size.
    WriteLe32(v.header + 4, static_cast<uint32_t>(v.headerSize + v.soundSize + v.padSize - 8));
    return true;
}

}  // namespace

WavImage::Head WavImage::prepareHead(const void* data, size_t have, uint64_t size)
{
    close();
    if (have > size) have = static_cast<size_t>(size);
    // Nothing in hand yet (an empty buffer may have no address) is not a refusal.
    if (have == 0) return size == 0 ? Head::NotReadable : Head::NeedMore;
    if (data == nullptr) return Head::NotReadable;
    Chunk fmt, fact, body;
    const Head found = FindChunks(static_cast<const unsigned char*>(data), have, size, fmt, fact, body);
    if (found != Head::Open) return found;
    return BuildView(view_, fmt, fact, body) ? Head::Open : Head::NotReadable;
}

// The facts of a prepared image the decoder reads as plain integer PCM, taken from
// the header the decoder would be shown; false for anything less plain (a field
// it would correct or refuse, a fact chunk), which is left to the decoder.
bool WavImage::plainPcmFacts(Facts& facts) const
{
    if (view_.headerSize != 44) return false;  // "fmt " of 16 bytes, no "fact"
    const unsigned char* fmt = view_.header + 20;
    const uint16_t tag = ReadLe16(fmt);
    const uint16_t channels = ReadLe16(fmt + 2);
    const uint32_t rate = ReadLe32(fmt + 4);
    const uint16_t blockAlign = ReadLe16(fmt + 12);
    const uint16_t bits = ReadLe16(fmt + 14);
    if (tag != kPcm || channels == 0 || channels > kPlainMaxChannels || rate == 0 || rate > kPlainMaxRate)
        return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // The byte rate is not checked: the decoder ignores it too.
    if (blockAlign != channels * (bits / 8)) return false;
    facts.channels = channels;
    facts.sampleRate = static_cast<int>(rate);
    facts.frames = view_.soundSize / blockAlign;
    facts.encoding = encodingName(bits == 8    ? SF_FORMAT_PCM_U8
                                  : bits == 16 ? SF_FORMAT_PCM_16
                                  : bits == 24 ? SF_FORMAT_PCM_24
                                               : SF_FORMAT_PCM_32);
    return true;
}
