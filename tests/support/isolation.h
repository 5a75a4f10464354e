// Real surroundings for a test's child process: file systems mounted where only
// the child sees them, another user through setuid, and a view without /proc.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

enum class FileSystem {
    Scratch,  // the temporary folder's own file system; nothing is mounted
    Tmpfs,
    Ext4,     // an image file on a loop device
    Btrfs,    // the same, where extents can be shared (FICLONE)
    FatFuse,  // a FAT image through fusefat: no O_TMPFILE, hard links, modes or owners
    Vfat,     // the same image through the kernel's vfat, where the kernel has it
};
const char* NameOf(FileSystem fs);

// Why this process cannot mount fs in a mount namespace of its own (tried once per
// process, in a child), or "" when it can.
std::string CannotMount(FileSystem fs);

// Gives the calling process (a test's child) a mount namespace of its own and
// mounts fs at the folder at, which it makes (a tmpfs with options, such as
// "size=64k", if given; for an image, its size, such as "160M"); whatever is
// mounted goes away with the process (fusefat's daemon ends with it).  "" or
// what went wrong.
std::string MountPrivately(FileSystem fs, const std::string& at, const std::string& options = "");

// Takes away what MountPrivately mounted, so that the folder can be removed.
void UnmountPrivately(FileSystem fs, const std::string& at);

constexpr uid_t kNobody = 65534;

// Who runs the work of RunAs: a user id, and whether /proc is hidden from it (a
// tmpfs mounted over it in a mount namespace of its own), as in a container that
// has none.  In a chroot, where "/" is no mount point, the mount over /proc is
// the one made private; where no /proc is mounted at all, nothing is hidden.
struct Saver {
    uid_t user;
    bool withoutProc;
};
std::string NameOf(const Saver& saver);

struct Ran {
    int status;       // from waitpid
    std::string out;  // what the work returned
};

// Runs work in a forked child that has become the saver (setgroups, setgid and
// setuid to the user when it is not root); what it returns comes back in out.
// While the child runs, meanwhile (if any) is called with its pid until it
// returns true or the child ends.
Ran RunAs(const Saver& saver, const std::function<std::string()>& work,
          const std::function<bool(pid_t)>& meanwhile = nullptr);
