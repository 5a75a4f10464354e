// LoadWavFile and GetSamplesPerSec on arbitrary file bytes.  Besides the
// sanitizers, the outcome is checked against what the bytes call for: the first
// "fmt " whose rate field fits decides, an accepted image is held byte for byte,
// anything else leaves no sound and the boxes that say why.
#include <cstring>
#include <string>

#include "headless.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

const char kTagError[] = "Error reading waveformat tag in GetSamplesPerSec()";

std::string RateMessage(long rate)
{
    return "This WAV file does not have a standard WAV sampling rate of 11025Hz, 22050Hz or 44100Hz!\n\n"
           "This WAV file has a sampling rate of " +
           std::to_string(rate) +
           "Hz and must be converted to one of the three standard sampling rates before it can be loaded.";
}

// The rate the first tag gives, or false when no tag's rate field fits.
bool FindRate(const uint8_t* data, size_t size, int32_t& rate)
{
    for (size_t i = 0; i + 16 <= size; ++i) {
        if (std::memcmp(data + i, "fmt ", 4) == 0) {
            uint32_t r = 0;
            for (int k = 3; k >= 0; --k) r = r << 8 | data[i + 12 + k];
            rate = static_cast<int32_t>(r);
            return true;
        }
    }
    return false;
}

void ExpectNothingHeld()
{
    FUZZ_CHECK(hSoundBuffer == 0);
    FUZZ_CHECK(lpSoundBuffer == nullptr);
    FUZZ_CHECK(dwSoundSize == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBackend& ui = Headless();
    hWndMain = 0x4242;
    WriteScratch(data, size);
    std::strcpy(szFileName, ScratchFile().c_str());
    ui.boxes.clear();

    LoadWavFile();

    int32_t rate = 0;
    const bool tagged = FindRate(data, size, rate);
    if (tagged && (rate == 11025 || rate == 22050 || rate == 44100)) {
        FUZZ_CHECK(ui.boxes.empty());
        FUZZ_CHECK(hSoundBuffer != 0);
        FUZZ_CHECK(dwSoundSize == size);
        FUZZ_CHECK(GlobalSize(hSoundBuffer) == size);
        FUZZ_CHECK(lpSoundBuffer != nullptr && std::memcmp(lpSoundBuffer, data, size) == 0);
        FUZZ_CHECK(GetSamplesPerSec() == rate);
        FUZZ_CHECK(ui.boxes.empty());
    } else {
        ExpectNothingHeld();
        const size_t expected = tagged ? 1 : 2;
        FUZZ_CHECK(ui.boxes.size() == expected);
        if (!tagged) {
            FUZZ_CHECK(ui.boxes[0].text == kTagError && ui.boxes[0].owner == hWndMain);
        }
        FUZZ_CHECK(ui.boxes.back().text == RateMessage(rate));
        FUZZ_CHECK(ui.boxes.back().owner == 0);
        for (const Box& box : ui.boxes) FUZZ_CHECK(!box.hasCaption);
    }

    DeleteSoundBuffer();
    ExpectNothingHeld();
    return 0;
}
