// What conversion.cpp and writing.cpp share of Conversion's workings.
#pragma once

#include <cstddef>

// The canonical header's size: RIFF, a 16-byte "fmt ", "data".
constexpr size_t WAV_HEADER = 44;
