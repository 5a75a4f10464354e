// One puzzle made, as make makes it from its options and make --from from each
// row of a manifest.
#pragma once

#include <optional>
#include <string>

#include "cli/batch.h"
#include "conversion/conversion.h"

class CliBackend;

struct MakeJob {
    std::string title;  // as given: the locale's text, or UTF-8 with utf8
    std::string quote;  // with its line breaks
    std::string wav;
    std::string out;
    bool force = false;
    bool utf8 = false;
    std::optional<ConvertSettings> convert;  // the sound through convert first
    bool makeFolders = false;                // the folders above out made if missing
    // A row of a batch: its WAV opened once, and an output there refused by the
    // save's link rather than looked for first.  The outcome is the same.
    bool row = false;
};

// Makes job's puzzle; a successful outcome's message is convert's loudness line,
// if any.
Outcome MakeOne(const MakeJob& job, CliBackend& cli);

struct MakeFromOptions {
    std::string manifest;  // a path, "-": standard input
    std::string dir = ".";
    std::string name = "{stem}.pzl";  // for the rows that name no output
    int jobs = 0;                     // 0: one per processor
    bool force = false;
    bool quiet = false;
    std::optional<ConvertSettings> convert;
};

// make --from: a puzzle for each row of the manifest, into dir.  The exit status.
int RunMakeFrom(const MakeFromOptions& options, CliBackend& cli);
