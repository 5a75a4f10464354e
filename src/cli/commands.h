// The companion's four commands.  Each returns the process's exit status: 0 when
// every file succeeded, 1 when some failed.
#pragma once

#include <string>
#include <vector>

#include "cli/inputs.h"

struct InfoOptions {
    bool json = false;
    InputOptions inputs;
};
int RunInfo(const InfoOptions& options);

struct ExtractOptions {
    std::string dir = ".";
    std::string name = "{stem}.wav";
    bool text = false;
    bool force = false;
    int jobs = 0;  // 0: one per processor
    InputOptions inputs;
};
int RunExtract(const ExtractOptions& options);

struct MakeOptions {
    std::string title;
    std::string quote;
    std::string quoteFile;  // read instead of quote when set ("-": standard input)
    std::string wav;
    std::string out;
    bool force = false;
};
int RunMake(const MakeOptions& options);

struct PlayOptions {
    double pause = 0;  // seconds between two sounds
    InputOptions inputs;
};
int RunPlay(const PlayOptions& options);
