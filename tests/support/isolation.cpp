/*
 * Gives a test's child process mounts or a user of its own. MountPrivately() leaves the shared
 * mount namespace, then mounts a tmpfs, or builds an image beside the folder and mounts it through
 * a loop device or fusefat. CannotMount() tries that same call in a throwaway child and remembers
 * the answer for each kind. RunAs() forks, changes the child's surroundings before the work
 * starts, and carries the returned text back through a pipe. The mounting functions report failure
 * as text, an empty string meaning success.
 */
#include "support/isolation.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A tmpfs over /proc, seen by this process alone.  Only the mount it goes on
// need be private for that: "/" itself is no mount point in a chroot.
bool HideProc()
{
    if (unshare(CLONE_NEWNS) != 0) return false;
    // Either call is enough. When both fail, the answer is true only if /proc/self is already
    // absent, so a visible /proc does not pass for a hidden one.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
        mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return access("/proc/self", F_OK) != 0;  // no /proc mounted: none to hide
    return mount("no-proc", "/proc", "tmpfs", 0, "size=1m") == 0;
}

// A line holds an optional "nodev", a tab and the type, so the text after the last blank is
// compared: "nodev\ttmpfs" gives "tmpfs".
bool KernelHas(const std::string& type)
{
    std::ifstream known("/proc/filesystems");
    for (std::string line; std::getline(known, line);)
        if (line.substr(line.find_last_of(" \t") + 1) == type) return true;
    return false;
}

// fusefat in the foreground, a child of this process that ends with it (and
// unmounts as it ends); "" once the image is mounted at at.
std::string MountFatFuse(const std::string& image, const std::string& at)
{
    struct stat before;
    if (stat(at.c_str(), &before) != 0) return std::string("no mount point: ") + std::strerror(errno);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl() took effect, its death signal would never come, so
        // the changed parent id is checked as well.
        if (getppid() != parent) _exit(1);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, 1);
        dup2(null, 2);
        execlp("fusefat", "fusefat", "-f", "-s", "-o", "rw+", image.c_str(), at.c_str(), nullptr);
        _exit(127);
    }
    if (pid < 0) return "fork failed";
    // The mount has happened once the folder's device number differs from the one noted before the
    // fork. 500 rounds of 10 ms make the 5 s limit, and a fusefat that exits early, or could not
    // be started at all, ends the wait sooner.
    for (int waited = 0; waited < 500; ++waited) {
        struct stat now;
        if (stat(at.c_str(), &now) == 0 && now.st_dev != before.st_dev) return {};
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return "fusefat ended at once";
        usleep(10000);
    }
    kill(pid, SIGTERM);
    return "fusefat did not mount in 5 s";
}

}  // namespace

const char* NameOf(FileSystem fs)
{
    switch (fs) {
    case FileSystem::Scratch: return "Scratch";
    case FileSystem::Tmpfs: return "Tmpfs";
    case FileSystem::Ext4: return "Ext4";
    case FileSystem::Btrfs: return "Btrfs";
    case FileSystem::FatFuse: return "FatFuse";
    case FileSystem::Vfat: return "Vfat";
    }
    return "?";
}

std::string NameOf(const Saver& saver)
{
    return std::string(saver.user == 0 ? "Root" : "Nobody") + (saver.withoutProc ? "WithoutProc" : "");
}

std::string MountPrivately(FileSystem kind, const std::string& at, const std::string& options)
{
    if (kind == FileSystem::Scratch) return {};
    std::error_code ignored;
    fs::create_directories(at, ignored);
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // The new namespace starts with copies that may still propagate to the old one; without this
    // step the mounts below could appear outside this process.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + std::strerror(errno);
    if (kind == FileSystem::Tmpfs) {
        // Options of "size=64k" become "size=64k,mode=0755", a root folder that other users can
        // enter but not write to.
        const std::string given = options.empty() ? "size=1g" : options;
        if (mount("brindlox-test", at.c_str(), "tmpfs", 0, (given + ",mode=0755").c_str()) != 0)
            return std::string("mounting tmpfs: ") + std::strerror(errno);
        return {};
    }
    // A sparse image beside the mount point, with its inode tables made lazily:
    // made and mounted in a fraction of a second.
    const std::string image = at + ".img";
    if (kind == FileSystem::FatFuse || kind == FileSystem::Vfat) {
        const std::string made = "truncate -s " + (options.empty() ? std::string("64M") : options) + " " +
                                 Quoted(image) + " && mkfs.vfat " + Quoted(image);
        if (std::system(("{ " + made + "; } >/dev/null 2>&1").c_str()) != 0) return "mkfs.vfat failed";
        if (kind == FileSystem::FatFuse) return MountFatFuse(image, at);
        const std::string vfat = "mount -t vfat -o loop " + Quoted(image) + " " + Quoted(at);
        if (std::system((vfat + " >/dev/null 2>&1").c_str()) != 0)
            return KernelHas("vfat") ? "mount -t vfat -o loop failed" : "this kernel has no vfat";
        return {};
    }
    const std::string mkfs = kind == FileSystem::Ext4
                                 ? "mkfs.ext4 -q -F -E lazy_itable_init=1,lazy_journal_init=1 "
                                 : "mkfs.btrfs -q -f ";
    // The steps are chained with &&, so the first that fails stops the rest and the command as a
    // whole fails. Removing lost+found lets a fresh ext4 start as empty as the other kinds.
    const std::string command = "truncate -s " + (options.empty() ? std::string("1G") : options) + " " +
                                Quoted(image) + " && " + mkfs + Quoted(image) + " && mount -o loop " +
                                Quoted(image) + " " + Quoted(at) + " && chmod 0755 " + Quoted(at) +
                                " && rm -rf " + Quoted(at + "/lost+found");
    if (std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) != 0)
        return std::string(kind == FileSystem::Ext4 ? "mkfs.ext4" : "mkfs.btrfs") +
               " or mount -o loop failed";
    return {};
}

void UnmountPrivately(FileSystem kind, const std::string& at)
{
    if (kind == FileSystem::Scratch) return;
    // A lazy unmount detaches the folder at once, even while files on it are still open.
    umount2(at.c_str(), MNT_DETACH);
}

std::string CannotMount(FileSystem kind)
{
    static std::map<FileSystem, std::string> known;
    if (kind == FileSystem::Scratch) return {};
    if (known.count(kind)) return known[kind];
    if (geteuid() != 0) return known[kind] = "mounting needs root";
    char folder[] = "/tmp/brindlox-mount-probe-XXXXXX";
    // The comma expression ignores what modprobe returns and asks the kernel's list again, so only
    // the type really being there counts.
    if (kind == FileSystem::Vfat && !KernelHas("vfat") &&
        (std::system("modprobe -q vfat >/dev/null 2>&1"), !KernelHas("vfat")))
        return known[kind] = "this kernel has no vfat, and modprobe vfat loads none";
    if (!mkdtemp(folder)) return known[kind] = "no temporary folder";
    const std::string at = std::string(folder) + "/mnt";
    // The probe runs in a child, so its mount namespace goes with it.
    const pid_t pid = fork();
    if (pid == 0) _exit(MountPrivately(kind, at).empty() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return known[kind] = ok ? "" : std::string("cannot mount ") + NameOf(kind) + " here";
}

Ran RunAs(const Saver& saver, const std::function<std::string()>& work,
          const std::function<bool(pid_t)>& meanwhile)
{
    int pipeFds[2];
    // Close-on-exec matters when the work starts a program that outlives it, such as fusefat: an
    // inherited write end would keep the parent's read loop from seeing the end.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {-1, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // Mounting needs root, so /proc is hidden before the user changes.
        if (saver.withoutProc && !HideProc()) _exit(3);
        if (saver.user != 0) {
            // The user id goes last: after setuid() the process no longer has the privilege to
            // drop its groups or change its group id.
            if (setgroups(0, nullptr) != 0 || setgid(saver.user) != 0 || setuid(saver.user) != 0) _exit(4);
            // A user's own process, as it would be had it been started by the user.
            prctl(PR_SET_DUMPABLE, 1);
        }
        const std::string out = work();
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(pipeFds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(5);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    // With this copy of the write end still open, the read loop below would never reach end of
    // file.
    close(pipeFds[1]);
    Ran ran{-1, ""};
    if (pid < 0) {
        close(pipeFds[0]);
        return ran;
    }
    if (meanwhile) {
        // WNOHANG gives 0 while the child runs. If the child ends here it is reaped and ran.status
        // is filled in; the waitpid() at the end then fails and leaves that status as it is.
        while (waitpid(pid, &ran.status, WNOHANG) == 0) {
            if (meanwhile(pid)) break;
            usleep(200);
        }
    }
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        ran.out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    waitpid(pid, &ran.status, 0);
    return ran;
}
