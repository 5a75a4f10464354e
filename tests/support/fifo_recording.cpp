/*
 * A background thread drains the FIFO into memory while the test goes on; only size_ is atomic, so
 * samples() and cameAt() are for use after finish() has joined the thread.
 */
#include "support/fifo_recording.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/audio_capture.h"

FifoRecording::FifoRecording(const std::string& path)
{
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Holding a write end as well keeps read() from reporting end of file between one writer's
    // close and the next one's open.
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    reader_ = std::thread([this] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) take();
        }
        take();
    });
}

FifoRecording::~FifoRecording()
{
    if (reader_.joinable()) finish();
    close(fd_);
}

void FifoRecording::finish()
{
    stop_ = true;
    reader_.join();
}

std::vector<int16_t> FifoRecording::samples() const { return SamplesOf<int16_t>(bytes_); }

// With pieces ending at 100 and 250, byte 100 falls in the second; at least one piece must have
// come.
std::chrono::steady_clock::time_point FifoRecording::cameAt(size_t byte) const
{
    for (const auto& [end, at] : pieces_)
        if (byte < end) return at;
    return pieces_.back().second;
}

void FifoRecording::take()
{
    unsigned char chunk[65536];
    for (ssize_t n; (n = read(fd_, chunk, sizeof chunk)) > 0;) {
        bytes_.insert(bytes_.end(), chunk, chunk + n);
        pieces_.emplace_back(bytes_.size(), std::chrono::steady_clock::now());
        size_.store(bytes_.size());
    }
}
