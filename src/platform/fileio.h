// What the system code asks of files: opening, measuring, reading and writing
// through POSIX descriptors, the safe save, and the system's reason for a failure.
// The layer's public face for files; how each call does its work is the core's own
// business (fileio.cpp, filesave.cpp, syserror.cpp).
//
// Threads: every call may be made from any thread, and from several at once; each
// works only on the path or descriptor it is given and reports through errno,
// which is the calling thread's own.  A descriptor is used by one thread at a time.
// SystemErrorText reads the process's locale, so it must not race a setlocale.
#pragma once

#include <cstdint>
#include <string>

// Opens a regular file for reading; -1 (errno set) if it cannot be opened or is not
// a regular file (a directory, a FIFO or a device is never read: it could block or
// never end).  Never blocks.
// With size, stores the file's size as the open found it.
int OpenForReading(const char* path, int64_t* size = nullptr);

// Size in bytes of the regular file at path, or -1 if it cannot be opened as one.
int64_t MeasureFile(const char* path);

// Saving never destroys what was there, and keeps the file's identity: its owner,
// group, mode, extended attributes (which carry its ACLs) and every name it has.
// OpenForSaving gives a descriptor for the size bytes about to be written;
// FinishSaving, with keep true, makes what was written the file's content.
// - Every part of the path is walked in turn, and a symbolic link on the way, the
//   last part's included, is followed only as the kernel's protected_symlinks
//   rule would follow it: in a sticky folder that anyone may write to, only a
//   link of the folder's owner or of the saver.  Another is refused (EACCES, and
//   RefusedLink names it).  The save then works on the file found, in the folder
//   that names it; a dangling link names the file to make.
// - A new file is written unnamed (O_TMPFILE) in its folder and linked to its
//   name only when every write succeeded: a process killed meanwhile leaves
//   nothing.  MustBeNew never replaces: whatever holds the name by then, a link
//   included, makes the save fail with EEXIST.
// - A file that a rename can replace whole gets a new file beside it, given the
//   old one's identity (its mode after the last write, since a write clears the
//   set-ID bits), then renamed over it; the folder is then synced.
// - Where the file system or a missing /proc allows no unnamed file, the new file
//   has a temporary name (".brindlox-" and six characters) held with flock while
//   it lives; each save removes the names of that pattern in its folder that no
//   process holds.
// - A file with more than one name, in a folder that takes no new file, or whose
//   owner, group or attributes a new file could not be given, is written in place:
//   a copy of its content is made beside it (or, where the folder takes none, in
//   $TMPDIR, /var/tmp or /tmp), sharing the file's extents where the file system
//   can (FICLONE); the descriptor is a new file there, which takes the whole new
//   content first, so that a full disk, a quota or a size limit refuses the save
//   before any old byte changes, copy on write included.  Then the copy is named
//   "NAME.brindlox-backup-" and six characters, the new size reserved, the new
//   content shared or copied into the file, and once it is on disk the copy goes.
//   A failure after the first byte changed puts the old content back; a process
//   killed meanwhile leaves the copy for the user.
// - A volume with neither unnamed files, RENAME_NOREPLACE nor hard links (FAT
//   through FUSE) gets a new name made exclusively (O_EXCL) and empty, then the
//   complete temporary file renamed over it; a replacement is a rename over the
//   old file.  Where the volume keeps no modes or owners (fchmod, fchown: ENOSYS
//   or EOPNOTSUPP), that is no error, as with cp.
// - A file the saver may not write is refused as opening it for writing would
//   refuse it ("Permission denied"); a loop of links is ELOOP.
// - A target that is not a regular file (such as /dev/null, a FIFO or the pipe
//   behind /dev/stdout) is written directly and blocking, with no temporary file.
// On failure, or with keep false, the old file is as it was.  OpenForSaving
// returns -1 with errno set; FinishSaving returns 0 or an errno value, and where
// the old content could not be put back, leaves the copy and stores its path in
// kept (else kept is emptied).
enum class SaveTarget {
    MayReplace,  // a file at the name is replaced
    MustBeNew,   // the name must be free until the new file takes it
};
int OpenForSaving(const char* path, int64_t size, SaveTarget target = SaveTarget::MayReplace);
int FinishSaving(int fd, bool keep, std::string* kept = nullptr);

// The link that the calling thread's last save refused to follow, as the path
// named it on the way; "" when it refused none.
std::string RefusedLink();

// A path (the file system's bytes, read in the locale's encoding) as
// Windows-1252 text for a message; '?' for a character the code page lacks.
std::string PathText(const std::string& path);

// Whether FinishSaving syncs the folder after renaming into it; on by default.
// A batch of saves turns it off and syncs each folder once, after its last save:
// a crash before then may lose names, never the data behind a name.
void SyncFoldersOnSave(bool sync);

// Whether saves of new files (a name that holds nothing, or MustBeNew) keep each
// folder they save into open, for the process's later saves there: walked, swept
// of old temporaries and opened once rather than at every save; off by default.
// A batch that saves many files into few folders turns it on, for one thread's
// saves; off closes every kept folder.  A folder walked once is kept whatever
// its path comes to name later; where a save into one fails, the batch asks
// whether its path still names it, and if not forgets it and saves again.
void KeepSaveFolders(bool keep);
// Keeps the folder at path, found by a walk (O_PATH, taken over), where folders
// are kept and path has none yet; else closes it.
void KeepSaveFolder(const std::string& path, int found);
// Whether a folder is kept for path.
bool HoldsSaveFolder(const std::string& path);
// Forgets the folder kept for path where it has been removed, or path names
// another by now; whether it did.
bool ForgetMovedSaveFolder(const std::string& path);

// Writes all count bytes, resuming after short writes; count, or -1 with errno set.
long WriteAll(int fd, const void* data, long count);

// Reads up to count bytes, resuming after interruptions; the number read (0 at the
// end of the file) or -1 with errno set.
long ReadSome(int fd, void* data, long count);

// Appends what is left to read of fd to text; false, with errno set, if a read fails.
bool ReadToEnd(int fd, std::string& text);

// strerror's text for the error number err, converted from the encoding of the
// current locale to Windows-1252; a character the code page cannot hold, or a
// byte that is no character of the locale, becomes '?'.
std::string SystemErrorText(int err);
