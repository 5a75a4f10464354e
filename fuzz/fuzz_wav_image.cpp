// The layer's reader behind sndPlaySound on arbitrary bytes: the image is opened
// and decoded to the end in the pieces playback asks for.  The bytes sit in a
// locked global block of exactly their size, as a held sound does, so a read
// past the image is a read past the block.
#include <cstring>

#include "headless.h"
#include "support/decode_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Headless();
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
    if (block == 0) return 0;
    void* image = GlobalLock(block);
    if (size > 0) std::memcpy(image, data, size);

    const long long frames = DecodeWholeImage(image, size);
    FUZZ_CHECK(frames >= -1);
    // Decoding never writes into the image it reads.
    FUZZ_CHECK(size == 0 || std::memcmp(image, data, size) == 0);

    GlobalUnlock(block);
    GlobalFree(block);
    return 0;
}
