// The disk driver's recording as a FIFO, for a player that opens several devices.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.h"

// The disk driver's file as a FIFO held open here, so that every device the
// player opens writes on into one stream, each piece stamped with when it came.
class FifoRecording {
public:
    explicit FifoRecording(const std::string& path);
    ~FifoRecording();
    FifoRecording(const FifoRecording&) = delete;
    FifoRecording& operator=(const FifoRecording&) = delete;
    // Stops reading; the samples, and when the piece holding each byte came.
    void finish();
    std::vector<int16_t> samples() const;
    // The bytes come so far, while it still reads.
    size_t size() const { return size_.load(); }
    std::chrono::steady_clock::time_point cameAt(size_t byte) const;

private:
    void take();

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    Bytes bytes_;
    std::atomic<size_t> size_{0};
    std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> pieces_;
};
