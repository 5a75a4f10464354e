// The process's entry point: starts Qt and hands over to the program's WINMAIN.
#include <fontconfig/fontconfig.h>
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/core/backend.h"
#include "platform/core/dynlib.h"
#include "platform/desktop/qtbackend.h"
#include "platform/windows.h"

namespace {

// The main window cannot be sized before its menu bar is measured, and the first
// measurement makes Qt read the font configuration: dozens of XML files and the
// font caches, the longest step on the way to the window.  The read needs no
// display, so it runs on a thread of its own while Qt connects to one.  Should Qt
// get there first, fontconfig lets both read, and keeps one.  The library is only
// looked up, never loaded: a Qt that does not use it has nothing to wait for.
std::jthread ReadFontConfiguration()
{
    decltype(&FcInit) init = nullptr;
    if (!OpenLibrary("libfontconfig.so.1", {Symbol("FcInit", init)}, true)) return {};
    return std::jthread([init] { init(); });
}

}  // namespace

int main(int argc, char** argv)
{
    // One file to open, or none.
    if (argc > 2) {
        std::fputs("Usage: brindlox [FILE]\n", stderr);
        return 2;
    }
    // A full disk or a file-size limit must fail the write (EFBIG), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::jthread fonts = ReadFontConfiguration();  // joined before main returns
    // Qt sees none of the user's arguments: its own options (-style, -reverse,
    // -qwindowtitle, ...) would change the program, and a file named like one
    // would never be opened.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("brindlox"));
    QApplication::setDesktopFileName(QStringLiteral("brindlox"));
    UseBackend(&QtBackend());

    // The path goes on as the file system's bytes.
    char none[] = "";
    LPSTR commandLine = argc == 2 ? argv[1] : none;
    // Every running copy is its own process: there is never a previous instance.
    const HINSTANCE instance = 1;
    return WINMAIN(instance, 0, commandLine, SW_SHOWNORMAL);
}
