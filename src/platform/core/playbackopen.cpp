// Opening a sound's decoder for playback, on a thread of its own, so that a
// decoder that never returns cannot stop the window.
#include "platform/core/playbackopen.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/core/memory.h"
#include "platform/littleendian.h"

namespace {

// Bytes we may read at image: the rest of its locked block, or else what its RIFF
// header claims.
size_t ImageExtent(const void* image)
{
    if (const size_t inBlock = LockedBytesFrom(image)) return inBlock;
    const auto* p = static_cast<const unsigned char*>(image);
    if (std::memcmp(p, "RIFF", 4) != 0) return 0;
    const uint32_t riff = ReadLe32(p + 4);
    return static_cast<size_t>(riff) + 8;
}

// Opening the decoder runs on a thread of its own: the decoder is a library we do
// not control, and an image it mis-parses must not stop the window.  One that has
// not opened within kOpenLimit is given up: its sound does not play.  A decoder
// stuck inside the library cannot be stopped, so its cost is bounded instead: the
// image is revoked (the decoder's further reads find nothing, so the block may be
// freed), the thread drops to the lowest priority, and while it is stuck no other
// open is tried, so there is never more than one.
constexpr auto kOpenLimit = std::chrono::milliseconds(1500);

struct Opening {
    explicit Opening(Playback* p) : playback(p) {}
    Playback* const playback;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool opened = false;
    bool abandoned = false;
    std::atomic<pid_t> thread{0};
};

// True while an opener that was given up on is still inside the decoder.
std::atomic<bool> openerStuck{false};

void RunOpener(const std::shared_ptr<Opening>& job)
{
    job->thread = static_cast<pid_t>(syscall(SYS_gettid));
    const bool opened = job->playback->image.openDecoder();
    std::unique_lock<std::mutex> lock(job->lock);
    job->done = true;
    job->opened = opened;
    if (job->abandoned) {
        lock.unlock();
        delete job->playback;
        openerStuck = false;
        return;
    }
    job->finished.notify_one();
}

}  // namespace

Playback* OpenPlayback(const void* image)
{
    const size_t extent = ImageExtent(image);
    // The library is loaded here, so the limit is the decoder's own time.
    if (openerStuck || !WavImage::loadDecoder()) return nullptr;
    auto* p = new (std::nothrow) Playback;
    if (p == nullptr) return nullptr;
    if (!p->image.prepare(image, extent)) {
        delete p;
        return nullptr;
    }
    std::shared_ptr<Opening> job;
    try {
        job = std::make_shared<Opening>(p);
        std::thread(RunOpener, job).detach();
    } catch (const std::exception&) {
        delete p;
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(job->lock);
    if (job->finished.wait_for(lock, kOpenLimit, [&] { return job->done; })) {
        if (job->opened) return p;
        delete p;
        return nullptr;
    }
    job->abandoned = true;
    openerStuck = true;
    p->image.revoke();
    if (const pid_t tid = job->thread) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
    return nullptr;  // the opener deletes p if it ever returns
}
