// File handles for the loaders and the savers.
#include "platform/core/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <string>

namespace {

struct PendingSave {
    std::string temporary;  // empty when the target is written directly
    std::string target;
};

std::mutex pendingLock;
std::map<int, PendingSave> pending;

// The file a path finally names, following symbolic links (even a dangling one,
// so saving through it creates the file it points at).
std::string ResolveLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) return path;
        link[n] = '\0';
        if (link[0] == '/') {
            path = link;
        } else {
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    return path;
}

mode_t CurrentUmask()
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

int OpenForReading(const char* path)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused below.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int64_t MeasureFile(const char* path)
{
    const int fd = OpenForReading(path);
    if (fd < 0) return -1;
    const off_t end = lseek(fd, 0, SEEK_END);
    close(fd);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

int OpenForSaving(const char* path)
{
    const std::string target = ResolveLinks(path);
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    PendingSave save;
    save.target = target;
    int fd;
    if (exists && !S_ISREG(st.st_mode)) {
        fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
    } else {
        const size_t slash = target.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        std::string temp = dir + "." + name + ".XXXXXX";
        if (temp.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
        if (fchmod(fd, mode) != 0) {
            const int err = errno;
            close(fd);
            unlink(temp.c_str());
            errno = err;
            return -1;
        }
        save.temporary = temp;
    }
    std::lock_guard<std::mutex> guard(pendingLock);
    pending[fd] = std::move(save);
    return fd;
}

int FinishSaving(int fd, bool keep)
{
    PendingSave save;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        auto it = pending.find(fd);
        if (it == pending.end()) return EBADF;
        save = std::move(it->second);
        pending.erase(it);
    }
    int err = 0;
    // The data must be on disk before the name points at it, or a crash could
    // leave an empty file where the old one was.
    if (keep && !save.temporary.empty() && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (save.temporary.empty()) return keep ? err : 0;
    if (keep && err == 0 && rename(save.temporary.c_str(), save.target.c_str()) != 0) err = errno;
    if (!keep || err != 0) unlink(save.temporary.c_str());
    return keep ? err : 0;
}

long WriteAll(int fd, const void* data, long count)
{
    const char* p = static_cast<const char*>(data);
    long done = 0;
    while (done < count) {
        const ssize_t n = write(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += n;
    }
    return count;
}

long ReadSome(int fd, void* data, long count)
{
    for (;;) {
        const ssize_t n = read(fd, data, static_cast<size_t>(count));
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}
