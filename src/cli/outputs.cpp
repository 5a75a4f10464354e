// Outputs: the refusal of one that exists, and of one that is an input.
#include "cli/outputs.h"

#include <sys/stat.h>

std::string RefuseOutput(const std::string& path, bool force)
{
    struct stat st;
    if (!force && lstat(path.c_str(), &st) == 0) return "already exists (--force replaces it)";
    return {};
}

bool SameFile(const std::string& path, const std::string& other)
{
    struct stat a, b;
    return stat(path.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}
