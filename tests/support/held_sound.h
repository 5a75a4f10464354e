// The one sound the program holds (hSoundBuffer, lpSoundBuffer, dwSoundSize), as
// the tests set it and look at it.
#pragma once

#include "support/files.h"

// A copy of the bytes held; empty when nothing is.
Bytes Held();

// True when no block is held at all: no handle, no pointer, no size.
bool NothingHeld();
void ExpectNothingHeld();

// Makes a copy of sound the one sound held, in a block of its own, as a load
// leaves it; an empty sound leaves nothing held.
void UseSound(const Bytes& sound);
