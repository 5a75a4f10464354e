// Work on many files at once: each file in turn, or N at a time in worker
// processes (the system's state is one set of process-wide globals, so a worker is
// a process of its own, forked with everything the batch planned).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct Outcome {
    bool ok = true;
    std::string path;  // the file a failure is about; empty: the item's own
    std::string message;
};
inline Outcome Failure(std::string path, std::string message)
{
    return Outcome{.ok = false, .path = std::move(path), .message = std::move(message)};
}

// Runs work(i) for every i below count, on jobs processes (1: in this one), and
// calls done(i, outcome) here, in the order the items finish.  The items are
// handed out in order's order when it is given (count places), else 0, 1, 2...
// SIGINT and SIGTERM stop it handing out files; those under way are finished.
// Returns the signal that stopped it, or 0.  A worker that dies fails the item it
// was on, with the signal that ended it.
int RunBatch(size_t count, int jobs, const std::vector<uint64_t>* order,
             const std::function<Outcome(size_t)>& work,
             const std::function<void(size_t, const Outcome&)>& done);

// For the item under way in a worker: holds bytes of the one memory budget all
// the batch's workers share, the memory the batch could be given when it began
// (AvailableMemory), less an allowance for each worker's own.  An item that does
// not fit waits until others give memory back, in the order the items asked;
// false, at once, for more than the whole budget.  What an item held is given
// back once it is done, but for the block the worker keeps for the next item
// (KeepFreedBlock) while no other waits.  In a batch of one process, or where no
// limit is known, true at once: GlobalAlloc's own check is the budget there.
bool HoldMemory(uint64_t bytes);
