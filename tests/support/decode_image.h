// Decoding a whole WAV image through the layer's reader, as playback would.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// Opens size bytes at data and decodes them to the end in pieces, as playback
// would; returns the frames decoded, or -1 if the image does not open.
long long DecodeWholeImage(const void* data, size_t size);

// The same, keeping what was decoded: the samples as the layer hands them to the
// device (16-bit, 32-bit or float, native order); nothing if the image does not open.
std::optional<std::vector<unsigned char>> DecodeImage(const void* data, size_t size);
