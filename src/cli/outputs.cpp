// Outputs: the refusal of one that exists, and of one that is an input; the
// folders made above one.
#include "cli/outputs.h"

#include <sys/stat.h>

#include <cerrno>

#include "cli/report.h"

std::string RefuseOutput(const std::string& path, bool force)
{
    struct stat st;
    if (!force && lstat(path.c_str(), &st) == 0) return kAlreadyExists;
    return {};
}

bool SameFile(const std::string& path, const std::string& other)
{
    struct stat a, b;
    return stat(path.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool MakeFoldersFor(const std::string& path, std::string& failed)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (path[slash - 1] == '/') continue;
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) continue;
        failed = folder;
        return false;
    }
    return true;
}
