/*
 * A thread watches one file and runs the caller's change on it between a loader's opens. With
 * fanotify the kernel holds each opener until the thread answers, so the change falls exactly
 * before the gated open returns. Where that cannot be set up, inotify reports the first read-only
 * close instead and nobody is held.
 */
#include "support/file_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

AfterMeasuring::AfterMeasuring(const std::string& path, std::function<void(int fd)> change, int gated)
    : gated_(gated)
{
    // Opened before the watch is set, so this open is neither counted nor held.
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    EXPECT_GE(fd_, 0) << path;
    EXPECT_GE(stop_, 0);
    events_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    fanotify_ =
        events_ >= 0 && fanotify_mark(events_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) == 0;
    if (!fanotify_) {
        if (events_ >= 0) close(events_);
        events_ = inotify_init1(IN_CLOEXEC);
        EXPECT_GE(events_, 0);
        EXPECT_GE(inotify_add_watch(events_, path.c_str(), IN_CLOSE_NOWRITE), 0);
    }
    thread_ = std::thread([this, change] { watch(change); });
}

AfterMeasuring::~AfterMeasuring()
{
    const uint64_t one = 1;
    EXPECT_EQ(write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    // The thread may still be inside change, using fd_, so the descriptors are closed only after
    // the join.
    thread_.join();
    for (int fd : {fd_, events_, stop_})
        if (fd >= 0) close(fd);
}

void AfterMeasuring::watch(std::function<void(int fd)> change)
{
    int opens = 0;
    bool changed = false;
    for (;;) {
        pollfd fds[2] = {{events_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
        alignas(fanotify_event_metadata) alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(events_, buffer, sizeof buffer);
        if (n <= 0) return;
        if (!fanotify_) {
            // The measuring descriptor has closed.
            if (!changed) change(fd_);
            changed = true;
            continue;
        }
        // The first open measures, the second reads (or the one open does both):
        // it waits until the change is made.
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            // With gated_ at 2, the first open is answered at once, the second only after change
            // has returned, and later ones at once again.
            if (++opens == gated_) change(fd_);
            // Every event needs its answer, or the process opening the file stays blocked; the
            // event's own descriptor is ours to close.
            const fanotify_response allow = {event->fd, FAN_ALLOW};
            EXPECT_EQ(write(events_, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
            close(event->fd);
        }
    }
}
