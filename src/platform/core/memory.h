// Internals of the global memory table, for the layer's own use.
#pragma once

#include <cstddef>

// If p lies inside a locked global block, the number of bytes from p to the block's
// end; otherwise 0.  Lets playback read an image in place without trusting its header.
size_t LockedBytesFrom(const void* p);
