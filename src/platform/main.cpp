// The process's entry point: starts Qt and hands over to the program's WINMAIN.
#include <QApplication>
#include <csignal>
#include <string>

#include "windows.h"

int main(int argc, char** argv)
{
    // A full disk or a file-size limit must fail the write (EFBIG), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brindlox"));
    QApplication::setDesktopFileName(QStringLiteral("brindlox"));

    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // Every running copy is its own process: there is never a previous instance.
    const HINSTANCE instance = 1;
    return WINMAIN(instance, 0, commandLine.data(), SW_SHOWNORMAL);
}
