// convert's work on one file, which make --convert shares.
#pragma once

#include <string>

#include "cli/batch.h"
#include "cli/conversionoptions.h"
#include "conversion/conversion.h"

// One recording converted into the WAV file output, refused if output exists
// (without force) or is the input itself.  A successful outcome's message is
// the loudness line, with a loudness to reach.
Outcome ConvertOne(const std::string& input, const std::string& output, const ConvertSettings& settings,
                   bool force);

// The line that tells a file's loudness and true peak before and after.
std::string LoudnessLine(const std::string& path, const LoudnessFigures& figures);
