// What every command that writes files checks of an output before it writes,
// the options that name its outputs, and how a failed save is told.
#pragma once

#include <cstdint>
#include <set>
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

// The system's reason for err, at the part of a path where a walk stopped (as
// MakeFoldersFor gives it), with what a link refused there is.
std::string PathFailure(int err, const std::string& where);

// Makes the folders above path that are missing, walking the path as a save
// does (a link refused there is EACCES); false, with the part that failed (the
// folder that could not be made, the link refused) in failed and errno set.
bool MakeFoldersFor(const std::string& path, std::string& failed);

// The most the load of a file's sound takes: a block of the file's size.
uint64_t SoundBlockFor(const std::string& path);

// The folders a batch gives names in, each synced once after the batch rather
// than after every save: those its outputs are named in, those it makes above
// them, and the folder each of those is made in.  Made before the workers start,
// so that each of them saves without the folder sync; every output is noted
// before then, while the folders still to be made are missing.
class FolderSync {
public:
    FolderSync();
    ~FolderSync();
    FolderSync(const FolderSync&) = delete;
    FolderSync& operator=(const FolderSync&) = delete;
    // The folder output will be named in, and the missing ones above it.
    void note(const std::string& output);
    // Syncs each folder noted, deepest first, reporting any that fails; the
    // number that did.
    size_t finish();

private:
    std::set<std::string> folders_;       // outputs are named in
    std::set<std::string> missing_;       // when noted: the run makes them
    std::set<std::string> refusedLinks_;  // links refused on their way when noted
    bool finished_ = false;
};
