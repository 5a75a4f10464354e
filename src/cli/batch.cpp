// The batch runner: a shared counter hands out the files, each worker sends back
// one record per file through a pipe of its own.
#include "cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/fileio.h"

namespace {

// In shared memory when there are workers, so all of them take from one count.
struct Shared {
    std::atomic<size_t> next;  // the first file not handed out yet
    std::atomic<bool> stopped;
    size_t count;
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores to it");

Shared* shared = nullptr;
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

// The next file to work on, unless the batch is done or stopped.
bool Take(size_t& i)
{
    if (shared->stopped.load()) return false;
    i = shared->next.fetch_add(1);
    return i < shared->count;
}

[[noreturn]] void Worker(int out, pid_t parent, const std::function<Outcome(size_t)>& work)
{
    // A worker never outlives its batch: a killed parent takes its workers with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    for (size_t i; Take(i);)
        if (const std::string record = Encode(i, work(i));
            WriteAll(out, record.data(), static_cast<long>(record.size())) < 0)
            _exit(1);
    _exit(0);
}

struct Running {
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

int RunBatch(size_t count, int jobs, const std::function<Outcome(size_t)>& work,
             const std::function<void(size_t, const Outcome&)>& done)
{
    if (static_cast<size_t>(jobs) > count) jobs = static_cast<int>(count);
    if (jobs <= 1) {
        static Shared local;
        local.next.store(0);
        local.stopped.store(false);
        local.count = count;
        shared = &local;
        CatchStops();
        for (size_t i; Take(i);) done(i, work(i));
        shared = nullptr;
        return stopSignal;
    }

    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return RunBatch(count, 1, work, done);
    shared = new (memory) Shared;
    shared->next.store(0);
    shared->stopped.store(false);
    shared->count = count;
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
            Worker(fds[1], parent, work);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        workers.push_back({pid, fds[0], {}});
    }

    std::vector<bool> reported(count, false);
    if (workers.empty()) {
        munmap(memory, sizeof(Shared));
        shared = nullptr;
        return RunBatch(count, 1, work, done);
    }

    while (!workers.empty()) {
        std::vector<pollfd> fds;
        for (const Running& r : workers) fds.push_back({r.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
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
            workers.erase(workers.begin() + static_cast<long>(k));
        }
    }
    // Files handed out but never reported belong to a worker that died.
    const size_t handedOut = shared->next.load() < count ? shared->next.load() : count;
    for (size_t i = 0; i < handedOut; ++i)
        if (!reported[i]) done(i, Outcome{false, "", "its worker process ended before finishing it"});
    munmap(memory, sizeof(Shared));
    shared = nullptr;
    return stopSignal;
}

void EndBySignal(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    _exit(128 + signal);
}
