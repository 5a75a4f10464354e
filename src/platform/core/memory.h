// Internals of the global memory table, for the layer's own use.
#pragma once

#include <cstddef>

// If p lies inside a locked global block, the number of bytes from p to the block's
// end; otherwise 0.  Lets playback read an image in place without trusting its header.
size_t LockedBytesFrom(const void* p);

// Keeps the block that GlobalFree gives back for the next GlobalAlloc that fits
// in it, so that a run of loads takes its pages from the system once.  Off by
// default; turning it off gives back the block kept.
void KeepFreedBlock(bool keep);
// The bytes of the block kept for reuse, 0 when none is.
size_t KeptBlockBytes();
