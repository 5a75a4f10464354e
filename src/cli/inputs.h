// The files a batch works on: paths as given, the puzzles in folders, and paths
// read from a list.
#pragma once

#include <string>
#include <vector>

struct InputOptions {
    bool recursive = false;
    std::string filesFrom;  // a list file, "-" for standard input, or empty
    bool nulSeparated = false;
    bool recordings = false;  // a folder gives the recordings in it, not its puzzles
};

// Appends the files named by args and the list to paths, in order: a file as it
// is, a folder as its *.pzl files (or its recordings: *.wav, *.flac, *.mp3 and
// the other names of what libsndfile reads; any case, sorted by name; its
// subfolders too when recursive).  Reports what cannot be read and counts it in failed.
void CollectInputs(const std::vector<std::string>& args, const InputOptions& options,
                   std::vector<std::string>& paths, size_t& failed);

// Appends all of the file at path ("-": standard input) to text; false, with
// errno set, if it cannot be opened or read.
bool ReadFileOrInput(const std::string& path, std::string& text);

// Why path cannot be opened for reading, in the system's words; empty when it
// can.  For the loaders, whose boxes call a file they cannot open no puzzle.
std::string WhyUnreadable(const std::string& path);

// name in the folder dir, with one slash between them.
std::string JoinPath(const std::string& dir, const std::string& name);

// The name of path without its folder and its last extension.
std::string StemOf(const std::string& path);
