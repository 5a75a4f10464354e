// Outputs: the refusal of one that exists, and of one that is an input; the
// folders made above one; the size of a sound to be loaded; the folders synced
// once at the end of a batch, the ones it made among them.
#include "cli/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>

#include "cli/report.h"
#include "platform/core/pathwalk.h"
#include "platform/fileio.h"
#include "sound/sound.h"

void AddOutputNameOptions(CLI::App& command, std::string& dir, std::string& name)
{
    command
        .add_option("-o,--output", dir, "folder to write into, made if missing (default: the current folder)")
        ->type_name("DIR");
    command
        .add_option("--name", name,
                    "output name; {stem}, {title}, {n} and {dir} are filled in, .wav added if it gives no "
                    "extension (default: {stem}.wav)")
        ->type_name("TEMPLATE");
}

void AddJobsOption(CLI::App& command, int& jobs)
{
    command.add_option("-j,--jobs", jobs, "files worked on at once (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
}

std::string SaveFailure(int err, bool force)
{
    if (err == EEXIST && !force) return kAlreadyExists;
    const std::string kept = GetKeptCopyPath();
    const std::string link = err == EACCES ? RefusedLink() : std::string();
    return std::strerror(err) + (link.empty() ? "" : " (" + link + ": " + szRefusedLinkText + ")") +
           (kept.empty() ? "" : "; the old content is kept in " + kept);
}

std::string RefuseOutput(const std::string& path, bool force)
{
    struct stat st;
    if (!force && lstat(path.c_str(), &st) == 0) return kAlreadyExists;
    return {};
}

bool SameFile(const std::string& path, const std::string& other)
{
    struct stat a, b;
    return stat(path.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::string PathFailure(int err, const std::string& where)
{
    const bool refused = err == EACCES && RefusedLink() == where;
    return std::strerror(err) + (refused ? std::string(" (") + szRefusedLinkText + ")" : "");
}

bool MakeFoldersFor(const std::string& path, std::string& failed)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return true;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    // A folder kept for the batch's saves was made, or found, by its first.
    if (HoldsSaveFolder(folder)) return true;
    const int found = WalkToFolder(folder, true, &failed);
    if (found < 0) return false;
    KeepSaveFolder(folder, found);
    return true;
}

uint64_t SoundBlockFor(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

namespace {

// The folder path is named in, without the slashes that end it ("a//b": "a"), so
// that one folder is one name.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    const size_t end = path.find_last_not_of('/', slash);
    return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

bool Missing(const std::string& folder)
{
    struct stat st;
    return stat(folder.c_str(), &st) != 0 && errno == ENOENT;
}

// Syncs a folder the batch may have named into, walked as a save walks it; 0 or
// an errno value, with the part of the path that failed in *failed.  One that is
// not there took no name; one the user may only search, not read, cannot be
// opened to be synced, as a save finds too.
int SyncFolder(const std::string& folder, std::string* failed)
{
    *failed = folder;
    const int found = WalkToFolder(folder, false, failed);
    if (found < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    const int fd = openat(found, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = fd < 0 ? errno == EACCES ? 0 : errno : fsync(fd) == 0 ? 0 : errno;
    if (fd >= 0) close(fd);
    close(found);
    *failed = folder;
    return err;
}

}  // namespace

FolderSync::FolderSync() { SyncFoldersOnSave(false); }

FolderSync::~FolderSync()
{
    if (!finished_) SyncFoldersOnSave(true);
}

void FolderSync::note(const std::string& output)
{
    std::string folder = FolderOf(output);
    // A folder seen before has had the ones above it looked at too.
    if (!folders_.insert(folder).second) return;
    // A link on its way that a walk refuses now refuses every save into it, and
    // each of those says so; the sync then leaves it alone.
    std::string stopped;
    if (const int found = WalkToFolder(folder, false, &stopped); found >= 0)
        close(found);
    else if (errno == EACCES && RefusedLink() == stopped)
        refusedLinks_.insert(stopped);
    while (missing_.count(folder) == 0 && Missing(folder)) {
        missing_.insert(folder);
        folder = FolderOf(folder);
    }
}

size_t FolderSync::finish()
{
    finished_ = true;
    SyncFoldersOnSave(true);
    // A folder the run made is only lasting once the folder it was made in is
    // synced too; one it did not make after all gave that folder no name.
    std::set<std::string> folders = folders_;
    for (const std::string& made : missing_)
        if (!Missing(made)) {
            folders.insert(made);
            folders.insert(FolderOf(made));
        }
    size_t failed = 0;
    // A folder sorts before those inside it: backwards, each is synced after them.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string where;
        if (const int err = SyncFolder(*it, &where)) {
            if (err == EACCES && RefusedLink() == where && refusedLinks_.count(where) != 0) continue;
            ReportError(where, "cannot be synced: " + PathFailure(err, where));
            ++failed;
        }
    }
    return failed;
}
