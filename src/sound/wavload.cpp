// Loading a WAV file whole into the sound buffer, with the sample-rate check.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <sstream>

#include "platform/fileio.h"
#include "platform/littleendian.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

const LONG acceptedRates[] = {11025, 22050, 44100};

const char szNoFormatTagText[] = "Error reading waveformat tag in GetSamplesPerSec()";

// The first "fmt " lying whole in the n bytes at p, or null.  Sixteen places are
// tried at once, with the same few instructions whatever the bytes are: memmem
// and memchr take up to twenty times longer on some sounds (memmem on the 0x80
// bytes of 8-bit silence, memchr on bytes full of 'f'), and the whole of a large
// image may have to be looked through.
const unsigned char* FindFormatTag(const unsigned char* p, size_t n)
{
    typedef unsigned char Block __attribute__((vector_size(16)));
    size_t at = 0;
    for (; at + 16 + 3 <= n; at += 16) {
        Block f, m, t, space;
        std::memcpy(&f, p + at, 16);
        std::memcpy(&m, p + at + 1, 16);
        std::memcpy(&t, p + at + 2, 16);
        std::memcpy(&space, p + at + 3, 16);
        const Block hits = reinterpret_cast<Block>((f == 'f') & (m == 'm') & (t == 't') & (space == ' '));
        uint64_t halves[2];
        std::memcpy(halves, &hits, sizeof halves);
        if ((halves[0] | halves[1]) != 0) break;
    }
    for (; at + 4 <= n; ++at)
        if (std::memcmp(p + at, "fmt ", 4) == 0) return p + at;
    return nullptr;
}

}  // namespace

bool IsAcceptedRate(LONG rate)
{
    for (LONG accepted : acceptedRates)
        if (rate == accepted) return true;
    return false;
}

namespace {

// The rate box for a held sound Load WAV does not keep, which it then lets go.
void CheckHeldRate()
{
    const LONG rate = GetSamplesPerSec();
    if (IsAcceptedRate(rate)) return;

    DeleteSoundBuffer();
    std::ostringstream message;
    message
        << "This WAV file does not have a standard WAV sampling rate of 11025Hz, 22050Hz or 44100Hz!"
        << "\n\n"
        << "This WAV file has a sampling rate of " << rate
        << "Hz and must be converted to one of the three standard sampling rates before it can be loaded.";
    MessageBox(0, message.str().c_str(), nullptr, MB_OK);
}

// Reads a file of measured bytes into a new block, opened by open() once the
// block is there; close_after: the descriptor is the load's own.
template <class Open>
bool ReadMeasured(int64_t measured, Open open, bool close_after)
{
    if (measured > static_cast<int64_t>(UINT32_MAX)) {
        MessageBox(0, szTooLargeText, nullptr, MB_OK);
        return false;
    }
    const DWORD capacity = measured < 0 ? 0 : static_cast<DWORD>(measured);
    if (capacity == 0) return true;

    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, capacity);
    if (block == 0) {
        MessageBox(0, szNoMemoryText, nullptr, MB_OK);
        return false;
    }
    char* bytes = static_cast<char*>(GlobalLock(block));
    // Never more than the block holds, whatever the file does after it was
    // measured; the size is what actually came in.
    DWORD offset = 0;
    const int fd = open();
    if (fd >= 0) {
        while (offset < capacity) {
            const DWORD want = capacity - offset < BLOCK_SIZE ? capacity - offset : BLOCK_SIZE;
            const long got = ReadSome(fd, bytes + offset, static_cast<long>(want));
            if (got <= 0) break;
            offset += static_cast<DWORD>(got);
        }
        if (close_after) close(fd);
    }
    HoldSound(block, bytes, capacity, offset);
    return true;
}

}  // namespace

void LoadWavFile()
{
    DeleteSoundBuffer();
    if (ReadMeasured(
            MeasureFile(szFileName), [] { return OpenForReading(szFileName); }, true))
        CheckHeldRate();
}

void LoadWavFrom(int fd, int64_t measured)
{
    DeleteSoundBuffer();
    if (ReadMeasured(
            measured, [fd] { return fd; }, false))
        CheckHeldRate();
}

RateFound FindSamplesPerSec(const char* bytes, size_t size)
{
    // The first "fmt " anywhere in the image wins; a tag whose rate field would
    // run past the end of the image counts as missing, so the tag must lie whole
    // in all but the last 12 bytes.
    const unsigned char* tag =
        size >= 16 ? FindFormatTag(reinterpret_cast<const unsigned char*>(bytes), size - 12) : nullptr;
    if (tag == nullptr) return {false, 0, szNoFormatTagText};
    return {true, static_cast<LONG>(ReadLe32(tag + 12)), nullptr};
}

LONG GetSamplesPerSec()
{
    const RateFound found = FindSamplesPerSec(lpSoundBuffer, dwSoundSize);
    if (!found.found) MessageBox(hWndMain, found.problem, nullptr, MB_OK);
    return found.rate;
}
