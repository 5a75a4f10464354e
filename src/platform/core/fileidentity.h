// A new file given an old one's identity: what a rename over the old one must
// not lose.
#pragma once

#include <sys/stat.h>

// Gives fresh the owner, group, extended attributes (and only those: an ACL the
// folder would give a new file is taken away) and mode of old, as was found it;
// false where any of them cannot be had, but for a volume that keeps no owners
// or modes at all (fchown or fchmod: ENOSYS, EOPNOTSUPP).  The mode is to be given again after
// the last write (GiveModeBack), which clears the set-ID bits of a saver without
// CAP_FSETID.
bool TakeIdentity(int old, const struct stat& was, int fresh);

// Gives fd the mode again if a write took bits of it away; 0 or an errno value
// (EPERM where the bits did not take; 0 on a volume that keeps no modes).
int GiveModeBack(int fd, mode_t mode);
