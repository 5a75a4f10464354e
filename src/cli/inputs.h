// The files a command works on: paths as given, the files of folders, and paths
// read from a list, one reader for every command.  A batch's inputs are kept in
// an unnamed temporary file, so memory holds 8 bytes for each however long the
// list, and workers forked later read any of them by its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

struct InputOptions {
    bool recursive = false;
    std::string filesFrom;  // a list file, "-" for standard input, or empty
    bool nulSeparated = false;
    std::vector<std::string> args;
};

// Adds what every command that takes files takes: the files (as name, such as
// "PUZZLE"), -r, --files-from and -0, bound to inputs.
void AddInputOptions(CLI::App& command, InputOptions& inputs, const char* name, const char* what);
// Whether the line named any input: a command that takes files needs some.
bool HasInputs(const InputOptions& inputs);

// One input: its path, and for a file found in a folder, that file's folder
// relative to the argument or list entry it was found under (empty for a file
// given directly or at the top of its folder).
struct Input {
    std::string path;
    std::string dir;
};

// Which files of a folder a command takes, by name.
using NameFilter = bool (*)(const std::string& name);
bool IsPuzzleName(const std::string& name);       // *.pzl, any case
bool IsPuzzleOrWavName(const std::string& name);  // *.pzl and *.wav, any case
// What libsndfile reads, by its usual extensions: *.wav, *.flac, *.ogg, *.opus,
// *.mp3, *.aiff, *.caf, *.w64 and the like, any case.
bool IsRecordingName(const std::string& name);

class InputList {
public:
    InputList();
    ~InputList();
    InputList(const InputList&) = delete;
    InputList& operator=(const InputList&) = delete;

    // Adds the inputs named by the arguments and then the list, in order: a file
    // as it is, a folder as the files in it that wanted takes (sorted by name; its
    // subfolders too when recursive; linked folders are never entered).  What
    // cannot be read is reported and counted in failed; so is a list entry
    // longer than a path can be, after which no more of that list is read.
    void gather(const InputOptions& options, NameFilter wanted, size_t& failed);

    size_t size() const { return offsets_.size(); }
    // Input i, read back from the list (in any process forked after gather).
    Input at(size_t i) const;
    // Whether a folder or a list gave inputs: the user did not count them, so
    // even one is a batch.
    bool expanded() const { return expanded_; }

    // Reads the inputs in order, with few system calls: for one pass over all.
    class Reader {
    public:
        explicit Reader(const InputList& list) : list_(list) {}
        bool next(Input& input);

    private:
        const InputList& list_;
        size_t index_ = 0;
        uint64_t bufferAt_ = 0;
        std::string buffer_;
    };

private:
    void add(const std::string& path, const std::string& dir);
    void addArgument(const std::string& arg, NameFilter wanted, bool recursive, size_t& failed);
    void walk(const std::string& dir, size_t rootLength, NameFilter wanted, bool recursive, size_t& failed);
    void readList(const InputOptions& options, NameFilter wanted, size_t& failed);
    void flush() const;
    size_t readAt(uint64_t offset, char* to, size_t count) const;

    mutable int fd_ = -1;          // the spool; -1: memory_ holds it
    mutable std::string pending_;  // records not yet written to fd_
    mutable std::string memory_;
    uint64_t end_ = 0;               // the spool's size, pending included
    std::vector<uint64_t> offsets_;  // where each record starts
    bool expanded_ = false;
};

// Appends the file at path ("-": standard input) to text, at most limit bytes;
// false, with errno set, if it cannot be opened or read, or EFBIG if it holds
// more.
bool ReadFileOrInput(const std::string& path, std::string& text, size_t limit);

// Why path cannot be opened for reading, in the system's words; empty when it
// can.  For the loaders, whose boxes call a file they cannot open no puzzle.
std::string WhyUnreadable(const std::string& path);

// name in the folder dir, with one slash between them.
std::string JoinPath(const std::string& dir, const std::string& name);

// The name of path without its folder and its last extension.
std::string StemOf(const std::string& path);
