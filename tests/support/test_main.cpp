// Runs the suite inside a real QApplication on the offscreen platform.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/core/backend.h"
#include "platform/desktop/qtbackend.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Headless machines often have no session runtime folder; Qt wants a private one.
    if (!getenv("XDG_RUNTIME_DIR")) {
        const std::string runtime = "/tmp/brindlox-tests-runtime-" + std::to_string(getuid());
        mkdir(runtime.c_str(), 0700);
        chmod(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // A file-size limit must give the writer EFBIG, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QApplication app(argc, argv);
    UseBackend(&QtBackend());
    return RUN_ALL_TESTS();
}
