// The folders a batch keeps open for its saves of new files: each walked, swept
// and opened once a process, by the path its saves name it with.
#include "platform/core/savefolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/core/newfile.h"
#include "platform/fileio.h"

namespace {

// Bounded: a batch over many folders walks the ones it drops again.
constexpr size_t kMostKeptFolders = 64;
std::mutex keptLock;
std::map<std::string, KeptFolder> keptFolders;
std::atomic<bool> keepFolders{false};

// The caller holds keptLock, which is not recursive and is not taken here.
void CloseKeptFolders()
{
    for (const auto& [path, kept] : keptFolders) close(kept.fd);
    keptFolders.clear();
}

}  // namespace

// Hands out the number of a descriptor the map still owns, so the caller must not close it.
KeptFolder KeptSaveFolder(const std::string& path)
{
    std::lock_guard<std::mutex> guard(keptLock);
    const auto it = keptFolders.find(path);
    return it == keptFolders.end() ? KeptFolder{} : it->second;
}

bool KeepingSaveFolders() { return keepFolders.load(); }

bool KeepOpenFolder(const std::string& path, int folder, bool synced)
{
    if (!keepFolders.load()) return false;
    std::lock_guard<std::mutex> guard(keptLock);
    if (keptFolders.count(path) != 0) return false;
    // At the limit the whole map is emptied, not one entry: with 64 kept, a 65th path closes them
    // all and is then the only one.
    if (keptFolders.size() >= kMostKeptFolders) CloseKeptFolders();
    keptFolders[path] = KeptFolder{folder, synced};
    return true;
}

void KeepSaveFolders(bool keep)
{
    std::lock_guard<std::mutex> guard(keptLock);
    keepFolders.store(keep);
    if (!keep) CloseKeptFolders();
}

// Takes over found on every path: closed here when nothing is kept, else passed on to
// ReopenFolder.
void KeepSaveFolder(const std::string& path, int found)
{
    if (!keepFolders.load()) {
        close(found);
        return;
    }
    bool synced = false;
    const int folder = ReopenFolder(found, &synced);
    if (folder < 0) return;
    // Swept before it is entered in the map, since KeepOpenFolder's folders are taken as swept
    // already.
    RemoveStaleTemporaries(folder);
    // On false the map has not taken the descriptor, so it is still ours to close.
    if (!KeepOpenFolder(path, folder, synced)) close(folder);
}

bool HoldsSaveFolder(const std::string& path) { return keepFolders.load() && KeptSaveFolder(path).fd >= 0; }

bool ForgetMovedSaveFolder(const std::string& path)
{
    std::lock_guard<std::mutex> guard(keptLock);
    const auto it = keptFolders.find(path);
    if (it == keptFolders.end()) return false;
    struct stat kept, named;
    // An open descriptor follows its folder through a rename or removal, so the path is looked up
    // afresh and device and inode compared. If the folder was renamed and another made at path,
    // the inodes differ and the entry goes; a failed stat or a link count of 0 drops it too.
    if (fstat(it->second.fd, &kept) == 0 && kept.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
        named.st_dev == kept.st_dev && named.st_ino == kept.st_ino)
        return false;
    close(it->second.fd);
    keptFolders.erase(it);
    return true;
}
