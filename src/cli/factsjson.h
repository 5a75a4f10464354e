// info --json's line for one file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"

// The facts as info --json prints them: one JSON object and its line feed,
// written into room, which is grown as the line needs and kept for the next.
// With loudness (info --loudness), its three keys too.
std::string_view FactsAsJsonLine(const std::string& path, const FileFacts& facts, std::vector<char>& room,
                                 const SoundLoudness* loudness = nullptr);
