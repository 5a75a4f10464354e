// Manifests for make --from: one puzzle a row, as CSV (RFC 4180, a header row
// naming the columns) or JSON Lines (an object a line), told apart by content.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/conversionoptions.h"

struct ManifestRow {
    size_t line = 0;  // where the row starts in the file, from 1
    std::string title;
    std::string quote;
    std::string wav;
    std::string output;   // empty when the row names none
    ClipTexts clip;       // start, length, end, fade_in and fade_out, where given
    std::string problem;  // what is wrong with the row; empty when nothing
};

// Reads the rows of a manifest's text, UTF-8.  A row that cannot be read is
// kept with its problem; CSV that cannot be read further ends the rows with one.
// False, with problem set, when the manifest as a whole is unusable (a header
// without the columns), with line where that is.
bool ReadManifest(const std::string& text, std::vector<ManifestRow>& rows, std::string& problem,
                  size_t& line);

// Whether name is a path inside a folder that a row may write: relative, with
// no empty, ".", ".." or hidden component.
bool IsNameInside(const std::string& name);
