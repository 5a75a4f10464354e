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
// OpenForSaving follows symbolic links to the file they name (a dangling one names
// the file to create) and gives a descriptor for the size bytes about to be written;
// FinishSaving, with keep true, makes what was written the file's content.
// - A new file, or one that a rename can replace whole, is written to an unnamed
//   file in its folder (O_TMPFILE), which is given a short name and renamed over
//   the target only when every write succeeded; the folder is then synced.  A
//   process killed during the save leaves nothing behind.  Where the file system
//   or a missing /proc allows no unnamed file, the new file has that short name
//   from the start.
// - A file with more than one name, in a folder that takes no new file, or whose
//   owner, group or attributes a new file could not be given, is written in place
//   once its new size has been reserved: a full disk or a size limit is reported
//   before any old byte changes, and the old size is put back.
// - A file the saver may not write is refused as opening it for writing would
//   refuse it ("Permission denied"); a loop of links is ELOOP.
// - A target that is not a regular file (such as /dev/null) is written directly.
// On failure, or with keep false, the old file is as it was (but for bytes already
// written in place before a write failed).  OpenForSaving returns -1 with errno
// set; FinishSaving returns 0 or an errno value.
int OpenForSaving(const char* path, int64_t size);
int FinishSaving(int fd, bool keep);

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
