// Work on many files at once: each file in turn, or N at a time in worker
// processes (the system's state is one set of process-wide globals, so a worker is
// a process of its own, forked with everything the batch planned).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

struct Outcome {
    bool ok = true;
    std::string path;  // the file a failure is about; empty: the item's own
    std::string message;
};
inline Outcome Failure(std::string path, std::string message)
{
    return Outcome{false, std::move(path), std::move(message)};
}

// Runs work(i) for every i below count, on jobs processes (1: in this one), and
// calls done(i, outcome) here, in the order the items finish.  SIGINT and SIGTERM
// stop it handing out files; those under way are finished.  Returns the signal
// that stopped it, or 0.
int RunBatch(size_t count, int jobs, const std::function<Outcome(size_t)>& work,
             const std::function<void(size_t, const Outcome&)>& done);

// Ends the process as the signal that stopped a batch would have, once its
// summary is out.
[[noreturn]] void EndBySignal(int signal);

// The number of processors this process may run on.
int ProcessorCount();
