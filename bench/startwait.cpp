// Starts a program on the X display and reports, from just before the fork, when a
// top-level window of the given name was mapped and when the server first asked it
// to paint (its first Expose, when it was seen).  Watched from outside through the X server, so the
// program needs no hook of its own.
//
//   startwait NAME PROGRAM [ARGS...]   prints {"map_ms":..,"expose_ms":..,"rss_kib":..}
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Windows may vanish between an event and our question about them.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::string WindowName(Display* dpy, Window w)
{
    const Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && type == utf8) {
        name.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    if (name.empty()) {
        char* plain = nullptr;
        if (XFetchName(dpy, w, &plain) && plain) name = plain;
        if (plain) XFree(plain);
    }
    return name;
}

long RssKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s NAME PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string wanted = argv[1];
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    if (pid < 0) return 2;

    Window shown = 0;
    double mapMs = -1, exposeMs = -1;
    long rss = -1;
    const auto deadline = start + std::chrono::seconds(20);
    // A window mapped before our selection took hold gets its Expose unseen: then
    // the map stands alone, after a grace period.
    while (exposeMs < 0 && Clock::now() < deadline && (mapMs < 0 || Ms(Clock::now() - start) < mapMs + 300)) {
        if (XPending(dpy) == 0) {
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 50);
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        const auto now = Clock::now();
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
            // Selected as soon as the window exists, long before it can be mapped.
            XSelectInput(dpy, ev.xcreatewindow.window, ExposureMask | StructureNotifyMask);
        } else if (ev.type == MapNotify && ev.xmap.event == root && !ev.xmap.override_redirect) {
            if (WindowName(dpy, ev.xmap.window) == wanted) {
                shown = ev.xmap.window;
                mapMs = Ms(now - start);
                rss = RssKiB(pid);
            }
        } else if (ev.type == Expose && shown != 0 && ev.xexpose.window == shown) {
            exposeMs = Ms(now - start);
            rss = RssKiB(pid);
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    XCloseDisplay(dpy);
    std::printf("{\"map_ms\":%.3f,\"expose_ms\":%.3f,\"rss_kib\":%ld}\n", mapMs, exposeMs, rss);
    return mapMs < 0 ? 1 : 0;
}
