// The process's entry point: starts Qt and hands over to the program's WINMAIN.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/core/backend.h"
#include "platform/desktop/qtbackend.h"
#include "platform/desktop/startup.h"
#include "platform/windows.h"

namespace {

// 0 once what was printed is out; 1 when it could not be written (a full disk, a closed pipe).
int Flushed() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

constexpr char kUsage[] = "Usage: brindlox [FILE]\n";

// The options every program takes, then one file to open, or none.  Returns the
// exit code when the program should stop here, -1 to go on with *file set.
int ReadArguments(int argc, char** argv, const char** file)
{
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && arg[0] == '-') {
            if (std::strcmp(arg, "--") == 0) {
                options = false;
                continue;
            }
            if (std::strcmp(arg, "--help") == 0) {
                std::printf(
                    "%s"
                    "Make sound puzzles and extract their WAV sounds.  FILE, a puzzle or a\n"
                    "WAV file, opens as if chosen in the Load Puzzle or Load WAV dialog.\n"
                    "\n"
                    "  --help     show this help and exit\n"
                    "  --version  show the version and exit\n"
                    "  --         what follows is a file, even if its name starts with '-'\n",
                    kUsage);
                return Flushed();
            }
            if (std::strcmp(arg, "--version") == 0) {
                std::printf("brindlox %s\n", BRINDLOX_VERSION);
                return Flushed();
            }
            std::fprintf(stderr,
                         "brindlox: unknown option '%s'\n%s"
                         "A file whose name starts with '-' goes after '--': brindlox -- %s\n",
                         arg, kUsage, arg);
            return 2;
        }
        if (*file) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        *file = arg;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* file = nullptr;
    if (const int code = ReadArguments(argc, argv, &file); code >= 0) return code;
    // A full disk or a file-size limit must fail the write (EFBIG), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::jthread fonts = ReadFontConfiguration();
    // Qt sees none of the user's arguments: its own options (-style, -reverse,
    // -qwindowtitle, ...) would change the program, and a file named like one
    // would never be opened.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Joined before the first text is measured: a read begun anew by Qt beside an
    // unfinished one would take longer than the rest of it.  And before the
    // accessibility bridge looks for a session bus, since libdbus may fork a
    // launcher, and a fork while another thread runs can leave the child on a
    // lock that thread held.
    if (fonts.joinable()) fonts.join();
    QApplication::setApplicationName(QStringLiteral("brindlox"));
    QApplication::setDesktopFileName(QStringLiteral("brindlox"));
    DeferStandardIcons();
    UseBackend(&QtBackend());

    // The path goes on as the file system's bytes.
    char none[] = "";
    LPSTR commandLine = file ? const_cast<char*>(file) : none;
    // Every running copy is its own process: there is never a previous instance.
    const HINSTANCE instance = 1;
    return WINMAIN(instance, 0, commandLine, SW_SHOWNORMAL);
}
