// The files a command works on: paths as given, the files of folders, and paths
// read from a list, one reader for every command.  A batch's inputs are kept in
// an unnamed temporary file, so memory holds 8 bytes for each however long the
// list, and workers forked later read any of them by its place.
//
// inputs.cpp gathers them (the options, the arguments, the list), folderwalk.cpp
// walks the folders, inputspool.cpp keeps and reads back the spool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct stat;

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
    // Given as an argument or list entry and not yet looked at: a file, or a
    // folder the command's own open tells (see InputList::Reader::enterFolder).
    bool unresolved = false;
    // For a file a deferred gather found in a folder: a descriptor of that
    // folder, open as long as the list is, to open the file by its name there
    // (nameInFolder) and spare the system the walk of the whole path.  -1 for
    // any other input, and past the descriptors a list keeps.
    int folder = -1;

    // The last part of path: the file's name in its folder.
    const char* nameInFolder() const { return path.c_str() + (path.rfind('/') + 1); }
};

// Which files of a folder a command takes, by name.
using NameFilter = bool (*)(const std::string& name);
bool IsPuzzleName(const std::string& name);       // *.pzl, any case
bool IsPuzzleOrWavName(const std::string& name);  // *.pzl and *.wav, any case
// What libsndfile and FFmpeg read, by their usual extensions: *.wav, *.flac,
// *.ogg, *.opus, *.mp3, *.aiff, *.m4a, *.mp4, *.mkv, *.webm, *.wma and the like,
// any case.
bool IsRecordingName(const std::string& name);
// What info reports: puzzles, WAV files and other recordings.
bool IsInfoName(const std::string& name);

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
    // With deferred, an argument or entry whose name wanted takes is kept
    // unresolved instead of looked at here, which spares a stat for each: the
    // command opens it anyway, and walks it through the Reader if it is a folder.
    // The files of folders then come with their folder's descriptor (Input::folder).
    void gather(const InputOptions& options, NameFilter wanted, size_t& failed, bool deferred = false);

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
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        bool next(Input& input);

        // For an unresolved input: fd is the command's open of it with st its
        // fstat, or -1 (errno kept) when it could not be opened.  When it is a
        // folder, it is walked as gather would have (fd taken and closed, its
        // errors reported and counted in failed), next() gives its files before
        // the rest, and the number of them is returned; otherwise nothing changes
        // and -1 is returned, errno as it was.
        long enterFolder(const Input& input, int fd, const struct stat* st, size_t& failed);
        // Whether enterFolder entered any folder: a batch, as for expanded().
        bool entered() const { return entered_; }

    private:
        const InputList& list_;
        size_t index_ = 0;
        uint64_t bufferAt_ = 0;
        std::string buffer_;
        std::unique_ptr<InputList> inner_;  // the files of the folder being gone through
        std::unique_ptr<Reader> innerReader_;
        bool entered_ = false;
    };

private:
    void add(const std::string& path, const std::string& dir, int folder = -1);
    void addRecord(const std::string& path, const std::string* dir, int folder);
    // A duplicate of fd, a folder's descriptor, kept open for the list's life;
    // -1 when the list keeps none (not deferred) or as many as it may already.
    int keepFolder(int fd);
    void addArgument(const std::string& arg, NameFilter wanted, bool recursive, size_t& failed);
    void addFolder(const std::string& arg, int fd, NameFilter wanted, bool recursive, size_t& failed);
    void walk(const std::string& dir, size_t rootLength, NameFilter wanted, bool recursive, size_t& failed,
              int fd = -1);
    void readList(const InputOptions& options, NameFilter wanted, size_t& failed);
    void flush() const;
    size_t readAt(uint64_t offset, char* to, size_t count) const;

    mutable int fd_ = -1;          // the spool; -1: memory_ holds it
    mutable std::string pending_;  // records not yet written to fd_
    mutable std::string memory_;
    uint64_t end_ = 0;               // the spool's size, pending included
    std::vector<uint64_t> offsets_;  // where each record starts
    std::vector<int> folders_;       // the folders' descriptors kept, closed with the list
    bool expanded_ = false;
    bool deferred_ = false;
    // How gather took its inputs, for the folders a Reader enters later.
    NameFilter wanted_ = nullptr;
    bool recursive_ = false;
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
