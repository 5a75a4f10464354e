/*
 * Starts a program on a pseudo-terminal and keeps the master end to type at it and read from it. A
 * reader thread appends the output to a string shared under a mutex, and the waiting calls poll
 * copies of it. The slave end stays open here, so the terminal's modes can still be compared after
 * the program has ended.
 */
#include "support/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

TerminalRun::TerminalRun(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env)
{
    winsize size{24, 100, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        // The limit outlasts execv, so a program ended by a signal leaves no core file.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv failed; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    EXPECT_GT(pid_, 0);
    // The terminal as the program found it, and a way to look at it after the program.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    EXPECT_EQ(tcgetattr(slave_, &before_), 0);
    reader_ = std::thread([this] {
        char chunk[4096];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            // The 20 ms limit lets the loop notice stop_ even when no output comes.
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> guard(lock_);
            out_.append(chunk, static_cast<size_t>(n));
        }
    });
}

TerminalRun::~TerminalRun()
{
    if (!waited_) {
        kill(pid_, SIGKILL);
        wait();
    }
    stop_ = true;
    // The thread uses master_, so it must end before that is closed.
    reader_.join();
    close(slave_);
    close(master_);
}

void TerminalRun::type(const std::string& keys)
{
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

std::string TerminalRun::output()
{
    std::lock_guard<std::mutex> guard(lock_);
    return out_;
}

size_t TerminalRun::waitFor(const std::string& text, size_t from, std::chrono::milliseconds timeout)
{
    for (const auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end;) {
        const std::string now = output();
        // Returns the end of the match, ready to be the next from: "ok" found at 10 gives 12.
        if (const size_t at = now.find(text, from); at != std::string::npos) return at + text.size();
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no \"" << text << "\" in:\n" << output();
    return std::string::npos;
}

int TerminalRun::wait()
{
    int status = 0;
    // waitpid gives 0 while the program runs. After 20 seconds it is killed, and the loop goes on
    // until it has been reaped.
    for (const auto end = std::chrono::steady_clock::now() + 20s; waitpid(pid_, &status, WNOHANG) == 0;) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "still running:\n" << output();
            kill(pid_, SIGKILL);
        }
        std::this_thread::sleep_for(10ms);
    }
    // Keeps the destructor from signalling a process id that is no longer this program's.
    waited_ = true;
    std::this_thread::sleep_for(100ms);  // the last of its output
    // Exit status 3 gives 3; an end by SIGKILL gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

void TerminalRun::expectGivenBack()
{
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag) << "local modes (echo, line editing) not given back";
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
    const std::string out = output();
    EXPECT_NE(out.rfind("\033[?25h"), std::string::npos) << "cursor never shown again";
    // The last show sequence must follow the last hide. With no hide at all rfind gives npos, the
    // largest value, so the program is expected to have hidden the cursor.
    EXPECT_LT(out.rfind("\033[?25l"), out.rfind("\033[?25h")) << "cursor left hidden";
}
