// convert's work on one file, which make --convert shares.
#pragma once

#include <string>

#include "cli/batch.h"
#include "conversion/conversion.h"

namespace CLI {
class App;
}

// --rate, --mono and --loudness as convert and make --convert take them.
struct ConversionOptions {
    std::string rate = "auto";
    bool mono = false;
    double loudness = 0;
};
// Adds the three to command, each help text after lead ("", or what they go with).
void AddConversionOptions(CLI::App& command, ConversionOptions& options, const char* lead);
// The settings they give once parsed: a loudness only where --loudness was given.
ConvertSettings SettingsFrom(const CLI::App& command, const ConversionOptions& options);

// One recording converted into the WAV file output, refused if output exists
// (without force) or is the input itself.  A successful outcome's message is
// the loudness line, with a loudness to reach.
Outcome ConvertOne(const std::string& input, const std::string& output, const ConvertSettings& settings,
                   bool force);

// The line that tells a file's loudness and true peak before and after.
std::string LoudnessLine(const std::string& path, const LoudnessFigures& figures);
