// brindlox-cli extract syncs each output's data before its name is given, and
// each folder once, after the last name given in it, before the summary: seen in
// the system calls the run makes, as strace records them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"

namespace fs = std::filesystem;

namespace {

bool HasStrace() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

std::vector<std::string> LinesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

TEST(CliFolderSync, EachFolderIsSyncedOnceAfterItsLastName)
{
    if (!HasStrace()) GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    constexpr int kFiles = 12;  // in each of two folders
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(dir.file("in/") + folder);
        for (int i = 0; i < kFiles; ++i)
            WriteBytes(dir.file("in/") + folder + "/p" + std::to_string(i) + ".pzl",
                       PuzzleBytes("T", "Q", MakeWav(22050)));
    }
    const std::string out = fs::canonical(dir.path()).string() + "/out";

    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove_all(out);
        fs::create_directories(out + "/a");
        // Each input folder's sounds and texts in a folder of their own, one of
        // them made by the run.  LeakSanitizer cannot run under a tracer.
        const std::string log = dir.file("trace");
        const std::string command =
            "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e "
            "trace=fsync,fdatasync,rename,renameat,renameat2,linkat "
            "-o '" +
            log + "' '" + InstalledCli() + "' extract -j " + jobs +
            " --text -r --name '{dir}/{stem}.wav' -o '" + out + "' '" + dir.file("in") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (const char* folder : {"/a", "/b"})
            ASSERT_EQ(std::distance(fs::directory_iterator(out + folder), {}), 2 * kFiles) << folder;

        const std::vector<std::string> lines = LinesOf(log);
        size_t fileSyncs = 0, lastName = 0, firstFolderSync = lines.size();
        std::map<std::string, int> folderSyncs;
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string& line = lines[n];
            if (Has(line, "fsync(") && Has(line, "(deleted)")) {
                ++fileSyncs;
            } else if (Has(line, "fsync(")) {
                const size_t from = line.find('<') + 1;
                ++folderSyncs[line.substr(from, line.find('>') - from)];
                firstFolderSync = std::min(firstFolderSync, n);
            } else if (Has(line, "rename") || Has(line, "linkat(")) {
                lastName = n;
            }
        }
        EXPECT_EQ(folderSyncs, (std::map<std::string, int>{{out + "/a", 1}, {out + "/b", 1}}));
        EXPECT_GT(firstFolderSync, lastName);
        EXPECT_EQ(fileSyncs, 4u * kFiles);
    }
}

}  // namespace
