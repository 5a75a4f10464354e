// Gathering a command's files from its arguments, its folders and its list, and
// the helpers every command reads its inputs with.
#include "cli/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/report.h"
#include "platform/fileio.h"

namespace {

bool HasExtension(const std::string& name, const char* ext)
{
    const size_t n = std::strlen(ext);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

}  // namespace

void AddInputOptions(CLI::App& command, InputOptions& inputs, const char* name, const char* what)
{
    command.add_flag("-r,--recursive", inputs.recursive, "take the files of subfolders too");
    CLI::Option* filesFrom = command
                                 .add_option("--files-from", inputs.filesFrom,
                                             "read more paths from LIST, one a line ('-': standard input)")
                                 ->type_name("LIST");
    command.add_flag("-0,--null", inputs.nulSeparated, "the paths of LIST end with NUL, not a line break")
        ->needs(filesFrom);
    command.add_option(name, inputs.args, what);
}

bool HasInputs(const InputOptions& inputs) { return !inputs.args.empty() || !inputs.filesFrom.empty(); }

bool IsPuzzleName(const std::string& name) { return HasExtension(name, ".pzl"); }

bool IsPuzzleOrWavName(const std::string& name)
{
    return HasExtension(name, ".pzl") || HasExtension(name, ".wav");
}

bool IsRecordingName(const std::string& name)
{
    // libsndfile's, then FFmpeg's: phones' voice memos, videos' soundtracks and
    // the rest of what old collections hold.
    static const char* const extensions[] = {
        ".wav",  ".wave", ".flac", ".ogg", ".oga",  ".opus", ".mp3", ".aif", ".aiff", ".aifc",
        ".caf",  ".w64",  ".rf64", ".au",  ".snd",  ".m4a",  ".m4b", ".mp4", ".m4v",  ".mov",
        ".3gp",  ".3g2",  ".mkv",  ".mka", ".webm", ".wma",  ".wmv", ".asf", ".amr",  ".awb",
        ".ac3",  ".eac3", ".aac",  ".mp2", ".avi",  ".flv",  ".ts",  ".mts", ".m2ts", ".mpg",
        ".mpeg", ".vob",  ".ogv",  ".wv",  ".ape",  ".mpc",  ".tta", ".dts", ".spx"};
    for (const char* e : extensions)
        if (HasExtension(name, e)) return true;
    return false;
}

bool IsInfoName(const std::string& name) { return IsPuzzleOrWavName(name) || IsRecordingName(name); }

void InputList::addArgument(const std::string& arg, NameFilter wanted, bool recursive, size_t& failed)
{
    if (deferred_ && wanted(arg)) {
        addRecord(arg, nullptr, -1);
        return;
    }
    struct stat st;
    if (stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        addFolder(arg, -1, wanted, recursive, failed);
    else
        add(arg, "");  // what is wrong with it, if anything, is its own error
}

void InputList::readList(const InputOptions& options, NameFilter wanted, size_t& failed)
{
    expanded_ = true;
    const bool fromInput = options.filesFrom == "-";
    const std::string listName = fromInput ? "standard input" : options.filesFrom;
    const int fd = fromInput ? STDIN_FILENO : open(options.filesFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportError(listName, std::strerror(errno));
        ++failed;
        return;
    }
    const char separator = options.nulSeparated ? '\0' : '\n';
    const char* unit = options.nulSeparated ? "entry " : "line ";
    std::string entry;
    size_t number = 1;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ReportError(listName, std::strerror(errno));
            ++failed;
            break;
        }
        if (n == 0) {
            if (!entry.empty()) addArgument(entry, wanted, options.recursive, failed);
            break;
        }
        std::string problem;
        for (const char* at = chunk; at < chunk + n;) {
            const char* end =
                static_cast<const char*>(std::memchr(at, separator, static_cast<size_t>(chunk + n - at)));
            entry.append(at, end != nullptr ? end : chunk + n);
            if (entry.size() >= PATH_MAX) {
                problem = "longer than a path can be (" + std::to_string(PATH_MAX - 1) +
                          " bytes): " + std::strerror(ENAMETOOLONG);
                break;
            }
            if (end == nullptr) break;
            // A blank line is nothing; an empty NUL-ended entry is no path at all
            // (a NUL list never holds one), and /dev/zero would give them forever.
            if (entry.empty() && options.nulSeparated) {
                problem = "empty";
                break;
            }
            if (!entry.empty()) addArgument(entry, wanted, options.recursive, failed);
            entry.clear();
            ++number;
            at = end + 1;
        }
        if (!problem.empty()) {
            // A list whose entry no path could be is not a list of paths (NUL
            // ends without -0, or no list at all): nothing more of it is read.
            ReportError(listName, unit + std::to_string(number) + " is " + problem +
                                      "; the rest of the list is not read");
            ++failed;
            break;
        }
    }
    if (!fromInput) close(fd);
}

void InputList::gather(const InputOptions& options, NameFilter wanted, size_t& failed, bool deferred)
{
    deferred_ = deferred;
    wanted_ = wanted;
    recursive_ = options.recursive;
    for (const std::string& arg : options.args) addArgument(arg, wanted, options.recursive, failed);
    if (!options.filesFrom.empty()) readList(options, wanted, failed);
    flush();
}

std::string StemOf(const std::string& path)
{
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string WhyUnreadable(const std::string& path)
{
    const int fd = OpenForReading(path.c_str());
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return {};
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool ReadFileOrInput(const std::string& path, std::string& text, size_t limit)
{
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One byte past the limit tells a file that holds more.  The text grows as
    // it comes: the limit is a bound, not what a small file costs.
    const size_t start = text.size();
    size_t got = 0;
    int err = 0;
    char chunk[1 << 16];
    while (got < limit + 1) {
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit + 1 - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    text.resize(start + got);
    if (fd != STDIN_FILENO) close(fd);
    if (err == 0 && got > limit) err = EFBIG;
    errno = err;
    return err == 0;
}
