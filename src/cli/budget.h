// The one memory budget of a batch's workers, in memory they share: what the
// machine could give the batch when it began, less an allowance for each worker's
// own, taken by each item's sound and given back once it is done.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

constexpr int kMostWorkers = 1024;

// A worker's part of the budget.
struct BudgetSlot {
    uint64_t held;    // bytes of the budget it holds
    uint64_t ticket;  // its place in the queue for memory; 0: not waiting
};

// The fields are changed under lock, robust so that a worker killed while
// holding it does not stop the others.  changed is the word waiters sleep on (a
// futex), moved on whenever memory is taken or given back.
struct MemoryBudget {
    pthread_mutex_t lock;
    std::atomic<uint32_t> changed;
    std::atomic<int> waiters;
    uint64_t budget;  // UINT64_MAX: no limit is known
    int64_t free;     // below 0 when a file grew past what it asked for
    uint64_t tickets;
    int jobs;
    BudgetSlot slots[kMostWorkers];
};

// Sets up the budget for jobs workers, before they are forked.
void StartBudget(MemoryBudget& budget, int jobs);
void EndBudget(MemoryBudget& budget);
// In worker w's process: HoldMemory takes from budget from now on.
void TakeFromBudget(MemoryBudget& budget, int w);
// After an item: worker w holds only the block it keeps, and none while others wait.
void GiveBackMemory(MemoryBudget& budget, int w);
// Here, once worker w has ended: what it held is free, and it waits no more.
void ForgetWorker(MemoryBudget& budget, int w);
