// Paths walked one part at a time, from descriptor to descriptor, so that a link
// is followed only where the kernel's protected_symlinks rule would follow it, and
// on every part of the path, not only its last: in a sticky folder that anyone may
// write to, a link is followed only when it is the folder owner's or the
// follower's own (the file system user id).  A link refused is EACCES, and the
// walk names it.
#pragma once

#include <string>

// The folder at path, opened with O_PATH; -1, errno set, with the part of the path
// where the walk stopped (a link refused, a folder that could not be made) in
// *stopped.  With make, a folder missing on the way is made (0777 less the
// umask); *made, if given, is whether any was.
int WalkToFolder(const std::string& path, bool make, std::string* stopped = nullptr, bool* made = nullptr);

// Where the file at path is, every link on the way followed as above, the last
// part's own too: its folder (O_PATH) and its name there, which is no link (it
// may name nothing yet) unless kernelFollows.
struct WalkedFile {
    int folder = -1;
    std::string folderPath;  // as walked, for messages and for the copy's place
    std::string name;
    // A link of /proc's own (such as /proc/self/fd/1 behind /dev/stdout), which
    // leads to an open file rather than to a path: the kernel follows it.
    bool kernelFollows = false;
};
// 0, or -1 with errno set and the stopping part in *stopped.
int WalkToFile(const std::string& path, WalkedFile* walked, std::string* stopped = nullptr);

// A walk that refuses a link records it for this thread (RefusedLink, fileio.h);
// this forgets it, as each save begins.
void ForgetRefusedLink();
