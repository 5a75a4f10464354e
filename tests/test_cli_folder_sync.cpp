// brindlox-cli's commands that write files sync each output's data before its
// name is given, and each folder they give a name in once, after the last name
// given in it and before the summary: the folders outputs go to, a folder the
// run makes and the folder it is made in.  A folder that gets no new name is not
// synced.  Seen in the system calls the run makes, as strace records them.
#include <sys/wait.h>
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

size_t FilesUnder(const std::string& folder)
{
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    return files;
}

TEST(CliFolderSync, EachFolderGivenANameIsSyncedOnceAfterItsLastName)
{
    if (!HasStrace()) GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    constexpr int kFiles = 12;  // in each of two folders
    std::string manifest = "title,quote,wav,output\n";
    for (const char* folder : {"a", "b/c"}) {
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
    const std::string root = fs::canonical(dir.path()).string();
    const std::string out = root + "/out";

    // Each run starts with out/a and nothing else under out.  The batches write
    // into out/a and into out/b/c, which they make, so that out gets a new name
    // (b) and root none.
    struct Case {
        std::string args;
        size_t outputs;
        std::vector<std::string> synced;  // under out, each once; no other folder
    };
    const std::vector<std::string> batch = {"/a", "/b/c", "/b", ""};
    const std::string extract =
        "extract --text -r --name '{dir}/{stem}.wav' -o '" + out + "' '" + dir.file("in") + "'";
    const std::string convert =
        "convert -r --name '{dir}/{stem}.wav' -o '" + out + "' '" + dir.file("wav") + "'";
    const std::string makeFrom = "make --from '" + dir.file("m.csv") + "' -o '" + out + "'";
    const Case cases[] = {
        {extract + " -j 1", 4 * kFiles, batch},
        {extract + " -j 3", 4 * kFiles, batch},
        {convert + " -j 1", 2 * kFiles, batch},
        {convert + " -j 3", 2 * kFiles, batch},
        {makeFrom + " -j 1", 2 * kFiles, batch},
        {makeFrom + " -j 3", 2 * kFiles, batch},
        // One file into a folder the run makes two levels deep, and one into a
        // folder that is there: make makes no folder.
        {"extract --text -o '" + out + "/n/m' '" + dir.file("in/a/p0.pzl") + "'", 2, {"/n/m", "/n", ""}},
        {"make --title T --quote Q --wav '" + dir.file("wav/a/p0.wav") + "' -o '" + out + "/a/x.pzl'",
         1,
         {"/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(out);
        fs::create_directories(out + "/a");
        // LeakSanitizer cannot run under a tracer.
        const std::string log = dir.file("trace");
        const std::string command =
            "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e "
            "trace=fsync,fdatasync,rename,renameat,renameat2,linkat,write "
            "-o '" +
            log + "' '" + InstalledCli() + "' " + c.args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_EQ(FilesUnder(out), c.outputs);

        const std::vector<std::string> lines = LinesOf(log);
        size_t fileSyncs = 0, lastName = 0, lastFolderSync = 0, lastOnStderr = 0;
        size_t firstFolderSync = lines.size();
        std::map<std::string, int> folderSyncs;
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string& line = lines[n];
            if (Has(line, "fsync(") && Has(line, "(deleted)")) {
                ++fileSyncs;
            } else if (Has(line, "fsync(")) {
                const size_t from = line.find('<') + 1;
                ++folderSyncs[line.substr(from, line.find('>') - from)];
                firstFolderSync = std::min(firstFolderSync, n);
                lastFolderSync = n;
            } else if (Has(line, "rename") || Has(line, "linkat(")) {
                lastName = n;
            } else if (Has(line, "write(2<")) {
                lastOnStderr = n;  // the summary, for a batch
            }
        }
        std::map<std::string, int> expected;
        for (const std::string& folder : c.synced) expected[out + folder] = 1;
        EXPECT_EQ(folderSyncs, expected);
        EXPECT_GT(firstFolderSync, lastName);
        EXPECT_EQ(fileSyncs, c.outputs);
        if (c.synced == batch) {
            EXPECT_LT(lastFolderSync, lastOnStderr);
        }
    }
}

TEST(CliFolderSync, AFolderSyncThatFailsIsAnErrorTheBatchCounts)
{
    // The folder's own fsync fails (strace injects EIO into the calls on that
    // path alone): the outputs are there, yet the run says the folder is not
    // synced, counts it, and exits 1.
    if (!HasStrace()) GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    WriteBytes(dir.file("a.wav"), MakeWav(22050));
    WriteBytes(dir.file("b.wav"), MakeWav(22050));
    WriteBytes(dir.file("a.pzl"), PuzzleBytes("T", "Q", MakeWav(22050)));
    const std::string manifest =
        "title,quote,wav,output\nT,Q," + dir.file("a.wav") + ",x.pzl\nT,Q," + dir.file("b.wav") + ",y.pzl\n";
    WriteBytes(dir.file("m.csv"), Bytes(manifest.begin(), manifest.end()));
    const std::string out = fs::canonical(dir.path()).string() + "/out";
    const std::string failed = "brindlox-cli: " + out + ": cannot be synced: Input/output error";
    struct Case {
        std::string args;
        std::vector<std::string> lines;  // on stderr
    };
    const Case cases[] = {
        {"convert -j 1 -o '" + out + "' '" + dir.file("a.wav") + "' '" + dir.file("b.wav") + "'",
         {failed, "2 converted, 0 failed, 1 folder not synced"}},
        {"convert -j 2 -o '" + out + "' '" + dir.file("a.wav") + "' '" + dir.file("b.wav") + "'",
         {failed, "2 converted, 0 failed, 1 folder not synced"}},
        {"make --from '" + dir.file("m.csv") + "' -o '" + out + "'",
         {failed, "2 made, 0 failed, 1 folder not synced"}},
        {"extract -o '" + out + "' '" + dir.file("a.pzl") + "'", {failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(out);
        fs::create_directory(out);
        const std::string err = dir.file("err");
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -P '" + out +
                                    "' -e trace=fsync -e inject=fsync:error=EIO '" + InstalledCli() + "' " +
                                    c.args + " >/dev/null 2>'" + err + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(LinesOf(err), c.lines);
        EXPECT_EQ(FilesUnder(out), c.lines.size() == 1 ? 1u : 2u);
    }
}

}  // namespace
