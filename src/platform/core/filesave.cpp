// Saving without losing what was there or what makes it that file: a new file
// takes the name once it is complete (linked to a new name, renamed over an old
// one); where a rename would lose something, the new content is written to a
// file of its own and only then into the old file, with a copy of the old
// content kept until the new content is on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/fileidentity.h"
#include "platform/core/localetext.h"
#include "platform/core/newfile.h"
#include "platform/core/pathwalk.h"
#include "platform/core/savefolders.h"
#include "platform/fileio.h"

namespace {

enum class Way {
    Direct,   // not a regular file: written as it is
    Create,   // a new file, linked to the name when complete; never replaces
    Replace,  // a new file, renamed over the old one when complete
    InPlace,  // a file of its own, then into the old one, a copy of the old content kept
};

struct Save {
    Way way = Way::Direct;
    int folder = -1;        // Create, Replace: the target's folder; InPlace: the copy's
    bool synced = false;    // the folder can be synced
    std::string name;       // Create, Replace, InPlace: the target's name in its folder
    std::string temporary;  // the new file's name while it has one
    mode_t mode = 0;        // Replace, InPlace: the old file's mode, given after the last write
    int target = -1;        // InPlace: the old file
    off_t oldSize = 0;      // InPlace
    KeptCopy copy;          // InPlace
    bool borrowed = false;  // Create: the folder is a kept one (KeepSaveFolders), not the save's to close
};

std::mutex pendingLock;
std::map<int, Save> pending;
std::atomic<bool> syncFolders{true};

void CloseKeepingErrno(int fd)
{
    const int err = errno;
    close(fd);
    errno = err;
}

void Discard(int fd, Save& save)
{
    const int err = errno;
    if (fd >= 0) close(fd);
    if (!save.temporary.empty()) unlinkat(save.folder, save.temporary.c_str(), 0);
    if (save.folder >= 0 && !save.borrowed) close(save.folder);
    if (save.target >= 0) close(save.target);
    DropCopy(&save.copy, false);
    errno = err;
}

int Register(int fd, Save save)
{
    try {
        std::lock_guard<std::mutex> guard(pendingLock);
        pending[fd] = std::move(save);
        return fd;
    } catch (...) {
        Discard(fd, save);
        errno = ENOMEM;
        return -1;
    }
}

void Split(const std::string& path, std::string* folder, std::string* name)
{
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a file that /proc's link led to (such as /dev/stdout into a file) lies:
// the path the kernel gives it, walked as any other, and taken only where it
// names that very file; else folder -1 (it is written in place).
WalkedFile FolderOfOpenFile(int fd, const struct stat& was)
{
    WalkedFile at;
    char proc[32], link[PATH_MAX];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(proc, link, sizeof link - 1);
    struct stat st;
    if (n <= 0 || link[0] != '/' || WalkToFile(std::string(link, static_cast<size_t>(n)), &at) != 0) {
        ForgetRefusedLink();  // no error of the save's: the file is written in place
        return WalkedFile{};
    }
    if (at.kernelFollows || fstatat(at.folder, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != was.st_dev || st.st_ino != was.st_ino) {
        close(at.folder);
        return WalkedFile{};
    }
    return at;
}

// Errors that say the folder takes no new file, where the old one can still be
// written in place (no space for one more inode is one).
bool TakesNoNewFile(int err) { return err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT; }

// Makes room for size bytes before any old byte is written over; on failure the
// old size is put back and the error returned.  posix_fallocate is not used: its
// stand-in for file systems without fallocate reads the file, which a descriptor
// opened for writing only cannot; here such a file system gets the part past the
// old end written with zeros instead.  Over extents a copy shares (copy on write)
// this reserves nothing: there the new content is stored in full before.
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
    // The reservation touched nothing before the old end.
    struct stat st;
    if (err != 0 && fstat(fd, &st) == 0 && st.st_size != oldSize) (void)!ftruncate(fd, oldSize);
    return err;
}

// The old file, open for reading too (to keep its copy): the same file the
// writer opened, or -1.
int OpenToRead(const char* path, const struct stat& was, int folder, const std::string& name)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        const int fd = attempt == 0 ? folder >= 0 ? openat(folder, name.c_str(), flags | O_NOFOLLOW) : -1
                       : folder < 0 ? open(path, flags)
                                    : -1;
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_dev == was.st_dev && st.st_ino == was.st_ino) return fd;
        close(fd);
        errno = EAGAIN;  // the name changed under the save
    }
    return -1;
}

// The new content goes to a file of its own first, charged in full where the
// file system counts space or quota, so that an old byte changes only once all
// of the new content is stored; the copy of the old content is made now too, so
// that no room for it refuses the save before anything is written.
int OpenInPlace(const char* path, int old, const struct stat& was, int folder, const std::string& folderPath,
                const std::string& name, int64_t size)
{
    Save save;
    save.way = Way::InPlace;
    save.mode = was.st_mode;
    save.oldSize = was.st_size;
    save.target = old;
    save.name = name;
    const int reader = OpenToRead(path, was, folder, name);
    int err = reader < 0 ? errno : KeepCopy(reader, was, folder, folderPath, &save.copy);
    if (reader >= 0) close(reader);
    if (folder >= 0) close(folder);
    int fresh = -1;
    if (err == 0 && (save.folder = fcntl(save.copy.folder, F_DUPFD_CLOEXEC, 0)) < 0) err = errno;
    if (err == 0 && (fresh = NewFile(save.folder, O_RDWR, 0600, &save.temporary)) < 0) err = errno;
    // Where fallocate works, its refusal comes before anything is written; the
    // size stays what is written.
    if (err == 0 && size > 0 && fallocate(fresh, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP)
        err = errno;
    if (err != 0) {
        Discard(fresh, save);
        errno = err;
        return -1;
    }
    return Register(fresh, std::move(save));
}

// A name that holds nothing: a new file in folder (which it takes over, unless
// borrowed: a kept folder, swept when it was kept), named when complete.
int OpenNewIn(int folder, bool synced, const std::string& name, bool borrowed = false)
{
    Save save;
    save.way = Way::Create;
    save.folder = folder;
    save.synced = synced;
    save.name = name;
    save.borrowed = borrowed;
    if (!borrowed) RemoveStaleTemporaries(save.folder);
    const int fd = borrowed ? NewFileToLink(save.folder, O_WRONLY, 0666, &save.temporary)
                            : NewFile(save.folder, O_WRONLY, 0666, &save.temporary);
    if (fd < 0) {
        if (!borrowed) CloseKeepingErrno(save.folder);
        return -1;
    }
    return Register(fd, std::move(save));
}

int OpenNew(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;  // as open("") says
        return -1;
    }
    std::string folderPath, name;
    Split(path, &folderPath, &name);
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return -1;
    }
    const bool keeping = KeepingSaveFolders();
    if (keeping) {
        if (const KeptFolder kept = KeptSaveFolder(folderPath); kept.fd >= 0)
            return OpenNewIn(kept.fd, kept.synced, name, true);
    }
    bool synced = false;
    const int folder = OpenFolder(folderPath, &synced);
    if (folder < 0) return -1;
    if (keeping) {
        RemoveStaleTemporaries(folder);
        if (KeepOpenFolder(folderPath, folder, synced)) return OpenNewIn(folder, synced, name, true);
    }
    return OpenNewIn(folder, synced, name);
}

// Puts the old content back after a failed write in place; 0 or an errno value.
int PutBack(const Save& save)
{
    int err = CopyContent(save.copy.fd, save.target, save.oldSize);
    if (err == 0 && fsync(save.target) != 0) err = errno;
    if (err == 0) GiveModeBack(save.target, save.mode);
    return err;
}

// Makes the new content, end bytes in the file of its own at fd, the old file's:
// shared into it where the file system can (FICLONE, copy_file_range), else
// copied.  0 or an errno value; on failure the old content is as it was, or kept
// in the copy, whose path goes in kept.
int WriteInPlace(int fd, off_t end, Save& save, std::string* kept)
{
    int err = end < 0 || fsync(fd) != 0 ? errno : 0;
    if (err == 0) err = NameCopy(&save.copy, save.name);
    if (err == 0) err = Reserve(save.target, save.oldSize, end);
    if (err != 0) return err;
    err = CopyContent(fd, save.target, end);
    if (err == 0 && fsync(save.target) != 0) err = errno;
    // A write by a saver without CAP_FSETID cleared the set-ID bits; the owner
    // may set them again (for anyone else the kernel's rule stands).
    if (err == 0) GiveModeBack(save.target, save.mode);
    const int lost = err != 0 ? PutBack(save) : 0;
    if (lost != 0 && kept) *kept = save.copy.path;
    DropCopy(&save.copy, lost != 0);
    return err;
}

}  // namespace

int OpenForSaving(const char* path, int64_t size, SaveTarget target)
{
    ForgetRefusedLink();
    if (target == SaveTarget::MustBeNew) return OpenNew(path);
    // Walked part by part, each link checked before it is followed; what the walk
    // found is opened without following anything more.
    WalkedFile at;
    int old = -1;
    for (int walks = 0; old < 0 && walks < 3; ++walks) {
        if (walks > 0) close(at.folder);  // a link took the name after the walk: walk again
        if (WalkToFile(path, &at) != 0) return -1;
        const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (at.kernelFollows ? 0 : O_NOFOLLOW);
        old = openat(at.folder, at.name.c_str(), flags | O_NONBLOCK);
        // A FIFO that no one reads yet: wait for a reader, as a shell's redirection does.
        if (old < 0 && errno == ENXIO) old = openat(at.folder, at.name.c_str(), flags);
        if (old < 0 && (errno != ELOOP || at.kernelFollows)) break;
    }
    if (old < 0 && errno == ENOENT) {
        // Nothing there, or a dangling link's target: made new, replacing nothing.
        if (at.name == "." || at.name == "..") return -1;
        bool synced = false;
        const int folder = ReopenFolder(at.folder, &synced);
        return folder < 0 ? -1 : OpenNewIn(folder, synced, at.name);
    }
    if (old < 0) {
        CloseKeepingErrno(at.folder);
        return -1;
    }
    struct stat was {};
    if (fstat(old, &was) != 0) {
        CloseKeepingErrno(old);
        CloseKeepingErrno(at.folder);
        return -1;
    }
    // Written as it is, and blocking: a FIFO's reader takes its time.
    fcntl(old, F_SETFL, fcntl(old, F_GETFL) & ~O_NONBLOCK);
    if (!S_ISREG(was.st_mode)) {
        close(at.folder);
        return Register(old, Save{});
    }
    if (at.kernelFollows) {
        close(at.folder);
        at = FolderOfOpenFile(old, was);
    }

    Save save;
    save.way = Way::Replace;
    save.mode = was.st_mode;
    const std::string folderPath = at.folderPath;
    save.name = at.name;
    save.folder = at.folder >= 0 ? ReopenFolder(at.folder, &save.synced) : -1;
    int fresh = -1;
    if (save.folder >= 0 && was.st_nlink == 1) {
        RemoveStaleTemporaries(save.folder);
        fresh = NewFile(save.folder, O_WRONLY, 0666, &save.temporary);
        if (fresh < 0 && !TakesNoNewFile(errno)) {
            const int err = errno;
            close(old);
            close(save.folder);
            errno = err;
            return -1;
        }
        if (fresh >= 0 && !TakeIdentity(old, was, fresh)) {
            close(fresh);
            fresh = -1;
            if (!save.temporary.empty()) unlinkat(save.folder, save.temporary.c_str(), 0);
            save.temporary.clear();
        }
    }
    if (fresh < 0) return OpenInPlace(path, old, was, save.folder, folderPath, save.name, size);
    close(old);
    return Register(fresh, std::move(save));
}

void SyncFoldersOnSave(bool sync) { syncFolders.store(sync); }

int FinishSaving(int fd, bool keep, std::string* kept)
{
    if (kept) kept->clear();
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
        if (keep) err = WriteInPlace(fd, lseek(fd, 0, SEEK_CUR), save, kept);
        DropCopy(&save.copy, false);
        if (!save.temporary.empty()) unlinkat(save.folder, save.temporary.c_str(), 0);
        close(save.folder);
        close(save.target);
        break;
    case Way::Create:
    case Way::Replace:
        // The data must be on disk before the name points at it, or a crash could
        // leave an empty file where the old one was.
        if (keep && fsync(fd) != 0) err = errno;
        if (keep && err == 0 && save.way == Way::Replace) err = GiveModeBack(fd, save.mode);
        if (keep && err == 0)
            err = save.way == Way::Create
                      ? NameNewFile(fd, save.folder, &save.temporary, save.name, save.borrowed)
                      : NameOverOld(fd, save.folder, &save.temporary, save.name);
        // The new name is only lasting once the folder is on disk too.
        if (keep && err == 0 && save.synced && syncFolders.load() && fsync(save.folder) != 0) err = errno;
        if (!save.temporary.empty()) unlinkat(save.folder, save.temporary.c_str(), 0);
        if (!save.borrowed) close(save.folder);
        break;
    }
    if (close(fd) != 0 && err == 0) err = errno;
    return keep ? err : 0;
}

std::string PathText(const std::string& path) { return Cp1252FromLocale(path); }
