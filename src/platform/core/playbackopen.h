// A sound readied for playback: the WAV image in place, its decoder opened on a
// thread of its own.  Internal to the layer: sndPlaySound's.
#pragma once

#include <cstdint>

#include "platform/core/wavimage.h"

struct Playback {
    WavImage image;
    bool ended = false;   // touched by the callback only
    uint64_t frames = 0;  // handed to the device so far, likewise
};

// The playback of the WAV image at image with its decoder open, or null: none
// could be had, or the decoder took too long.  The image is read as far as its
// locked block goes, or else as far as its RIFF header says.
Playback* OpenPlayback(const void* image);
