// Low-level file handles: POSIX descriptors, opened the way the program needs them.
#pragma once

#include <cstdint>

// Opens a regular file for reading; -1 (errno set) if it cannot be opened or is not
// a regular file (a directory, a FIFO or a device is never read: it could block or
// never end).  Never blocks.
int OpenForReading(const char* path);

// Size in bytes of the regular file at path, or -1 if it cannot be opened as one.
int64_t MeasureFile(const char* path);

// Saving never destroys what was there: OpenForSaving gives a descriptor on a new
// temporary file beside the target (following a symbolic link to its target and
// keeping an existing file's permission bits); FinishSaving closes it and, if
// keep is true and every step succeeded, renames it over the target.  On any failure,
// or with keep false, the temporary file is removed and the target is untouched.
// A target that is not a regular file (such as /dev/null) is written directly.
// OpenForSaving returns -1 with errno set; FinishSaving returns 0 or an errno value.
int OpenForSaving(const char* path);
int FinishSaving(int fd, bool keep);

// Writes all count bytes, resuming after short writes; count, or -1 with errno set.
long WriteAll(int fd, const void* data, long count);

// Reads up to count bytes, resuming after interruptions; the number read (0 at the
// end of the file) or -1 with errno set.
long ReadSome(int fd, void* data, long count);
