// The batch's memory budget: a robust shared mutex over the counts, a futex to
// wait on, and tickets that keep the waiters in the order they asked.
#include "cli/budget.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "cli/batch.h"
#include "platform/core/availmem.h"
#include "platform/core/memory.h"

namespace {

constexpr uint64_t kNoLimit = UINT64_MAX;
// What a worker may hold besides its block: its stack, its heap, the pages of the
// batch it writes to.
constexpr uint64_t kWorkerAllowance = 16 << 20;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");

// In a worker process: the budget it takes from, and its slot.
MemoryBudget* mine = nullptr;
int worker = -1;

uint32_t* FutexWord(MemoryBudget& b) { return reinterpret_cast<uint32_t*>(&b.changed); }

void Lock(MemoryBudget& b)
{
    if (pthread_mutex_lock(&b.lock) != EOWNERDEAD) return;
    // Its owner died in the middle of a change: what is free follows from what
    // each holds, and who waits from the tickets.
    int64_t held = 0;
    int waiters = 0;
    for (int w = 0; w < b.jobs; ++w) {
        held += static_cast<int64_t>(b.slots[w].held);
        waiters += b.slots[w].ticket != 0;
    }
    b.free = static_cast<int64_t>(b.budget) - held;
    b.waiters.store(waiters);
    pthread_mutex_consistent(&b.lock);
}

void Unlock(MemoryBudget& b) { pthread_mutex_unlock(&b.lock); }

// Under lock: tells those asleep on the budget to look again.
void Changed(MemoryBudget& b) { b.changed.fetch_add(1); }

void WakeWaiters(MemoryBudget& b)
{
    if (b.waiters.load() > 0) syscall(SYS_futex, FutexWord(b), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// The worker whose turn it is to be given memory, or -1.
int FirstInLine(const MemoryBudget& b)
{
    int first = -1;
    for (int w = 0; w < b.jobs; ++w)
        if (b.slots[w].ticket != 0 && (first < 0 || b.slots[w].ticket < b.slots[first].ticket)) first = w;
    return first;
}

void GiveBackKeptBlock()
{
    KeepFreedBlock(false);
    KeepFreedBlock(true);
}

// Holds at least need bytes of the budget for worker w, waiting in line for them
// if they are not free or others wait already.
void TakeMemory(MemoryBudget& b, int w, uint64_t need)
{
    BudgetSlot& me = b.slots[w];
    Lock(b);
    if (need <= me.held) return Unlock(b);
    if (b.waiters.load() == 0 && b.free >= static_cast<int64_t>(need - me.held)) {
        b.free -= static_cast<int64_t>(need - me.held);
        me.held = need;
        return Unlock(b);
    }
    Unlock(b);
    // A worker never waits holding memory, so that those it waits for can finish.
    GiveBackKeptBlock();
    Lock(b);
    b.free += static_cast<int64_t>(me.held);
    me.held = 0;
    me.ticket = ++b.tickets;
    b.waiters.fetch_add(1);
    Changed(b);
    for (;;) {
        if (FirstInLine(b) == w && b.free >= static_cast<int64_t>(need)) {
            b.free -= static_cast<int64_t>(need);
            me.held = need;
            me.ticket = 0;
            b.waiters.fetch_sub(1);
            Changed(b);
            Unlock(b);
            WakeWaiters(b);  // the next in line may fit too
            return;
        }
        const uint32_t seen = b.changed.load();
        Unlock(b);
        syscall(SYS_futex, FutexWord(b), FUTEX_WAIT, seen, nullptr, nullptr, 0);
        Lock(b);
    }
}

}  // namespace

void StartBudget(MemoryBudget& b, int jobs)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&b.lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    // The allowance never takes more than half: many workers on a small machine
    // still leave the sounds room.
    const uint64_t available = AvailableMemory();
    const uint64_t allowance = std::min(kWorkerAllowance * static_cast<uint64_t>(jobs), available / 2);
    b.budget = available == UINT64_MAX ? kNoLimit : available - allowance;
    b.free = b.budget == kNoLimit ? 0 : static_cast<int64_t>(b.budget);
    b.jobs = jobs;
}

void EndBudget(MemoryBudget& b) { pthread_mutex_destroy(&b.lock); }

void TakeFromBudget(MemoryBudget& b, int w)
{
    mine = &b;
    worker = w;
}

bool HoldMemory(uint64_t bytes)
{
    if (mine == nullptr || mine->budget == kNoLimit) return true;
    if (bytes > mine->budget) return false;
    TakeMemory(*mine, worker, bytes);
    return true;
}

void GiveBackMemory(MemoryBudget& b, int w)
{
    if (b.budget == kNoLimit) return;
    if (b.waiters.load() > 0) GiveBackKeptBlock();
    const uint64_t kept = KeptBlockBytes();
    BudgetSlot& me = b.slots[w];
    Lock(b);
    const int64_t returned = static_cast<int64_t>(me.held) - static_cast<int64_t>(kept);
    b.free += returned;
    me.held = kept;
    if (returned != 0) Changed(b);
    Unlock(b);
    if (returned > 0) WakeWaiters(b);
}

void ForgetWorker(MemoryBudget& b, int w)
{
    BudgetSlot& me = b.slots[w];
    Lock(b);
    b.free += static_cast<int64_t>(me.held);
    me.held = 0;
    if (me.ticket != 0) b.waiters.fetch_sub(1);
    me.ticket = 0;
    Changed(b);
    Unlock(b);
    WakeWaiters(b);
}
