// The queue between a pass's stages and a meter.
#include "conversion/blockthread.h"

#include <system_error>
#include <utility>

// Hands blocks from a producer to take_ on a worker thread through a bounded queue. add() copies
// frames into a recycled buffer, run() takes them out in order, and wait() and the destructor let
// the queue drain. One mutex guards the queues and flags; without a thread, add() calls take_
// directly.
BlockThread::BlockThread(size_t channels, Take take) : channels_(channels), take_(std::move(take))
{
    try {
        thread_ = std::thread([this] { run(); });
        threaded_ = true;
    } catch (const std::system_error&) {
    }
}

BlockThread::~BlockThread()
{
    if (!threaded_) return;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BlockThread::run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return !full_.empty() || ended_; });
        // ended_ alone does not stop the thread: blocks still queued are taken first.
        if (full_.empty()) return;
        std::vector<float> block = std::move(full_.front());
        full_.pop_front();
        // Keeps wait() from returning while the queue is empty but take_ is still running.
        busy_ = true;
        hold.unlock();
        take_(block.data(), block.size() / channels_);
        hold.lock();
        busy_ = false;
        empty_.push_back(std::move(block));
        changed_.notify_all();
    }
}

void BlockThread::add(const float* frames, size_t count)
{
    if (!threaded_) {
        take_(frames, count);
        return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return full_.size() < DEPTH; });
    std::vector<float> block;
    if (!empty_.empty()) {
        block = std::move(empty_.front());
        empty_.pop_front();
    }
    // The copy is made unlocked, so the worker can go on meanwhile.
    hold.unlock();
    block.assign(frames, frames + count * channels_);
    hold.lock();
    full_.push_back(std::move(block));
    changed_.notify_all();
}

void BlockThread::wait()
{
    if (!threaded_) return;
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return full_.empty() && !busy_; });
}
