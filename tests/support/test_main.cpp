// Runs the suite inside a real QApplication on the offscreen platform.
#include <QApplication>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // A file-size limit must give the writer EFBIG, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
