// A program run on a pseudo-terminal of its own, as its session's controlling
// process (or a shell with job control, for what it runs): keys typed at it,
// what it writes collected as it comes, and the terminal's state compared with
// what the program found.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TerminalRun {
public:
    // argv[0] is a path; env is set on top of this process's environment.
    TerminalRun(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& env);
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    pid_t pid() const { return pid_; }
    void type(const std::string& keys);
    std::string output();
    // Waits until the output holds text after from; where it ends, or npos (a
    // failure of the test).
    size_t waitFor(const std::string& text, size_t from = 0,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for it to end: its exit status, or minus the signal that ended it.
    int wait();
    // Expects the terminal as the program found it: its modes, and the cursor shown.
    void expectGivenBack();

private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    termios before_{};
    std::mutex lock_;
    std::string out_;
    std::atomic<bool> stop_{false};
    bool waited_ = false;
    std::thread reader_;
};
