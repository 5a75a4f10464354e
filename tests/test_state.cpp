// Making a path szFileName, as the shell, the companion and the tests all do.
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <string>

#include "state/state.h"

namespace {

TEST(SetFileName, TakesWhatFitsAndNeverACutPath)
{
    const struct Case {
        const char* what;
        std::string path;
        bool fits;
    } cases[] = {
        {"a short path", "/tmp/a.wav", true},
        {"the empty path", "", true},
        {"PATH_MAX - 1 bytes", std::string(PATH_MAX - 1, 'p'), true},
        {"PATH_MAX bytes", std::string(PATH_MAX, 'p'), false},
        {"a zero byte inside", std::string("/tmp/a\0b.wav", 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(szFileName, 'x', sizeof szFileName);  // what a longer path left
        errno = 0;
        EXPECT_EQ(SetFileName(c.path), c.fits);
        const std::string kept = c.fits ? c.path : std::string();
        EXPECT_EQ(std::string(szFileName), kept);
        if (!c.fits) {
            EXPECT_EQ(errno, ENAMETOOLONG);
        }
        // The rest is zero: nothing of an earlier name is left behind the new one.
        size_t stray = 0;
        for (size_t i = kept.size(); i < sizeof szFileName; ++i) stray += szFileName[i] != '\0';
        EXPECT_EQ(stray, 0u);
    }
    szFileName[0] = '\0';
}

}  // namespace
