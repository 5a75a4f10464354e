// How much memory the process can still be given without being killed for it.
#pragma once

#include <cstdint>

// The bytes the process can take now: the least of the system's MemAvailable
// (/proc/meminfo) and, for each memory limit of the process's control group and
// the groups above it (cgroup v2 memory.max, or v1 memory.limit_in_bytes), the
// limit less what the group uses, plus the file pages it holds, which the kernel
// reclaims before it kills.  UINT64_MAX where none of these can be read.
uint64_t AvailableMemory();
