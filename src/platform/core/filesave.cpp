// Saving over a file without losing it or what makes it that file: replaced by a
// rename when a new file can be all the old one was, else written in place.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fileio.h"

namespace {

enum class Way {
    Direct,   // not a regular file: written as it is
    Replace,  // a new file in the folder, renamed over the target when complete
    InPlace,  // the target itself, its new size reserved first
};

struct Save {
    Way way = Way::Direct;
    int folder = -1;        // Replace: the target's folder
    bool synced = false;    // Replace: the folder was opened so that it can be synced
    std::string name;       // Replace: the target's name in its folder
    std::string temporary;  // Replace: the new file's name while it has one
    off_t oldSize = 0;      // InPlace: the size to put back on failure
};

std::mutex pendingLock;
std::map<int, Save> pending;

// Temporary names are short and of one length, so a target whose name is as long
// as a name can be still has a temporary beside it.
constexpr char kTemporaryPrefix[] = ".brindlox-";
constexpr int kTemporaryRandom = 6;
constexpr int kTemporaryTries = 100;

std::string TemporaryName()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    unsigned char random[kTemporaryRandom];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        static std::atomic<unsigned> counter;
        for (unsigned char& r : random) r = static_cast<unsigned char>(getpid() + ++counter * 131);
    }
    std::string name = kTemporaryPrefix;
    for (unsigned char r : random) name += digits[r % (sizeof digits - 1)];
    return name;
}

// Keeps errno across the clean-up of a failed step.
void CloseKeepingErrno(int fd)
{
    const int err = errno;
    close(fd);
    errno = err;
}

// The file a path finally names, following symbolic links (even a dangling one,
// so saving through it creates the file it points at); 0 or ELOOP.
int ResolveLinks(std::string& path)
{
    // As many links as the kernel follows in one lookup.
    for (int depth = 0; depth <= 40; ++depth) {
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) return 0;
        link[n] = '\0';
        if (link[0] == '/') {
            path = link;
        } else {
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    return ELOOP;
}

// Errors that say the folder takes no new file, where the old one can still be
// written in place (no space for one more inode is one: the in-place path checks
// the space for the data before it writes).
bool TakesNoNewFile(int err) { return err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT; }

// A new file in the folder, unnamed if the file system can make one that can be
// linked later (through /proc), else with a temporary name in *temporary.  Its
// mode is 0666 less the umask, or what the folder's default ACL gives.
int NewFile(int folder, std::string* temporary)
{
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        char proc[32];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        struct stat st;
        if (stat(proc, &st) == 0) return fd;
        close(fd);  // without /proc it could never be named
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    for (int tries = 0; tries < kTemporaryTries; ++tries) {
        *temporary = TemporaryName();
        const int named = openat(folder, temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (named >= 0) return named;
        if (errno != EEXIST) break;
    }
    temporary->clear();
    return -1;
}

std::vector<std::string> AttributeNames(int fd)
{
    std::vector<std::string> names;
    std::vector<char> list;
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return names;  // none can be had here
            throw errno;
        }
        list.resize(static_cast<size_t>(size));
        const ssize_t got = flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) throw errno;  // ERANGE: the list grew in between
    }
    for (auto at = list.begin(); at < list.end();) {
        const auto end = std::find(at, list.end(), '\0');
        names.emplace_back(at, end);
        at = end + 1;
    }
    return names;
}

std::vector<char> AttributeValue(int fd, const std::string& name)
{
    std::vector<char> value;
    for (;;) {
        const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) throw errno;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return value;
        }
        if (errno != ERANGE) throw errno;
    }
}

// Gives the new file the old one's owner, group, extended attributes (and only
// those: an ACL the folder would give a new file is taken away) and mode; false
// where any of them cannot be had.
bool TakeIdentity(int old, const struct stat& was, int fresh)
{
    try {
        struct stat now;
        if (fstat(fresh, &now) != 0) return false;
        if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) &&
            fchown(fresh, was.st_uid, was.st_gid) != 0)
            return false;
        const std::vector<std::string> names = AttributeNames(old);
        for (const std::string& name : AttributeNames(fresh))
            if (std::find(names.begin(), names.end(), name) == names.end() &&
                fremovexattr(fresh, name.c_str()) != 0)
                return false;
        for (const std::string& name : names) {
            const std::vector<char> value = AttributeValue(old, name);
            if (fsetxattr(fresh, name.c_str(), value.data(), value.size(), 0) != 0) return false;
        }
        // After the owner (a change of owner clears the set-ID bits) and the ACL.
        if (fchmod(fresh, was.st_mode & 07777) != 0 || fstat(fresh, &now) != 0) return false;
        return now.st_mode == was.st_mode && now.st_uid == was.st_uid && now.st_gid == was.st_gid;
    } catch (int) {
        return false;
    }
}

// Makes room for size bytes before any old byte is written over; on failure the
// old size is put back and the error returned.  posix_fallocate is not used: its
// stand-in for file systems without fallocate reads the file, which a descriptor
// opened for writing only cannot; here such a file system gets the part past the
// old end written with zeros instead.
int Reserve(int fd, off_t oldSize, int64_t size)
{
    if (size <= 0) return 0;
    int err = 0;
    if (fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) {
        err = errno;
        if (err == EOPNOTSUPP) {
            err = 0;
            static const char zeros[65536] = {};
            for (off_t at = oldSize; err == 0 && at < size;) {
                const size_t piece = static_cast<size_t>(std::min<int64_t>(size - at, sizeof zeros));
                const ssize_t put = pwrite(fd, zeros, piece, at);
                if (put > 0)
                    at += put;
                else if (put == 0)
                    err = EIO;
                else if (errno != EINTR)
                    err = errno;
            }
        }
    }
    if (err != 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size != oldSize) (void)ftruncate(fd, oldSize);
    }
    return err;
}

int Register(int fd, Save save)
{
    try {
        std::lock_guard<std::mutex> guard(pendingLock);
        pending[fd] = std::move(save);
        return fd;
    } catch (...) {
        close(fd);
        if (!save.temporary.empty()) unlinkat(save.folder, save.temporary.c_str(), 0);
        if (save.folder >= 0) close(save.folder);
        errno = ENOMEM;
        return -1;
    }
}

// Names the complete new file and renames it over the target; 0 or an errno value.
int Replace(int fd, Save& save)
{
    if (save.temporary.empty()) {
        char proc[32];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        int err = EEXIST;
        for (int tries = 0; err == EEXIST && tries < kTemporaryTries; ++tries) {
            save.temporary = TemporaryName();
            err = linkat(AT_FDCWD, proc, save.folder, save.temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                                      : errno;
        }
        if (err != 0) {
            save.temporary.clear();
            return err;
        }
    }
    if (renameat(save.folder, save.temporary.c_str(), save.folder, save.name.c_str()) != 0) return errno;
    save.temporary.clear();
    // The rename is only lasting once the folder is on disk too.
    if (save.synced && fsync(save.folder) != 0) return errno;
    return 0;
}

}  // namespace

int OpenForSaving(const char* path, int64_t size)
{
    std::string target = path;
    if (const int err = ResolveLinks(target)) {
        errno = err;
        return -1;
    }
    // Opened as a writer: refused exactly where a writer would be.
    const int old = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old < 0 && errno != ENOENT) return -1;
    struct stat was {};
    if (old >= 0 && fstat(old, &was) != 0) {
        CloseKeepingErrno(old);
        return -1;
    }
    if (old >= 0 && !S_ISREG(was.st_mode)) return Register(old, Save{});
    if (old >= 0) fcntl(old, F_SETFL, fcntl(old, F_GETFL) & ~O_NONBLOCK);

    Save save;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    save.name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Read access lets the folder be synced; search access alone still saves.
    save.folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    save.synced = save.folder >= 0;
    if (save.folder < 0 && errno == EACCES)
        save.folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (save.folder < 0) {
        if (old >= 0) CloseKeepingErrno(old);
        return -1;
    }

    int fresh = -1;
    if (old < 0 || was.st_nlink == 1) {
        fresh = NewFile(save.folder, &save.temporary);
        if (fresh < 0 && (old < 0 || !TakesNoNewFile(errno))) {
            const int err = errno;
            if (old >= 0) close(old);
            close(save.folder);
            errno = err;
            return -1;
        }
        if (fresh >= 0 && old >= 0 && !TakeIdentity(old, was, fresh)) {
            close(fresh);
            fresh = -1;
            if (!save.temporary.empty()) unlinkat(save.folder, save.temporary.c_str(), 0);
            save.temporary.clear();
        }
    }
    if (fresh >= 0) {
        if (old >= 0) close(old);
        save.way = Way::Replace;
        return Register(fresh, std::move(save));
    }

    close(save.folder);
    if (const int err = Reserve(old, was.st_size, size)) {
        close(old);
        errno = err;
        return -1;
    }
    Save inPlace;
    inPlace.way = Way::InPlace;
    inPlace.oldSize = was.st_size;
    return Register(old, std::move(inPlace));
}

int FinishSaving(int fd, bool keep)
{
    Save save;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        auto it = pending.find(fd);
        if (it == pending.end()) return EBADF;
        save = std::move(it->second);
        pending.erase(it);
    }
    int err = 0;
    switch (save.way) {
    case Way::Direct: break;
    case Way::InPlace:
        if (keep) {
            const off_t end = lseek(fd, 0, SEEK_CUR);
            if (end < 0 || ftruncate(fd, end) != 0 || fsync(fd) != 0) err = errno;
        } else {
            (void)ftruncate(fd, save.oldSize);
        }
        break;
    case Way::Replace:
        // The data must be on disk before the name points at it, or a crash could
        // leave an empty file where the old one was.
        if (keep && fsync(fd) != 0) err = errno;
        if (keep && err == 0) err = Replace(fd, save);
        if (!save.temporary.empty()) unlinkat(save.folder, save.temporary.c_str(), 0);
        close(save.folder);
        break;
    }
    if (close(fd) != 0 && err == 0) err = errno;
    return keep ? err : 0;
}
