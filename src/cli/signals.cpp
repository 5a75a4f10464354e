// The companion's one handler for the signals that stop a command.
#include "cli/signals.h"

#include <unistd.h>

#include <csignal>

namespace {

// Records the latest stop signal in a flag that ordinary code polls. An optional hook runs inside
// the handler, and the process ends by raising the signal again under its default action.
volatile sig_atomic_t stopSignal = 0;
void (*volatile stopHook)() = nullptr;

extern "C" void OnStop(int signal)
{
    stopSignal = signal;
    if (void (*hook)() = stopHook) hook();
}

void Catch(int signal)
{
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(signal, &sa, nullptr);
}

}  // namespace

void CatchStops(void (*onStop)(), bool hangup)
{
    // Set before the handlers are installed, so a signal that arrives at once already finds the
    // hook.
    stopHook = onStop;
    Catch(SIGINT);
    Catch(SIGTERM);
    if (hangup) {
        struct sigaction old {};
        if (sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) Catch(SIGHUP);
    }
}

int StopSignal() { return stopSignal; }

void EndBySignal(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    _exit(128 + signal);
}
