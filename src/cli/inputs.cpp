// Gathering a batch's files from its arguments, its folders and its list.
#include "cli/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/report.h"
#include "platform/fileio.h"

namespace {

bool IsPuzzleName(const std::string& name)
{
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".pzl") == 0;
}

bool IsRecordingName(const std::string& name)
{
    static const char* const extensions[] = {".wav",  ".wave", ".flac", ".ogg",  ".oga",
                                             ".opus", ".mp3",  ".aif",  ".aiff", ".aifc",
                                             ".caf",  ".w64",  ".rf64", ".au",   ".snd"};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    for (const char* e : extensions)
        if (strcasecmp(name.c_str() + dot, e) == 0) return true;
    return false;
}

void WalkFolder(const std::string& dir, const InputOptions& options, std::vector<std::string>& paths,
                size_t& failed)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        ReportError(dir, std::strerror(errno));
        ++failed;
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = JoinPath(dir, name);
        struct stat st;
        // Linked folders are not entered: a link back up would never end.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (options.recursive) WalkFolder(path, options, paths, failed);
        } else if ((options.recordings ? IsRecordingName(name) : IsPuzzleName(name)) &&
                   stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            paths.push_back(path);
        }
    }
}

void Add(const std::string& arg, const InputOptions& options, std::vector<std::string>& paths, size_t& failed)
{
    struct stat st;
    if (stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        WalkFolder(arg, options, paths, failed);
    else
        paths.push_back(arg);  // what is wrong with it, if anything, is its own error
}

}  // namespace

void CollectInputs(const std::vector<std::string>& args, const InputOptions& options,
                   std::vector<std::string>& paths, size_t& failed)
{
    for (const std::string& arg : args) Add(arg, options, paths, failed);
    if (options.filesFrom.empty()) return;
    std::string text;
    if (!ReadFileOrInput(options.filesFrom, text)) {
        ReportError(options.filesFrom == "-" ? "standard input" : options.filesFrom, std::strerror(errno));
        ++failed;
        return;
    }
    const char separator = options.nulSeparated ? '\0' : '\n';
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos) end = text.size();
        std::string path = text.substr(at, end - at);
        if (!path.empty()) Add(path, options, paths, failed);
        at = end + 1;
    }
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

bool ReadFileOrInput(const std::string& path, std::string& text)
{
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadToEnd(fd, text);
    const int err = errno;
    if (fd != STDIN_FILENO) close(fd);
    errno = err;
    return read;
}
