// What makes a file that file, beyond its content: owner, group, extended
// attributes (which carry its ACLs) and mode, given to a new file that replaces it.
#include "platform/core/fileidentity.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// Copies a file's owner, extended attributes and mode onto the new file that is to replace it,
// then reads owner and mode back to confirm them. The two helpers here report trouble by throwing
// errno as an int, which TakeIdentity catches and turns into false. GiveModeBack runs on its own
// after the writing is done and reports an errno value instead.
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
    // The names lie end to end, each closed by a zero byte: "user.a" and "user.b" take 14 bytes
    // and give two entries. An empty list gives none.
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
            // The value may have shrunk since its size was asked for, so the spare bytes are cut
            // off.
            value.resize(static_cast<size_t>(got));
            return value;
        }
        if (errno != ERANGE) throw errno;
    }
}

// A volume that keeps no owners or modes at all (FAT through FUSE) says so;
// there, as with cp, a mode or owner that cannot be kept is no error.
bool KeepsNone(int err) { return err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

bool TakeIdentity(int old, const struct stat& was, int fresh)
{
    try {
        struct stat now;
        if (fstat(fresh, &now) != 0) return false;
        bool keepsNone = false;
        if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) &&
            fchown(fresh, was.st_uid, was.st_gid) != 0) {
            if (!KeepsNone(errno)) return false;
            keepsNone = true;
        }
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
        if (fchmod(fresh, was.st_mode & 07777) != 0) {
            if (!KeepsNone(errno)) return false;
            keepsNone = true;
        }
        if (fstat(fresh, &now) != 0) return false;
        return keepsNone ||
               (now.st_mode == was.st_mode && now.st_uid == was.st_uid && now.st_gid == was.st_gid);
    } catch (int) {
        return false;
    }
}

int GiveModeBack(int fd, mode_t mode)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (st.st_mode == mode) return 0;
    if (fchmod(fd, mode & 07777) != 0) return KeepsNone(errno) ? 0 : errno;
    if (fstat(fd, &st) != 0) return errno;
    return st.st_mode == mode ? 0 : EPERM;
}
