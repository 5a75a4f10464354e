// What every command that writes files checks of an output before it writes,
// the options that name its outputs, and how a failed save is told.
#pragma once

#include <string>

namespace CLI {
class App;
}

// -o DIR and --name TEMPLATE (default {stem}.wav), as extract and convert take them.
void AddOutputNameOptions(CLI::App& command, std::string& dir, std::string& name);
// -j N: files worked on at once (0, the default: one per processor).
void AddJobsOption(CLI::App& command, int& jobs);

// Why a save of an output failed with err: "already exists" when it was not to
// be replaced, else the system's reason and where a failed save kept the old
// content, if it did.
std::string SaveFailure(int err, bool force);

// Empty when the file at path may be written; else why not: it exists and force
// is off.
std::string RefuseOutput(const std::string& path, bool force);

// Whether path and other name the same existing file, by any of its names.
bool SameFile(const std::string& path, const std::string& other);

// Makes the folders above path that are missing; false, with the one that could
// not be made in failed and errno set.
bool MakeFoldersFor(const std::string& path, std::string& failed);
