// Global memory blocks: heap blocks behind a table of 16-bit handles.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/core/availmem.h"
#include "platform/core/memory.h"
#include "platform/windows.h"

namespace {

struct Block {
    char* bytes = nullptr;
    size_t size = 0;
    int locks = 0;
    bool used = false;
};

std::mutex tableLock;
std::vector<Block> table;  // handle h is table[h - 1]

Block* find(HGLOBAL h)
{
    if (h == 0 || h > table.size() || !table[h - 1].used) return nullptr;
    return &table[h - 1];
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, DWORD dwBytes)
{
    // A block the system would give only by overcommitting is refused: filling
    // it would call the OOM killer on the process.
    if (dwBytes > 0 && dwBytes > AvailableMemory()) return 0;
    std::lock_guard<std::mutex> guard(tableLock);
    size_t slot = 0;
    while (slot < table.size() && table[slot].used) ++slot;
    if (slot == 0xFFFF) return 0;  // every handle is taken
    // A block that cannot be had is reported as 0, never as an exception.
    char* bytes = nullptr;
    if (dwBytes > 0) {
        bytes = static_cast<char*>(std::malloc(dwBytes));
        if (!bytes) return 0;
    }
    try {
        if (slot == table.size()) table.emplace_back();
    } catch (...) {
        std::free(bytes);
        return 0;
    }
    table[slot] = Block{bytes, dwBytes, 0, true};
    return static_cast<HGLOBAL>(slot + 1);
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT)
{
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(hMem);
    // A block only ever shrinks, and stays where it is: locked, it cannot move.
    if (!b || dwBytes > b->size) return 0;
    b->size = dwBytes;
    return hMem;
}

LPVOID GlobalLock(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(hMem);
    if (!b) return nullptr;
    ++b->locks;
    return b->bytes;  // null for a 0-byte block
}

BOOL GlobalUnlock(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(hMem);
    if (!b || b->locks == 0) return FALSE;
    --b->locks;
    return b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(hMem);
    if (!b) return hMem;
    std::free(b->bytes);
    *b = Block{};
    return 0;
}

DWORD GlobalSize(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(hMem);
    return b ? static_cast<DWORD>(b->size) : 0;
}

size_t LockedBytesFrom(const void* p)
{
    std::lock_guard<std::mutex> guard(tableLock);
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (const Block& b : table) {
        const auto start = reinterpret_cast<uintptr_t>(b.bytes);
        if (b.used && b.locks > 0 && b.bytes && at >= start && at < start + b.size)
            return start + b.size - at;
    }
    return 0;
}
