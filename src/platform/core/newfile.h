// New files in a folder for the save: made without a name where they can be, else
// under a temporary name held with flock; named only once complete; and the copy
// of an old file's content kept while that file is written in place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// A folder opened for saving in: for reading where the saver may, so that it can
// be listed and synced, else for search alone (synced false).  -1, errno set.
// The path is walked as WalkToFolder walks it (pathwalk.h).
int OpenFolder(const std::string& path, bool* synced);

// The same for a folder that a walk found (open with O_PATH), which it takes over.
int ReopenFolder(int found, bool* synced);

// Removes from folder the temporary files that earlier saves left (a process
// killed while it wrote one) and that no live process holds: at the process's
// first save into that folder only, so that many saves into one large folder
// list it once.
void RemoveStaleTemporaries(int folder);

// A new file in folder, opened with flags (O_WRONLY or O_RDWR) and made with mode
// less the umask: unnamed where it can later be named, else under a temporary name
// in *temporary, which stays locked while the descriptor is open.  -1, errno set.
int NewFile(int folder, int flags, mode_t mode, std::string* temporary);

// The same for a file that goes straight to its name (NameNewFile), never by a
// temporary one: an unnamed file is not locked, and whether /proc can name one
// is asked at the process's first only.
int NewFileToLink(int folder, int flags, mode_t mode, std::string* temporary);

// Gives a complete new file its name, never replacing anything there (EEXIST).
// On a volume with neither RENAME_NOREPLACE nor hard links (FAT), the name is
// first made exclusively (O_EXCL) and the file renamed over that empty one.
// On success *temporary is cleared.  0 or an errno value.  With byDescriptor, an
// unnamed file is linked by its descriptor before /proc is tried, the order a
// batch's many saves take (NewFileToLink); the result is the same.
int NameNewFile(int fd, int folder, std::string* temporary, const std::string& name,
                bool byDescriptor = false);

// Gives a complete new file a name over whatever name holds.  0 or an errno value.
int NameOverOld(int fd, int folder, std::string* temporary, const std::string& name);

// Copies the first size bytes of from over to, sharing the file system's extents
// where it can (FICLONE); to is then size bytes long.  0 or an errno value.
int CopyContent(int from, int to, off_t size);

// The old content of a file about to be written in place, kept beside it (or,
// where its folder takes no new file, in the temporary folder): made without a
// name while the new content is written elsewhere, then named before the file's
// first byte changes, so that a process killed while it writes over the file
// leaves the copy for the user.
struct KeptCopy {
    int fd = -1;            // the copy, for reading back
    int folder = -1;        // where it is
    std::string temporary;  // its name until it is named, if it needs one
    std::string name;
    std::string path;  // for the user
};

// Copies the content of old (open for reading, as was found it), a file in
// folder at folderPath (folder -1 when it is not known), to a new file of its
// own, on disk but not yet named.  0 or an errno value: no room for the copy is
// refused here, before the file is touched.
int KeepCopy(int old, const struct stat& was, int folder, const std::string& folderPath, KeptCopy* copy);

// Names the copy after the file's name, and syncs its folder.  0 or an errno value.
int NameCopy(KeptCopy* copy, const std::string& name);

// Removes the copy once it is no longer needed; or, with keep, leaves it named.
void DropCopy(KeptCopy* copy, bool keep);
