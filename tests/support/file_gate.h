// Changes a file at the moment a loader has measured it: the loaders measure a
// file through a descriptor of their own, then open it again to read it.
#pragma once

#include <functional>
#include <string>
#include <thread>

class AfterMeasuring {
public:
    // change is given a descriptor open on the file for writing, at its end
    // (O_APPEND); opening the file itself inside change would wait on the gate.
    // The loader's open that waits is the gated one: the second (the first
    // measures), or the first for a loader that measures what it opened.
    AfterMeasuring(const std::string& path, std::function<void(int fd)> change, int gated = 2);
    ~AfterMeasuring();  // once change, if it began, has returned
    AfterMeasuring(const AfterMeasuring&) = delete;
    AfterMeasuring& operator=(const AfterMeasuring&) = delete;

    // True where the loader's open to read waits until change has returned
    // (fanotify's permission events, which need root); otherwise change runs as
    // soon as the measuring descriptor closes, while the loader goes on.
    bool exact() const { return fanotify_; }

private:
    void watch(std::function<void(int fd)> change);

    int fd_ = -1;      // the file, for change
    int events_ = -1;  // fanotify or inotify
    int stop_ = -1;    // an eventfd that ends the watch
    bool fanotify_ = false;
    int gated_ = 2;
    std::thread thread_;
};
