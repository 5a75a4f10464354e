// Playing a WAV image held in memory (MMSYSTEM): libsndfile decodes it in place,
// SDL2 plays it.
//
// Implemented:
//  [x] sndPlaySound(image, SND_MEMORY | SND_ASYNC) and sndPlaySound(NULL, 0)
//  [x] every encoding libsndfile reads in a RIFF/WAVE image, at 1000 to
//      384000 Hz and up to 8 channels
// Left out:
//  [ ] playing by file or system-sound name, synchronous and looping play:
//      the program only plays from memory in the background.
#pragma once

#include "platform/windows.h"

constexpr UINT SND_ASYNC = 0x0001;
constexpr UINT SND_MEMORY = 0x0004;

// With SND_MEMORY | SND_ASYNC: stops what plays, then plays the WAV image at
// lpszSound in the background, reading it in place; TRUE if it started.  With a
// null image: stops, and once it returns nothing reads the old image any more.
// No audio device, an image that cannot be decoded, or a decoder that has not
// opened within a second and a half: FALSE, silently.  Once a sound has played to
// its end the device is closed, so the audio system rests.
BOOL sndPlaySound(LPCSTR lpszSound, UINT fuSound);
