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
    size_t capacity = 0;  // what was allocated: a block shrinks, and a kept one is reused
    int locks = 0;
    bool used = false;
};

std::mutex tableLock;
std::vector<Block> table;  // handle h is table[h - 1]

bool keeping = false;
Block spare;  // the block kept for reuse, while keeping

void DropSpare()
{
    std::free(spare.bytes);
    spare = Block{};
}

Block* find(HGLOBAL h)
{
    if (h == 0 || h > table.size() || !table[h - 1].used) return nullptr;
    return &table[h - 1];
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, DWORD dwBytes)
{
    std::unique_lock<std::mutex> guard(tableLock);
    size_t slot = 0;
    while (slot < table.size() && table[slot].used) ++slot;
    if (slot == 0xFFFF) return 0;  // every handle is taken
    char* bytes = nullptr;
    size_t capacity = dwBytes;
    if (dwBytes > 0 && spare.bytes != nullptr && spare.capacity >= dwBytes) {
        bytes = spare.bytes;
        capacity = spare.capacity;
        spare = Block{};
    } else if (dwBytes > 0) {
        // Too small to serve: given back before a larger one is asked for.
        DropSpare();
        // A block the system would give only by overcommitting is refused: filling
        // it would call the OOM killer on the process.
        guard.unlock();
        if (dwBytes > AvailableMemory()) return 0;
        // A block that cannot be had is reported as 0, never as an exception.
        bytes = static_cast<char*>(std::malloc(dwBytes));
        if (!bytes) return 0;
        guard.lock();
        slot = 0;
        while (slot < table.size() && table[slot].used) ++slot;
        if (slot == 0xFFFF) {
            std::free(bytes);
            return 0;
        }
    }
    try {
        if (slot == table.size()) table.emplace_back();
    } catch (...) {
        std::free(bytes);
        return 0;
    }
    table[slot] = Block{.bytes = bytes, .size = dwBytes, .capacity = capacity, .used = true};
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
    if (keeping && b->bytes != nullptr && b->capacity > spare.capacity) {
        DropSpare();
        spare = Block{.bytes = b->bytes, .capacity = b->capacity};
    } else {
        std::free(b->bytes);
    }
    *b = Block{};
    return 0;
}

void KeepFreedBlock(bool keep)
{
    std::lock_guard<std::mutex> guard(tableLock);
    keeping = keep;
    if (!keep) DropSpare();
}

size_t KeptBlockBytes()
{
    std::lock_guard<std::mutex> guard(tableLock);
    return spare.capacity;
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
