// Playing a WAV image held in memory.
#pragma once

#include "windows.h"

constexpr UINT SND_SYNC = 0x0000;
constexpr UINT SND_ASYNC = 0x0001;
constexpr UINT SND_NODEFAULT = 0x0002;
constexpr UINT SND_MEMORY = 0x0004;

// With SND_MEMORY | SND_ASYNC: stops what plays, then plays the WAV image at
// lpszSound in the background, reading it in place; TRUE if it started.  With a
// null image: stops, and once it returns nothing reads the old image any more.
// No audio device, or an image that cannot be decoded: FALSE, silently.
BOOL sndPlaySound(LPCSTR lpszSound, UINT fuSound);
