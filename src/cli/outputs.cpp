// Outputs: the refusal of one that exists and the safe save of made bytes.
#include "cli/outputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/core/fileio.h"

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

bool SaveMade(const std::string& path, uint64_t size,
              const std::function<bool(const std::function<bool(const char*, size_t)>& put,
                                       std::string& problem)>& make,
              std::string& problem)
{
    if (size > INT64_MAX) {
        problem = std::strerror(EFBIG);
        return false;
    }
    const int fd = OpenForSaving(path.c_str(), static_cast<int64_t>(size));
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    uint64_t written = 0;
    const auto put = [&](const char* data, size_t count) {
        // Never more than was announced: the saver reserved exactly that.
        if (count > size - written) {
            errno = EFBIG;
            return false;
        }
        if (WriteAll(fd, data, static_cast<long>(count)) < 0) return false;
        written += count;
        return true;
    };
    bool ok = make(put, problem);
    if (ok && written != size) {
        problem = "came out shorter than planned";
        ok = false;
    }
    const int err = FinishSaving(fd, ok);
    if (ok && err != 0) {
        problem = std::strerror(err);
        ok = false;
    }
    return ok;
}
