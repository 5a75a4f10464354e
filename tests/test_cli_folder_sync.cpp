// brindlox-cli extract, convert and make --from sync each output's data before
// its name is given, and each folder once, after the last name given in it,
// before the summary: seen in the system calls the run makes, as strace records
// them.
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
    std::string manifest = "title,quote,wav,output\n";
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(dir.file("in/") + folder);
        fs::create_directories(dir.file("wav/") + folder);
        for (int i = 0; i < kFiles; ++i) {
            const std::string stem = std::string(folder) + "/p" + std::to_string(i);
            WriteBytes(dir.file("in/") + stem + ".pzl", PuzzleBytes("T", "Q", MakeWav(22050)));
            WriteBytes(dir.file("wav/") + stem + ".wav", MakeWav(22050));
            manifest += "T,Q," + dir.file("wav/") + stem + ".wav," + stem + ".pzl\n";
        }
    }
    WriteBytes(dir.file("m.csv"), Bytes(manifest.begin(), manifest.end()));
    const std::string out = fs::canonical(dir.path()).string() + "/out";

    struct Case {
        std::string args;  // after the command's name and -j N
        int outputs;       // in each folder
    };
    const Case cases[] = {
        {"extract --text -r --name '{dir}/{stem}.wav' -o '" + out + "' '" + dir.file("in") + "'", 2 * kFiles},
        {"convert -r --name '{dir}/{stem}.wav' -o '" + out + "' '" + dir.file("wav") + "'", kFiles},
        {"make --from '" + dir.file("m.csv") + "' -o '" + out + "'", kFiles},
    };
    for (const Case& c : cases)
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(c.args + " -j " + jobs);
            fs::remove_all(out);
            fs::create_directories(out + "/a");
            // Each input folder's outputs in a folder of their own, one of them
            // made by the run.  LeakSanitizer cannot run under a tracer.
            const std::string log = dir.file("trace");
            const std::string command =
                "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e "
                "trace=fsync,fdatasync,rename,renameat,renameat2,linkat "
                "-o '" +
                log + "' '" + InstalledCli() + "' " + c.args + " -j " + jobs + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0);
            for (const char* folder : {"/a", "/b"})
                ASSERT_EQ(std::distance(fs::directory_iterator(out + folder), {}), c.outputs) << folder;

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
            EXPECT_EQ(fileSyncs, 2u * static_cast<size_t>(c.outputs));
        }
}

}  // namespace
