// A round's terminal.  Its state is saved when taken and put back from the main
// loop, or from a signal handler where the signal ends the process (tcsetattr and
// write are async-signal-safe).  ISIG stays on, so Ctrl+C, Ctrl+Z and Ctrl+\ are
// still the terminal's signals.
#include "cli/roundterminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace {

int keysFd = -1;
bool ownFd = false;
struct termios saved, raw;
volatile sig_atomic_t taken = 0;  // saved holds what to put back
volatile sig_atomic_t suspendAsked = 0;
volatile sig_atomic_t continued = 0;
struct sigaction oldTstp, oldCont, oldQuit;

constexpr char kHideCursor[] = "\033[?25l";
constexpr char kShowCursor[] = "\033[?25h";

bool InForeground() { return keysFd >= 0 && tcgetpgrp(keysFd) == getpgrp(); }

// Async-signal-safe.  SIGTTOU is held off, so that a process put in the
// background while it held the terminal can still give it back.
void Give()
{
    if (!taken) return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(keysFd, TCSANOW, &saved);
    (void)!write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    taken = 0;
}

void Take()
{
    if (taken || !InForeground() || tcgetattr(keysFd, &saved) != 0) return;
    raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(keysFd, TCSANOW, &raw) != 0) return;
    taken = 1;
    (void)!write(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
}

extern "C" void OnSuspend(int) { suspendAsked = 1; }
extern "C" void OnContinue(int) { continued = 1; }
// Ctrl+\ ends the process with a core as it would have, the terminal given back first.
extern "C" void OnQuit(int signal)
{
    Give();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void Install(int signal, void (*handler)(int), struct sigaction* old)
{
    sigaction(signal, nullptr, old);
    // A signal ignored at the start (a shell without job control) stays ignored.
    if (old->sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(signal, &sa, nullptr);
}

}  // namespace

bool RoundTerminal::open()
{
    if (open_ || isatty(STDOUT_FILENO) != 1) return false;
    keysFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ownFd = keysFd >= 0;
    if (keysFd < 0 && isatty(STDIN_FILENO) == 1) keysFd = STDIN_FILENO;
    if (keysFd < 0) return false;
    open_ = true;
    Install(SIGTSTP, OnSuspend, &oldTstp);
    Install(SIGCONT, OnContinue, &oldCont);
    Install(SIGQUIT, OnQuit, &oldQuit);
    Take();
    return true;
}

int RoundTerminal::key(int ms)
{
    if (suspendAsked) return kSuspend;
    // Continued after a stop we did not ask for: the shell may have put its own
    // state back meanwhile.
    if (continued) {
        continued = 0;
        if (taken && InForeground()) tcsetattr(keysFd, TCSANOW, &raw);
    }
    // Sent to the background (bg) the keys are no longer ours; brought to the
    // foreground (fg, or started with &) they are.
    if (taken && !InForeground()) Give();
    if (!taken) Take();
    if (!taken) {
        poll(nullptr, 0, ms);
        return 0;
    }
    pollfd p{keysFd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0 || (p.revents & POLLIN) == 0) return 0;
    unsigned char bytes[32];
    const ssize_t n = read(keysFd, bytes, sizeof bytes);
    // A key that sends a sequence (an arrow, a function key) is none of ours.
    if (n <= 0 || bytes[0] == 033) return 0;
    return bytes[0];
}

void RoundTerminal::suspend()
{
    Give();
    struct sigaction ours;
    sigaction(SIGTSTP, &oldTstp, &ours);
    suspendAsked = 0;
    std::raise(SIGTSTP);  // stops here until continued
    sigaction(SIGTSTP, &ours, nullptr);
    Take();
}

void RoundTerminal::close()
{
    if (!open_) return;
    Give();
    sigaction(SIGTSTP, &oldTstp, nullptr);
    sigaction(SIGCONT, &oldCont, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (ownFd) ::close(keysFd);
    keysFd = -1;
    open_ = false;
}
