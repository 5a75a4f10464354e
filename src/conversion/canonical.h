// The canonical WAV file convert writes: its header's size, and the most
// sound the header's sizes can count.
#pragma once

#include <cstddef>
#include <cstdint>

// RIFF, a 16-byte "fmt " of 16-bit PCM, "data".
constexpr size_t WAV_HEADER = 44;
// Room in the RIFF size field once the header is counted.
constexpr uint64_t MAX_DATA = UINT32_MAX - (WAV_HEADER - 8);
