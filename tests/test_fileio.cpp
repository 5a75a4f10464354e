// Measuring and opening files for reading: the size as the open finds it, and
// every path that is no regular file refused at once with its reason.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <string>

#include "platform/fileio.h"
#include "support/files.h"

namespace {

TEST(FileIo, MeasuresRegularFilesAndRefusesEverythingElse)
{
    ScratchDir dir;
    WriteBytes(dir.file("five"), {1, 2, 3, 4, 5});
    WriteBytes(dir.file("empty"), {});
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    // No writer: an open that waited for one would never return.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("five", dir.file("link").c_str()), 0);
    const struct {
        const char* name;
        int64_t size;
        int err;
    } cases[] = {{"five", 5, 0},
                 {"empty", 0, 0},
                 {"link", 5, 0},
                 {"none", -1, ENOENT},
                 {"folder", -1, EISDIR},
                 {"fifo", -1, EINVAL},
                 {"five/under", -1, ENOTDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        errno = 0;
        EXPECT_EQ(MeasureFile(path.c_str()), c.size);
        if (c.err) {
            EXPECT_EQ(errno, c.err);
        }

        int64_t size = -2;
        errno = 0;
        const int fd = OpenForReading(path.c_str(), &size);
        if (c.err) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.err);
            EXPECT_EQ(size, -2) << "a refused open stores no size";
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_EQ(size, c.size);
        std::string text;
        EXPECT_TRUE(ReadToEnd(fd, text));
        EXPECT_EQ(static_cast<int64_t>(text.size()), c.size);
        close(fd);
    }
}

}  // namespace
