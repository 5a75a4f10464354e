// Loading a WAV file whole into the sound buffer, with the sample-rate check.
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "platform/core/fileio.h"
#include "state/state.h"
#include "sound/sound.h"

namespace {

const LONG acceptedRates[] = {11025, 22050, 44100};

bool IsAcceptedRate(LONG rate)
{
    for (LONG accepted : acceptedRates)
        if (rate == accepted) return true;
    return false;
}

}  // namespace

void LoadWavFile()
{
    DeleteSoundBuffer();

    const int64_t measured = MeasureFile(szFileName);
    if (measured > static_cast<int64_t>(UINT32_MAX)) {
        MessageBox(0, szTooLargeText, nullptr, MB_OK);
        return;
    }
    const DWORD capacity = measured < 0 ? 0 : static_cast<DWORD>(measured);

    if (capacity > 0) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, capacity);
        if (block == 0) {
            MessageBox(0, szNoMemoryText, nullptr, MB_OK);
            return;
        }
        char* bytes = static_cast<char*>(GlobalLock(block));
        // Never more than the block holds, whatever the file does after it was
        // measured; the size is what actually came in.
        DWORD offset = 0;
        const int fd = OpenForReading(szFileName);
        if (fd >= 0) {
            while (offset < capacity) {
                const DWORD want = capacity - offset < BLOCK_SIZE ? capacity - offset : BLOCK_SIZE;
                const long got = ReadSome(fd, bytes + offset, static_cast<long>(want));
                if (got <= 0) break;
                offset += static_cast<DWORD>(got);
            }
            close(fd);
        }
        HoldSound(block, bytes, capacity, offset);
    }

    const LONG rate = GetSamplesPerSec();
    if (IsAcceptedRate(rate)) return;

    DeleteSoundBuffer();
    std::ostringstream message;
    message << "This WAV file does not have a standard WAV sampling rate of 11025Hz, 22050Hz or 44100Hz!"
            << "\n\n"
            << "This WAV file has a sampling rate of " << rate
            << "Hz and must be converted to one of the three standard sampling rates before it can be loaded.";
    MessageBox(0, message.str().c_str(), nullptr, MB_OK);
}

LONG GetSamplesPerSec()
{
    // The first "fmt " anywhere in the image wins; a tag whose rate field would
    // run past the end of the image counts as missing, so only tags that start
    // 16 bytes or more before the end are looked for.
    const void* tag = dwSoundSize >= 16 ? memmem(lpSoundBuffer, dwSoundSize - 12, "fmt ", 4) : nullptr;
    if (tag != nullptr) {
        const unsigned char* p = static_cast<const unsigned char*>(tag);
        const DWORD rate = static_cast<DWORD>(p[12]) | static_cast<DWORD>(p[13]) << 8 |
                           static_cast<DWORD>(p[14]) << 16 | static_cast<DWORD>(p[15]) << 24;
        return static_cast<LONG>(rate);
    }
    MessageBox(hWndMain, "Error reading waveformat tag in GetSamplesPerSec()", nullptr, MB_OK);
    return 0;
}
