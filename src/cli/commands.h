// The companion's commands.  Each returns the process's exit status: 0 when
// every file succeeded, 1 when some failed.
#pragma once

#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/conversion.h"
#include "cli/inputs.h"

struct InfoOptions {
    bool json = false;
    std::vector<std::string> files;
};
int RunInfo(const InfoOptions& options);

struct ExtractOptions {
    std::string dir = ".";
    std::string name = "{stem}.wav";
    bool text = false;
    bool force = false;
    int jobs = 0;  // 0: one per processor
    InputOptions inputs;
    std::vector<std::string> args;
};
int RunExtract(const ExtractOptions& options);

// Checks a --name template: only {stem} and {title} may stand in braces.  Empty,
// or what is wrong with it.
std::string CheckNameTemplate(const std::string& name);
// The output name from a --name template: {stem} and {title} filled in (no
// title: an empty one).
std::string Expand(const std::string& name, const std::string& stem, const std::string* title);
// A name inside the folder dir ("." leaves it as it is).
std::string InDir(const std::string& dir, const std::string& name);

struct MakeOptions {
    std::string title;
    std::string quote;
    std::string quoteFile;  // read instead of quote when set ("-": standard input)
    std::string wav;
    std::string out;
    bool force = false;
};
int RunMake(const MakeOptions& options);

int RunPlay(const std::string& file);

struct ConvertOptions {
    std::string dir = ".";
    std::string name = "{stem}.wav";
    ConvertSettings settings;
    bool force = false;
    int jobs = 0;  // 0: one per processor
    InputOptions inputs;
    std::vector<std::string> args;
};
int RunConvert(const ConvertOptions& options);

// One recording converted into the WAV file output, refused if output exists
// (without force) or is the input itself.
Outcome ConvertOne(const std::string& input, const std::string& output, const ConvertSettings& settings,
                   bool force);

// The line that tells a file's loudness and true peak before and after.
std::string LoudnessLine(const std::string& path, const LoudnessFigures& figures);
