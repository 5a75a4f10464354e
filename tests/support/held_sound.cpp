/*
 * Works directly on the program's three sound globals, which have to change together: handle,
 * locked pointer and size.
 */
#include "support/held_sound.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sound/sound.h"
#include "state/state.h"

Bytes Held() { return lpSoundBuffer ? Bytes(lpSoundBuffer, lpSoundBuffer + dwSoundSize) : Bytes(); }

::testing::AssertionResult NothingHeld()
{
    if (hSoundBuffer == 0 && lpSoundBuffer == nullptr && dwSoundSize == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "held: handle " << hSoundBuffer << ", " << (lpSoundBuffer ? "a pointer" : "no pointer") << ", "
           << dwSoundSize << " bytes";
}

void UseSound(const Bytes& sound)
{
    // Comes first because the lines below overwrite the globals that refer to the old block.
    DeleteSoundBuffer();
    if (sound.empty()) return;
    hSoundBuffer = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(sound.size()));
    // On failure this returns from UseSound only; the calling test goes on.
    ASSERT_NE(hSoundBuffer, 0);
    lpSoundBuffer = static_cast<char*>(GlobalLock(hSoundBuffer));
    std::memcpy(lpSoundBuffer, sound.data(), sound.size());
    dwSoundSize = static_cast<DWORD>(sound.size());
}
