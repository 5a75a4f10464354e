// The batch runner: a shared counter hands out the files and a shared budget the
// memory they need; each worker sends back one record per file through a pipe of
// its own, a few at a time.
#include "cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/budget.h"
#include "cli/signals.h"
#include "platform/core/memory.h"
#include "platform/fileio.h"

namespace {

constexpr uint64_t kNone = UINT64_MAX;
constexpr size_t kMostHeld = 256;
constexpr std::chrono::milliseconds kHeldFor{10};

// In shared memory when there are workers, so all of them take from one count and
// one budget.
struct Shared {
    std::atomic<size_t> next;  // the first place in the hand-out order not handed out yet
    std::atomic<bool> stopped;
    size_t count;
    std::atomic<uint64_t> current[kMostWorkers];  // the item each worker is on, kNone between items
    MemoryBudget memory;
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores to it");

Shared* shared = nullptr;
// In shared memory beside it: a bit an item, set by the worker that finished it
// with nothing to tell, so that one whose record was still to be sent when its
// worker ended counts as done.
std::atomic<uint64_t>* finished = nullptr;
size_t finishedWords = 0;

bool Finished(size_t i) { return finished != nullptr && (finished[i / 64].load() >> (i % 64) & 1) != 0; }
// From the stop handler: no file is handed out after this; the ones under way
// finish, as if nothing happened.
void MarkStopped()
{
    if (shared != nullptr) shared->stopped.store(true);
}

std::string HowItEnded(int status)
{
    if (!WIFSIGNALED(status)) return "its worker process ended before finishing it";
    const int signal = WTERMSIG(status);
    const char* name = sigabbrev_np(signal);
    return "its worker process was killed by " +
           (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
}

// A record's head, as the worker that wrote it laid it out (parent and worker are
// one program).
struct RecordHead {
    uint64_t index;
    uint32_t pathSize, messageSize;
    bool ok;
};

std::string Encode(size_t index, const Outcome& o)
{
    RecordHead head{};  // its padding zero too
    head.index = index;
    head.pathSize = static_cast<uint32_t>(o.path.size());
    head.messageSize = static_cast<uint32_t>(o.message.size());
    head.ok = o.ok;
    std::string r(reinterpret_cast<const char*>(&head), sizeof head);
    return r + o.path + o.message;
}

// Takes one whole record off the front of buffer, if there is one.
bool Decode(std::string& buffer, size_t& index, Outcome& o)
{
    RecordHead head;
    if (buffer.size() < sizeof head) return false;
    std::memcpy(&head, buffer.data(), sizeof head);
    const size_t size = sizeof head + head.pathSize + head.messageSize;
    if (buffer.size() < size) return false;
    index = head.index;
    o.ok = head.ok;
    o.path = buffer.substr(sizeof head, head.pathSize);
    o.message = buffer.substr(sizeof head + head.pathSize, head.messageSize);
    buffer.erase(0, size);
    return true;
}

const std::vector<uint64_t>* handOut = nullptr;  // the order files are handed out in; null: as they come

// The item at place k of the hand-out order.
size_t ItemAt(size_t k) { return handOut != nullptr ? (*handOut)[k] : k; }

// The next file for worker w, unless the batch is done or stopped.
bool Take(int w, size_t& i)
{
    if (shared->stopped.load()) return false;
    const size_t k = shared->next.fetch_add(1);
    if (k >= shared->count) return false;
    i = ItemAt(k);
    shared->current[w].store(i);
    return true;
}

[[noreturn]] void Worker(int w, int out, pid_t parent, const std::function<Outcome(size_t)>& work)
{
    // A worker never outlives its batch: a killed parent takes its workers with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    TakeFromBudget(shared->memory, w);
    KeepFreedBlock(true);
    // Records of items with nothing to tell wait for a few more, up to kHeldFor:
    // a write (and the parent's wake-up) for each would cost a small item as much
    // as its work.  One with a line to tell goes at once, with those before it.
    std::string records;
    size_t held = 0;
    std::chrono::steady_clock::time_point since;
    const auto send = [&] {
        if (WriteAll(out, records.data(), static_cast<long>(records.size())) < 0) _exit(1);
        records.clear();
        held = 0;
    };
    for (size_t i; Take(w, i);) {
        const Outcome o = work(i);
        const bool plain = o.ok && o.path.empty() && o.message.empty();
        if (plain) finished[i / 64].fetch_or(uint64_t{1} << (i % 64));
        records += Encode(i, o);
        GiveBackMemory(shared->memory, w);
        const auto now = std::chrono::steady_clock::now();
        if (held++ == 0) since = now;
        if (!plain || held >= kMostHeld || now - since >= kHeldFor) send();
        shared->current[w].store(kNone);
    }
    if (held > 0) send();
    _exit(0);
}

struct Running {
    int slot;
    pid_t pid;
    int fd;
    std::string buffer;
};

// What the parent has told of the batch: each item once, whoever tells it.
struct Told {
    const std::function<void(size_t, const Outcome&)>& done;
    std::vector<bool> items;
    void tell(size_t i, const Outcome& o)
    {
        if (i >= items.size() || items[i]) return;
        items[i] = true;
        done(i, o);
    }
};

// One process: the block's own check of the memory left is the budget.
int RunHere(size_t count, const std::function<Outcome(size_t)>& work,
            const std::function<void(size_t, const Outcome&)>& done)
{
    static Shared local;
    local.next.store(0);
    local.stopped.store(false);
    local.count = count;
    shared = &local;
    CatchStops(MarkStopped);
    KeepFreedBlock(true);
    for (size_t i; Take(0, i);) done(i, work(i));
    KeepFreedBlock(false);
    shared = nullptr;
    handOut = nullptr;
    return StopSignal();
}

void UnmapFinished()
{
    if (finished != nullptr) munmap(finished, finishedWords * sizeof(uint64_t));
    finished = nullptr;
}

// The batch's state shared with jobs workers, and the workers forked on it: none
// when either cannot be had.
std::vector<Running> StartWorkers(size_t count, int jobs, const std::function<Outcome(size_t)>& work)
{
    void* mapped = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return {};
    finishedWords = count / 64 + 1;
    void* bits = mmap(nullptr, finishedWords * sizeof(uint64_t), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (bits == MAP_FAILED) {
        munmap(mapped, sizeof(Shared));
        return {};
    }
    finished = static_cast<std::atomic<uint64_t>*>(bits);  // zero, as mapped
    shared = new (mapped) Shared;
    shared->next.store(0);
    shared->stopped.store(false);
    shared->count = count;
    StartBudget(shared->memory, jobs);
    for (int w = 0; w < jobs; ++w) shared->current[w].store(kNone);
    CatchStops(MarkStopped);

    std::fflush(nullptr);
    const pid_t parent = getpid();
    std::vector<Running> workers;
    for (int w = 0; w < jobs; ++w) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            for (const Running& r : workers) close(r.fd);
            Worker(w, fds[1], parent, work);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        workers.push_back({w, pid, fds[0], {}});
    }
    if (workers.empty()) {
        EndBudget(shared->memory);
        munmap(shared, sizeof(Shared));
        shared = nullptr;
        UnmapFinished();
    }
    return workers;
}

// The workers' records told as they come, and the item each worker was on when
// it ended, until all have ended.
void PollWorkers(std::vector<Running>& workers, Told& told)
{
    while (!workers.empty()) {
        std::vector<pollfd> fds;
        for (const Running& r : workers) fds.push_back({r.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            // No way left to hear from them: the workers end before the state
            // they share with us goes; their files are reported unfinished below.
            for (const Running& r : workers) {
                kill(r.pid, SIGKILL);
                close(r.fd);
                while (waitpid(r.pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                ForgetWorker(shared->memory, r.slot);
            }
            workers.clear();
            return;
        }
        for (size_t k = fds.size(); k-- > 0;) {
            if (fds[k].revents == 0) continue;
            Running& r = workers[k];
            char chunk[8192];
            const ssize_t n = read(r.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                r.buffer.append(chunk, static_cast<size_t>(n));
                size_t i;
                Outcome o;
                while (Decode(r.buffer, i, o)) told.tell(i, o);
                continue;
            }
            close(r.fd);
            int status = 0;
            while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
            }
            const uint64_t unfinished = shared->current[r.slot].load();
            ForgetWorker(shared->memory, r.slot);
            if (unfinished != kNone)
                told.tell(unfinished, Finished(unfinished) ? Outcome{} : Failure("", HowItEnded(status)));
            workers.erase(workers.begin() + static_cast<long>(k));
        }
    }
}

// Files handed out but never told belong to a worker that died.
void ReportUnreported(Told& told)
{
    const size_t handedOut = std::min(shared->next.load(), shared->count);
    for (size_t k = 0; k < handedOut; ++k)
        if (!told.items[ItemAt(k)])
            told.tell(ItemAt(k), Finished(ItemAt(k))
                                     ? Outcome{}
                                     : Failure("", "its worker process ended before finishing it"));
}

}  // namespace

int RunBatch(size_t count, int jobs, const std::vector<uint64_t>* order,
             const std::function<Outcome(size_t)>& work,
             const std::function<void(size_t, const Outcome&)>& done)
{
    if (static_cast<size_t>(jobs) > count) jobs = static_cast<int>(count);
    if (jobs > kMostWorkers) jobs = kMostWorkers;
    handOut = order != nullptr && order->size() == count ? order : nullptr;
    std::vector<Running> workers;
    if (jobs > 1) workers = StartWorkers(count, jobs, work);
    if (workers.empty()) return RunHere(count, work, done);

    Told told{.done = done, .items = std::vector<bool>(count, false)};
    PollWorkers(workers, told);
    ReportUnreported(told);
    EndBudget(shared->memory);
    munmap(shared, sizeof(Shared));
    shared = nullptr;
    UnmapFinished();
    handOut = nullptr;
    return StopSignal();
}
