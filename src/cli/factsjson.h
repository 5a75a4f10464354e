// info --json's line for one file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"

// The facts as info --json prints them: one JSON object and its line feed,
// written into room from at on, which is grown as the line needs and kept for
// the next; where the line ends.  With loudness (info --loudness), its three
// keys too.
size_t FactsAsJsonLine(const std::string& path, const FileFacts& facts, std::vector<char>& room, size_t at,
                       const SoundLoudness* loudness = nullptr);
