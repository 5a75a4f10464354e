/* Pings an X window the way a window manager checks that its program still
 * answers (_NET_WM_PING), and waits for each answer in turn.  A program answers
 * from its event loop, so the answers to pings sent one after the other show
 * that it has taken in and handled everything sent to it before the first, and
 * painted what that changed.
 * Usage: wm_ping WINDOW_ID [ROUNDS [SECONDS]]   (default 3 rounds, 60 s)
 * Exit status 0 once every ping was answered, 1 when the time ran out. */
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: %s WINDOW_ID [ROUNDS [SECONDS]]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "wm_ping: cannot open display\n");
        return 1;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const int rounds = argc > 2 ? atoi(argv[2]) : 3;
    const double deadline = now() + (argc > 3 ? atof(argv[3]) : 60);
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    /* The answer goes to the root window, for whoever listens there. */
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);

    for (int round = 1; round <= rounds; ++round) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)ping;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = (long)window;
        /* The answer echoes the message: these tell ours from a window manager's. */
        event.xclient.data.l[3] = (long)getpid();
        event.xclient.data.l[4] = round;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        for (int answered = 0; !answered;) {
            while (!answered && XPending(display)) {
                XNextEvent(display, &event);
                answered = event.type == ClientMessage && event.xclient.message_type == protocols &&
                           (Atom)event.xclient.data.l[0] == ping &&
                           event.xclient.data.l[3] == (long)getpid() && event.xclient.data.l[4] == round;
            }
            if (answered) break;
            const double left = deadline - now();
            if (left <= 0) {
                fprintf(stderr, "wm_ping: window 0x%lx did not answer ping %d of %d\n", window, round,
                        rounds);
                XCloseDisplay(display);
                return 1;
            }
            struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, left < 0.1 ? (int)(left * 1000) + 1 : 100);
        }
    }
    XCloseDisplay(display);
    return 0;
}
