// The batch runner: a shared counter hands out the files and a shared budget the
// memory they need; each worker sends back one record per file through a pipe of
// its own.
#include "cli/batch.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/core/availmem.h"
#include "platform/core/memory.h"
#include "platform/fileio.h"

namespace {

constexpr uint64_t kNone = UINT64_MAX;
constexpr int kMostWorkers = 1024;
// What a worker may hold besides its block: its stack, its heap, the pages of the
// batch it writes to.
constexpr uint64_t kWorkerAllowance = 16 << 20;

// A worker's part of the memory budget.
struct Slot {
    std::atomic<uint64_t> current;  // the item it works on, kNone between items
    uint64_t held;                  // bytes of the budget it holds
    uint64_t ticket;                // its place in the queue for memory; 0: not waiting
};

// In shared memory when there are workers, so all of them take from one count and
// one budget.
struct Shared {
    std::atomic<size_t> next;  // the first file not handed out yet
    std::atomic<bool> stopped;
    size_t count;
    // The budget's fields are changed under lock, robust so that a worker killed
    // while holding it does not stop the others.  changed is the word waiters
    // sleep on (a futex), moved on whenever memory is taken or given back.
    pthread_mutex_t lock;
    std::atomic<uint32_t> changed;
    std::atomic<int> waiters;
    uint64_t budget;  // kNone: no limit is known
    int64_t free;     // below 0 when a file grew past what it asked for
    uint64_t tickets;
    int jobs;
    Slot slots[kMostWorkers];
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores to it");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");

Shared* shared = nullptr;
int worker = -1;  // in a worker process, its slot
volatile sig_atomic_t stopSignal = 0;

extern "C" void OnStop(int signal)
{
    stopSignal = signal;
    // No file is handed out after this; the ones under way finish.
    if (shared != nullptr) shared->stopped.store(true);
}

void CatchStops()
{
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sa.sa_flags = SA_RESTART;  // the file under way goes on as if nothing happened
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

uint32_t* FutexWord() { return reinterpret_cast<uint32_t*>(&shared->changed); }

void Lock()
{
    if (pthread_mutex_lock(&shared->lock) != EOWNERDEAD) return;
    // Its owner died in the middle of a change: what is free follows from what
    // each holds, and who waits from the tickets.
    int64_t held = 0;
    int waiters = 0;
    for (int w = 0; w < shared->jobs; ++w) {
        held += static_cast<int64_t>(shared->slots[w].held);
        waiters += shared->slots[w].ticket != 0;
    }
    shared->free = static_cast<int64_t>(shared->budget) - held;
    shared->waiters.store(waiters);
    pthread_mutex_consistent(&shared->lock);
}

void Unlock() { pthread_mutex_unlock(&shared->lock); }

// Under lock: tells those asleep on the budget to look again.
void Changed() { shared->changed.fetch_add(1); }

void WakeWaiters()
{
    if (shared->waiters.load() > 0) syscall(SYS_futex, FutexWord(), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// The worker whose turn it is to be given memory, or -1.
int FirstInLine()
{
    int first = -1;
    for (int w = 0; w < shared->jobs; ++w)
        if (shared->slots[w].ticket != 0 &&
            (first < 0 || shared->slots[w].ticket < shared->slots[first].ticket))
            first = w;
    return first;
}

void GiveBackKeptBlock()
{
    KeepFreedBlock(false);
    KeepFreedBlock(true);
}

// Holds at least need bytes of the budget for worker w, waiting in line for them
// if they are not free or others wait already.
void TakeMemory(int w, uint64_t need)
{
    Slot& me = shared->slots[w];
    Lock();
    if (need <= me.held) return Unlock();
    if (shared->waiters.load() == 0 && shared->free >= static_cast<int64_t>(need - me.held)) {
        shared->free -= static_cast<int64_t>(need - me.held);
        me.held = need;
        return Unlock();
    }
    Unlock();
    // A worker never waits holding memory, so that those it waits for can finish.
    GiveBackKeptBlock();
    Lock();
    shared->free += static_cast<int64_t>(me.held);
    me.held = 0;
    me.ticket = ++shared->tickets;
    shared->waiters.fetch_add(1);
    Changed();
    for (;;) {
        if (FirstInLine() == w && shared->free >= static_cast<int64_t>(need)) {
            shared->free -= static_cast<int64_t>(need);
            me.held = need;
            me.ticket = 0;
            shared->waiters.fetch_sub(1);
            Changed();
            Unlock();
            WakeWaiters();  // the next in line may fit too
            return;
        }
        const uint32_t seen = shared->changed.load();
        Unlock();
        syscall(SYS_futex, FutexWord(), FUTEX_WAIT, seen, nullptr, nullptr, 0);
        Lock();
    }
}

// After an item: worker w holds only the block it keeps, and none while others wait.
void GiveBackMemory(int w)
{
    if (shared->waiters.load() > 0) GiveBackKeptBlock();
    const uint64_t kept = KeptBlockBytes();
    Slot& me = shared->slots[w];
    Lock();
    const int64_t returned = static_cast<int64_t>(me.held) - static_cast<int64_t>(kept);
    shared->free += returned;
    me.held = kept;
    if (returned != 0) Changed();
    Unlock();
    if (returned > 0) WakeWaiters();
}

// Here, once worker w has ended: what it held is free, and it waits no more.
void ForgetWorker(int w)
{
    Slot& me = shared->slots[w];
    Lock();
    shared->free += static_cast<int64_t>(me.held);
    me.held = 0;
    if (me.ticket != 0) shared->waiters.fetch_sub(1);
    me.ticket = 0;
    Changed();
    Unlock();
    WakeWaiters();
}

std::string HowItEnded(int status)
{
    if (!WIFSIGNALED(status)) return "its worker process ended before finishing it";
    const int signal = WTERMSIG(status);
    const char* name = sigabbrev_np(signal);
    return "its worker process was killed by " +
           (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
}

void PutBytes(std::string& to, const void* p, size_t n) { to.append(static_cast<const char*>(p), n); }

std::string Encode(size_t index, const Outcome& o)
{
    std::string r;
    const uint64_t i = index;
    const uint8_t ok = o.ok;
    const uint32_t pathSize = static_cast<uint32_t>(o.path.size());
    const uint32_t messageSize = static_cast<uint32_t>(o.message.size());
    PutBytes(r, &i, sizeof i);
    PutBytes(r, &ok, sizeof ok);
    PutBytes(r, &pathSize, sizeof pathSize);
    PutBytes(r, &messageSize, sizeof messageSize);
    r += o.path;
    r += o.message;
    return r;
}

constexpr size_t RECORD_HEAD = 8 + 1 + 4 + 4;

// Takes one whole record off the front of buffer, if there is one.
bool Decode(std::string& buffer, size_t& index, Outcome& o)
{
    if (buffer.size() < RECORD_HEAD) return false;
    uint64_t i;
    uint8_t ok;
    uint32_t pathSize, messageSize;
    std::memcpy(&i, buffer.data(), 8);
    std::memcpy(&ok, buffer.data() + 8, 1);
    std::memcpy(&pathSize, buffer.data() + 9, 4);
    std::memcpy(&messageSize, buffer.data() + 13, 4);
    if (buffer.size() < RECORD_HEAD + pathSize + messageSize) return false;
    index = i;
    o.ok = ok != 0;
    o.path = buffer.substr(RECORD_HEAD, pathSize);
    o.message = buffer.substr(RECORD_HEAD + pathSize, messageSize);
    buffer.erase(0, RECORD_HEAD + pathSize + messageSize);
    return true;
}

// The next file for worker w, unless the batch is done or stopped.
bool Take(int w, size_t& i)
{
    if (shared->stopped.load()) return false;
    i = shared->next.fetch_add(1);
    if (i >= shared->count) return false;
    shared->slots[w].current.store(i);
    return true;
}

[[noreturn]] void Worker(int w, int out, pid_t parent, const std::function<Outcome(size_t)>& work)
{
    // A worker never outlives its batch: a killed parent takes its workers with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    worker = w;
    KeepFreedBlock(true);
    for (size_t i; Take(w, i);) {
        const std::string record = Encode(i, work(i));
        if (shared->budget != kNone) GiveBackMemory(w);
        if (WriteAll(out, record.data(), static_cast<long>(record.size())) < 0) _exit(1);
        shared->slots[w].current.store(kNone);
    }
    _exit(0);
}

struct Running {
    int slot;
    pid_t pid;
    int fd;
    std::string buffer;
};

}  // namespace

int ProcessorCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

bool HoldMemory(uint64_t bytes)
{
    if (worker < 0 || shared->budget == kNone) return true;
    if (bytes > shared->budget) return false;
    TakeMemory(worker, bytes);
    return true;
}

int RunBatch(size_t count, int jobs, const std::function<Outcome(size_t)>& work,
             const std::function<void(size_t, const Outcome&)>& done)
{
    if (static_cast<size_t>(jobs) > count) jobs = static_cast<int>(count);
    if (jobs > kMostWorkers) jobs = kMostWorkers;
    if (jobs <= 1) {
        static Shared local;
        local.next.store(0);
        local.stopped.store(stopSignal != 0);
        local.count = count;
        shared = &local;
        CatchStops();
        // One process: the block's own check of the memory left is the budget.
        KeepFreedBlock(true);
        for (size_t i; Take(0, i);) done(i, work(i));
        KeepFreedBlock(false);
        shared = nullptr;
        return stopSignal;
    }

    void* mapped = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return RunBatch(count, 1, work, done);
    shared = new (mapped) Shared;
    shared->next.store(0);
    shared->stopped.store(stopSignal != 0);
    shared->count = count;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shared->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    // The allowance never takes more than half: many workers on a small machine
    // still leave the sounds room.
    const uint64_t available = AvailableMemory();
    const uint64_t allowance = std::min(kWorkerAllowance * static_cast<uint64_t>(jobs), available / 2);
    shared->budget = available == UINT64_MAX ? kNone : available - allowance;
    shared->free = shared->budget == kNone ? 0 : static_cast<int64_t>(shared->budget);
    shared->jobs = jobs;
    for (int w = 0; w < jobs; ++w) shared->slots[w].current.store(kNone);
    CatchStops();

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

    std::vector<bool> reported(count, false);
    if (workers.empty()) {
        munmap(mapped, sizeof(Shared));
        shared = nullptr;
        return RunBatch(count, 1, work, done);
    }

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
                ForgetWorker(r.slot);
            }
            workers.clear();
            break;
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
                while (Decode(r.buffer, i, o))
                    if (i < count && !reported[i]) {
                        reported[i] = true;
                        done(i, o);
                    }
                continue;
            }
            close(r.fd);
            int status = 0;
            while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
            }
            const uint64_t unfinished = shared->slots[r.slot].current.load();
            ForgetWorker(r.slot);
            if (unfinished < count && !reported[unfinished]) {
                reported[unfinished] = true;
                done(unfinished, Outcome{false, "", HowItEnded(status)});
            }
            workers.erase(workers.begin() + static_cast<long>(k));
        }
    }
    // Files handed out but never reported belong to a worker that died.
    const size_t handedOut = shared->next.load() < count ? shared->next.load() : count;
    for (size_t i = 0; i < handedOut; ++i)
        if (!reported[i]) done(i, Outcome{false, "", "its worker process ended before finishing it"});
    pthread_mutex_destroy(&shared->lock);
    munmap(mapped, sizeof(Shared));
    shared = nullptr;
    return stopSignal;
}

void EndBySignal(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    _exit(128 + signal);
}

Tally::Tally(size_t total, const char* verb, size_t failed)
    : progress_(total, verb), verb_(verb), failed_(failed)
{
}

void Tally::succeeded(const std::string& note)
{
    ++ok_;
    if (!note.empty()) ReportNote(note);
    progress_.update(ok_ + failed_, failed_);
}

void Tally::failed(const std::string& path, const std::string& message)
{
    ++failed_;
    ReportError(path, message);
    progress_.update(ok_ + failed_, failed_);
}

int Tally::end(const std::function<size_t()>& sync, bool summary, int stoppedBy)
{
    progress_.clear();
    const size_t unsynced = sync();
    if (summary)
        ReportSummary(std::to_string(ok_) + " " + verb_ + ", " + std::to_string(failed_) + " failed" +
                      (unsynced == 0 ? ""
                                     : ", " + std::to_string(unsynced) +
                                           (unsynced == 1 ? " folder" : " folders") + " not synced"));
    if (stoppedBy != 0) EndBySignal(stoppedBy);
    return failed_ == 0 && unsynced == 0 ? 0 : 1;
}
