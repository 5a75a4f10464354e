// New files for the save, their names, and the copy kept of a file written in place.
#include "platform/core/newfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/core/pathwalk.h"

namespace {

// Temporary names are short and of one length, so a target whose name is as long
// as a name can be still has one beside it, and the clean-up knows them exactly.
constexpr char kTemporaryPrefix[] = ".brindlox-";
constexpr char kCopyInfix[] = ".brindlox-backup-";
constexpr int kRandomLength = 6;
constexpr int kTries = 100;
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string RandomPart()
{
    unsigned char random[kRandomLength];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        static std::atomic<unsigned> counter;
        for (unsigned char& r : random) r = static_cast<unsigned char>(getpid() + ++counter * 131);
    }
    std::string part;
    for (unsigned char r : random) part += kDigits[r % (sizeof kDigits - 1)];
    return part;
}

bool IsTemporaryName(const char* name)
{
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (std::strlen(name) != prefix + kRandomLength || std::strncmp(name, kTemporaryPrefix, prefix) != 0)
        return false;
    for (const char* p = name + prefix; *p; ++p)
        if (!std::strchr(kDigits, *p)) return false;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Names(int folder, const std::string& name, int fd)
{
    struct stat named, open;
    return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
           SameFile(named, open);
}

// Whether an unnamed file can be given a name later: through /proc, or by its
// descriptor, which needs CAP_DAC_READ_SEARCH.
bool CanNameUnnamed(int fd)
{
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    struct stat viaProc, open;
    if (stat(proc, &viaProc) == 0 && fstat(fd, &open) == 0 && SameFile(viaProc, open)) return true;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_DAC_READ_SEARCH / 32].effective & (1u << (CAP_DAC_READ_SEARCH % 32))) != 0;
}

int LinkUnnamed(int fd, int folder, const std::string& name)
{
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int err = errno;
    if (err != ENOENT) return err;
    return linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// By the descriptor first (AT_EMPTY_PATH, which needs no walk of /proc), for as
// long as the kernel lets this process link that way; the other way where not.
// Whatever fails, the result is the one LinkUnnamed gives.
int LinkByDescriptorFirst(int fd, int folder, const std::string& name)
{
    static std::atomic<bool> byDescriptor{true};
    if (!byDescriptor.load()) return LinkUnnamed(fd, folder, name);
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    const int err = errno;
    if (err == EEXIST) return err;  // the name is taken, whichever way the link goes
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        byDescriptor.store(false);
        return 0;
    }
    return errno == ENOENT ? err : errno;
}

// Writes size bytes of from into to at offset at onwards, by reads and writes.
int CopyByHand(int from, int to, off_t at, off_t size)
{
    std::vector<char> buffer(1 << 16);
    while (at < size) {
        const size_t want =
            static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(buffer.size())));
        const ssize_t got = pread(from, buffer.data(), want, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;  // the file shrank under the copy
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return put < 0 ? errno : EIO;
            done += put;
        }
        at += got;
    }
    return 0;
}

}  // namespace

int OpenFolder(const std::string& path, bool* synced)
{
    *synced = false;
    const int found = WalkToFolder(path, false);
    return found < 0 ? -1 : ReopenFolder(found, synced);
}

int ReopenFolder(int found, bool* synced)
{
    const int folder = openat(found, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *synced = folder >= 0;
    if (folder < 0 && errno == EACCES) return found;
    const int err = errno;
    close(found);
    errno = err;
    return folder;
}

void RemoveStaleTemporaries(int folder)
{
    // Once a folder for each process: a batch saving its millionth file into one
    // folder must not list it a millionth time.  What a save killed later leaves
    // is the next run's to remove.
    struct stat at;
    if (fstat(folder, &at) != 0) return;
    {
        static std::mutex lock;
        static std::set<std::pair<dev_t, ino_t>> swept;
        const std::lock_guard<std::mutex> hold(lock);
        if (!swept.emplace(at.st_dev, at.st_ino).second) return;
    }
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (IsTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        const int fd =
            openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Its maker holds the lock while it lives; once locked here, the name must
        // still be the file locked, or it is another's.  A temporary file has one
        // name: a file with more is no leftover of a save.
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && Names(folder, name, fd))
            unlinkat(folder, name.c_str(), 0);
        close(fd);
    }
}

int NewFile(int folder, int flags, mode_t mode, std::string* temporary)
{
    temporary->clear();
    const int unnamed = openat(folder, ".", O_TMPFILE | flags | O_CLOEXEC, mode);
    if (unnamed >= 0) {
        if (CanNameUnnamed(unnamed)) {
            // It may get a temporary name on its way to the final one.
            flock(unnamed, LOCK_EX | LOCK_NB);
            return unnamed;
        }
        close(unnamed);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    for (int tries = 0; tries < kTries; ++tries) {
        const std::string name = kTemporaryPrefix + RandomPart();
        const int fd = openat(folder, name.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Between the making and the lock a clean-up may have taken the name away.
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if ((locked || errno != EWOULDBLOCK) && Names(folder, name, fd)) {
            *temporary = name;
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

int NewFileToLink(int folder, int flags, mode_t mode, std::string* temporary)
{
    // Whether /proc names this process's unnamed files does not change from one
    // to the next: asked once.
    static std::atomic<bool> namesUnnamed{false};
    if (!namesUnnamed.load()) {
        const int fd = NewFile(folder, flags, mode, temporary);
        if (fd >= 0 && temporary->empty()) namesUnnamed.store(true);
        return fd;
    }
    temporary->clear();
    const int unnamed = openat(folder, ".", O_TMPFILE | flags | O_CLOEXEC, mode);
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return unnamed;
    return NewFile(folder, flags, mode, temporary);
}

// A volume without RENAME_NOREPLACE and hard links (FAT): the name is made
// exclusively, empty, and the complete file renamed over that one only.
int NameByPlaceholder(int folder, const std::string& temporary, const std::string& name)
{
    const int held = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (held < 0) return errno;
    int err = Names(folder, name, held) ? 0 : EEXIST;
    if (err == 0 && renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) err = errno;
    if (err != 0 && Names(folder, name, held)) unlinkat(folder, name.c_str(), 0);
    close(held);
    return err;
}

int NameNewFile(int fd, int folder, std::string* temporary, const std::string& name, bool byDescriptor)
{
    if (temporary->empty())
        return byDescriptor ? LinkByDescriptorFirst(fd, folder, name) : LinkUnnamed(fd, folder, name);
    if (renameat2(folder, temporary->c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system without RENAME_NOREPLACE: a link is just as exclusive.
        if (linkat(folder, temporary->c_str(), folder, name.c_str(), 0) == 0) {
            unlinkat(folder, temporary->c_str(), 0);
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            if (const int err = NameByPlaceholder(folder, *temporary, name)) return err;
        } else {
            return errno;
        }
    }
    temporary->clear();
    return 0;
}

int NameOverOld(int fd, int folder, std::string* temporary, const std::string& name)
{
    int err = temporary->empty() ? EEXIST : 0;
    for (int tries = 0; err == EEXIST && tries < kTries; ++tries) {
        *temporary = kTemporaryPrefix + RandomPart();
        err = LinkUnnamed(fd, folder, *temporary);
    }
    if (err != 0) {
        temporary->clear();
        return err;
    }
    if (renameat(folder, temporary->c_str(), folder, name.c_str()) != 0) return errno;
    temporary->clear();
    return 0;
}

int CopyContent(int from, int to, off_t size)
{
    if (ioctl(to, FICLONE, from) == 0) {
        struct stat st;
        if (fstat(to, &st) != 0) return errno;
        if (st.st_size == size) return 0;
    }
    off_t in = 0, out = 0;
    while (out < size) {
        const ssize_t n = copy_file_range(from, &in, to, &out, static_cast<size_t>(size - out), 0);
        if (n > 0) continue;
        if (n == 0) return EIO;  // the file shrank under the copy
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
        if (const int err = CopyByHand(from, to, out, size)) return err;
        break;
    }
    return ftruncate(to, size) == 0 ? 0 : errno;
}

int KeepCopy(int old, const struct stat& was, int folder, const std::string& folderPath, KeptCopy* copy)
{
    // Beside the file; where its folder takes no new file, in the temporary folder.
    std::vector<std::string> places;
    if (folder >= 0) places.push_back(folderPath);
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') places.emplace_back(tmp);
    places.emplace_back("/var/tmp");
    places.emplace_back("/tmp");
    int err = ENOENT;
    for (size_t i = 0; copy->fd < 0 && i < places.size(); ++i) {
        bool synced = false;
        copy->folder =
            i == 0 && folder >= 0 ? fcntl(folder, F_DUPFD_CLOEXEC, 0) : OpenFolder(places[i], &synced);
        if (copy->folder < 0) {
            err = errno;
            continue;
        }
        RemoveStaleTemporaries(copy->folder);
        copy->fd = NewFile(copy->folder, O_RDWR, 0600, &copy->temporary);
        if (copy->fd < 0) {
            err = errno;
            close(copy->folder);
            copy->folder = -1;
        } else {
            copy->path = places[i] == "/" ? "/" : places[i] + "/";
        }
    }
    if (copy->fd < 0) return err;

    // The copy is the owner's, as the file is (where the saver may give it away),
    // and for the owner alone; a volume that keeps no modes (FAT) gives it no
    // more than the file has.
    [[maybe_unused]] const int given = fchown(copy->fd, was.st_uid, was.st_gid);
    struct stat st;
    err = fchmod(copy->fd, 0600) == 0                ? 0
          : fstat(copy->fd, &st) != 0                ? errno
          : (st.st_mode & 07777 & ~was.st_mode) != 0 ? EPERM
                                                     : 0;
    if (err == 0) err = CopyContent(old, copy->fd, was.st_size);
    if (err == 0 && fsync(copy->fd) != 0) err = errno;
    if (err != 0) DropCopy(copy, false);
    return err;
}

int NameCopy(KeptCopy* copy, const std::string& name)
{
    int err = 0;
    for (int tries = 0; err == 0 && copy->name.empty() && tries < kTries; ++tries) {
        std::string candidate = name + kCopyInfix + RandomPart();
        if (candidate.size() > NAME_MAX) candidate = kCopyInfix + RandomPart();
        err = NameNewFile(copy->fd, copy->folder, &copy->temporary, candidate);
        if (err == 0) copy->name = candidate;
        if (err == EEXIST) err = 0;
    }
    if (err == 0 && copy->name.empty()) err = EEXIST;
    // Named for good before the file is touched.
    if (err == 0 && fsync(copy->folder) != 0 && errno != EBADF && errno != EINVAL) err = errno;
    if (err != 0) return err;
    copy->path += copy->name;
    return 0;
}

void DropCopy(KeptCopy* copy, bool keep)
{
    if (copy->fd < 0) return;
    if (!copy->temporary.empty()) unlinkat(copy->folder, copy->temporary.c_str(), 0);
    if (!keep && !copy->name.empty()) unlinkat(copy->folder, copy->name.c_str(), 0);
    close(copy->fd);
    close(copy->folder);
    *copy = KeptCopy{};
}
