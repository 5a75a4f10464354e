// Paths walked part by part with O_PATH descriptors: each part is looked at with
// O_NOFOLLOW, and a link is read and its target walked in turn only once the
// folder it lies in allows it.  Nothing is looked up again by name afterwards,
// so a link planted after its part was walked changes nothing.
#include "platform/core/pathwalk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <utility>

#include "platform/fileio.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit
thread_local std::string refused;

using Parts = std::deque<std::string>;

// path's parts, in order; a path that ends with a slash names a folder, so "."
// ends its parts then.
Parts PartsOf(const std::string& path)
{
    Parts parts;
    for (size_t at = 0; at < path.size();) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (!path.empty() && path.back() == '/' && !parts.empty()) parts.push_back(".");
    return parts;
}

std::string Join(const std::string& folder, const std::string& part)
{
    if (folder.empty()) return part;
    return folder.back() == '/' ? folder + part : folder + "/" + part;
}

uid_t FileSystemUser()
{
    // An id that is no user's changes nothing and returns the current one.
    return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}

// The kernel's protected_symlinks rule for a link in folder.
bool MayFollow(int folder, const struct stat& link)
{
    struct stat st;
    if (fstat(folder, &st) != 0) return false;
    if ((st.st_mode & S_ISVTX) == 0 || (st.st_mode & S_IWOTH) == 0) return true;
    return link.st_uid == st.st_uid || link.st_uid == FileSystemUser();
}

bool OnProc(int folder)
{
    struct statfs fs;
    return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

struct Walk {
    int folder = -1;   // O_PATH: the folder reached
    std::string text;  // its path as walked
    int links = 0;

    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk()
    {
        if (folder >= 0) close(folder);
    }
    bool start(bool absolute)
    {
        if (folder >= 0) close(folder);
        folder = open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        text = absolute ? "/" : "";
        return folder >= 0;
    }
    void enter(int fd, std::string path)
    {
        close(folder);
        folder = fd;
        text = std::move(path);
    }
};

// Fails the walk at the part path: -1, errno err.
int Stop(int err, const std::string& path, std::string* stopped)
{
    if (stopped) *stopped = path;
    errno = err;
    return -1;
}

// The link open at fd, found at path in the walk's folder: refused, or its
// target's parts put before the rest and the walk restarted where they begin.
int Follow(Walk& walk, int fd, const struct stat& st, const std::string& path, Parts& rest,
           std::string* stopped)
{
    if (!MayFollow(walk.folder, st)) {
        refused = path;
        return Stop(EACCES, path, stopped);
    }
    if (++walk.links > kMaxLinks) return Stop(ELOOP, path, stopped);
    char target[PATH_MAX];
    const ssize_t n = readlinkat(fd, "", target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target))
        return Stop(n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG, path, stopped);
    const std::string to(target, static_cast<size_t>(n));
    Parts parts = PartsOf(to);
    rest.insert(rest.begin(), parts.begin(), parts.end());
    if (to[0] == '/' && !walk.start(true)) return Stop(errno, "/", stopped);
    return 0;
}

// Walks the parts into folders, to the last; 0 or -1 (errno set).
int WalkFolders(Walk& walk, Parts& parts, bool make, std::string* stopped, bool* made)
{
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        const std::string path = Join(walk.text, part);
        int fd = openat(walk.folder, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && make) {
            if (mkdirat(walk.folder, part.c_str(), 0777) == 0) {
                if (made) *made = true;
            } else if (errno != EEXIST) {
                return Stop(errno, path, stopped);
            }
            // Whatever holds the name now is looked at as any other part.
            fd = openat(walk.folder, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) return Stop(errno, path, stopped);
        struct stat st;
        if (fstat(fd, &st) != 0) {
            const int err = errno;
            close(fd);
            return Stop(err, path, stopped);
        }
        if (S_ISLNK(st.st_mode) && OnProc(walk.folder) && MayFollow(walk.folder, st)) {
            // /proc's links lead to what a process has open: the kernel follows them.
            close(fd);
            fd = openat(walk.folder, part.c_str(), O_PATH | O_CLOEXEC);
            if (fd < 0 || fstat(fd, &st) != 0) {
                const int err = errno;
                if (fd >= 0) close(fd);
                return Stop(err, path, stopped);
            }
        }
        if (S_ISLNK(st.st_mode)) {
            const int followed = Follow(walk, fd, st, path, parts, stopped);
            close(fd);
            if (followed != 0) return -1;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(fd);
            // As mkdir and open name it: the path that goes on below a file.
            return Stop(ENOTDIR, parts.empty() ? path : Join(path, parts.front()), stopped);
        }
        walk.enter(fd, path);
    }
    return 0;
}

}  // namespace

int WalkToFolder(const std::string& path, bool make, std::string* stopped, bool* made)
{
    if (made) *made = false;
    if (path.empty()) return Stop(ENOENT, path, stopped);
    Walk walk;
    if (!walk.start(path[0] == '/')) return Stop(errno, path, stopped);
    Parts parts = PartsOf(path);
    if (WalkFolders(walk, parts, make, stopped, made) != 0) return -1;
    return std::exchange(walk.folder, -1);
}

int WalkToFile(const std::string& path, WalkedFile* walked, std::string* stopped)
{
    if (path.empty()) return Stop(ENOENT, path, stopped);
    Walk walk;
    if (!walk.start(path[0] == '/')) return Stop(errno, path, stopped);
    Parts parts = PartsOf(path);
    for (;;) {
        std::string name = parts.empty() ? "." : std::move(parts.back());
        if (!parts.empty()) parts.pop_back();
        if (WalkFolders(walk, parts, false, stopped, nullptr) != 0) return -1;
        const std::string at = Join(walk.text, name);
        const int fd = name == "." || name == ".."
                           ? -1
                           : openat(walk.folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT && name != "." && name != "..") return Stop(errno, at, stopped);
        struct stat st;
        const bool link = fd >= 0 && fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
        const bool kernelFollows = link && OnProc(walk.folder) && MayFollow(walk.folder, st);
        if (!link || kernelFollows) {
            if (fd >= 0) close(fd);
            walked->folder = std::exchange(walk.folder, -1);
            walked->folderPath = walk.text.empty() ? "." : walk.text;
            walked->name = std::move(name);
            walked->kernelFollows = kernelFollows;
            return 0;
        }
        const int followed = Follow(walk, fd, st, at, parts, stopped);
        close(fd);
        if (followed != 0) return -1;
    }
}

std::string RefusedLink() { return refused; }

void ForgetRefusedLink() { refused.clear(); }
