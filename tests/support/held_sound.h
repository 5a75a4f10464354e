// The one sound the program holds (hSoundBuffer, lpSoundBuffer, dwSoundSize), as
// the tests set it and look at it.
#pragma once

#include <gtest/gtest.h>

#include "support/files.h"

// A copy of the bytes held; empty when nothing is.
Bytes Held();

// Success when no block is held at all: no handle, no pointer, no size; else
// what is held.
::testing::AssertionResult NothingHeld();

// Makes a copy of sound the one sound held, in a block of its own, as a load
// leaves it; an empty sound leaves nothing held.
void UseSound(const Bytes& sound);
