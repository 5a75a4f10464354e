// A consumer of blocks of frames on a thread of its own: the caller hands it
// each block in turn and goes on, and it takes them in the order given, a few
// queued at most, so that a meter runs beside the stages that feed it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BlockThread {
public:
    using Take = std::function<void(const float* frames, size_t count)>;
    // take is called with every block, in order, on the thread; or on the
    // caller's, inside add(), where no thread can be had (a limit on processes
    // or on memory).
    BlockThread(size_t channels, Take take);
    // Waits for the blocks still queued.
    ~BlockThread();
    BlockThread(const BlockThread&) = delete;
    BlockThread& operator=(const BlockThread&) = delete;

    // Queues a copy of count frames; waits while the queue is full.
    void add(const float* frames, size_t count);
    // Returns once take has had every block added.
    void wait();

private:
    void run();

    static constexpr size_t DEPTH = 4;
    size_t channels_;
    Take take_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> full_, empty_;  // queued, and done with for reuse
    bool busy_ = false;                            // a block is with take
    bool ended_ = false;
    bool threaded_ = false;
    std::thread thread_;
};
