// brindlox-cli extract's and make --from's workers and memory: one budget for
// all of them in a memory control group too small for all their sounds at once,
// a block kept from file to file, and a worker that dies reported with its
// signal.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/files.h"
#include "support/memory_group.h"
#include "support/messages.h"
#include "support/puzzle_fields.h"

namespace fs = std::filesystem;

namespace {

constexpr off_t MiB = 1 << 20;

const Bytes kHeader = MakeWav(44100, 1, 16, 10);
const off_t kHead = 4 + 2 + 2;  // the magic and the texts "T" and "Q" with their zeros

// A puzzle of size bytes whose sound is kHeader, then a hole: stored zeros, so
// plain bytes of the key's value.
void SparsePuzzle(const std::string& path, off_t size)
{
    WriteBytes(path, PuzzleBytes("T", "Q", kHeader));
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Whether a WAV written from such a puzzle is whole: read a megabyte at a time,
// as a byte-wise read of hundreds of them takes minutes in a debug build.
void ExpectWholeSound(const std::string& path, off_t puzzleSize)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    std::vector<unsigned char> chunk(MiB), expected(MiB, 0xB3);
    off_t at = 0;
    bool same = true;
    for (ssize_t n; (n = read(fd, chunk.data(), chunk.size())) > 0; at += n) {
        std::fill(expected.begin(), expected.end(), 0xB3);
        if (at == 0) std::copy(kHeader.begin(), kHeader.end(), expected.begin());
        same = same && std::memcmp(chunk.data(), expected.data(), static_cast<size_t>(n)) == 0;
    }
    close(fd);
    EXPECT_EQ(at, puzzleSize - kHead) << path;
    EXPECT_TRUE(same) << path;
}

// A WAV file of size bytes: kHeader, then a hole.
void SparseWav(const std::string& path, off_t size)
{
    WriteBytes(path, kHeader);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST(CliMemory, WorkersTakeTheirSoundsFromOneBudgetAndOnlyALargerFileIsRefused)
{
    const GroupPlace place = FindPlace();
    if (place.folder.empty()) GTEST_SKIP() << "no memory control group can be made here";
    // Four sounds of 300 MiB in 512 MiB: one at a time fits, two do not.  With
    // each worker judging the memory left on its own, the group killed three.
    struct Case {
        const char* command;
        const char* made;  // the summary's word
    };
    for (const Case c : {Case{"extract", "extracted"}, Case{"make --from", "made"}}) {
        SCOPED_TRACE(c.command);
        const bool extract = std::string(c.command) == "extract";
        const MemoryGroup group(place, "brindlox-cli-test-" + std::to_string(getpid()), 512 * MiB);
        ASSERT_TRUE(group.made()) << group.folder() << ": " << std::strerror(errno);
        ScratchDir dir;
        fs::create_directory(dir.file("in"));
        fs::create_directory(dir.file("out"));
        std::string manifest = "title,quote,wav\n";
        for (const char* name : {"a", "b", "c", "d", "huge"}) {
            const off_t size = std::string(name) == "huge" ? 600 * MiB : 300 * MiB;
            if (extract)
                SparsePuzzle(dir.file("in/") + name + ".pzl", size);
            else
                SparseWav(dir.file("in/") + name + ".wav", size);
            manifest += std::string("T,Q,") + name + ".wav\n";
        }
        WriteBytes(dir.file("in/m.csv"), Bytes(manifest.begin(), manifest.end()));

        CliRun run;
        if (extract)
            run.args = {"extract", "-j", "4", "-o", dir.file("out"), dir.file("in")};
        else
            run.args = {"make", "--from", dir.file("in/m.csv"), "-j", "4", "-o", dir.file("out")};
        run.beforeStart = [&] { return group.join(); };
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 1);
        const std::string where =
            extract ? dir.file("in/huge.pzl") : dir.file("in/m.csv") + ":6: " + dir.file("in/huge.wav");
        EXPECT_EQ(r.err, "brindlox-cli: " + where + ": " + kNoMemory + "\n4 " + c.made + ", 1 failed\n");
        EXPECT_EQ(group.oomKills(), 0);
        for (const char* name : {"a", "b", "c", "d"}) {
            if (extract) {
                ExpectWholeSound(dir.file("out/") + name + ".wav", 300 * MiB);
            } else {
                // The puzzle holds the WAV file's bytes behind its head.
                std::error_code error;
                EXPECT_EQ(fs::file_size(dir.file("out/") + name + ".pzl", error),
                          static_cast<uintmax_t>(300 * MiB + kHead))
                    << name << error.message();
            }
        }
        EXPECT_FALSE(fs::exists(dir.file(extract ? "out/huge.wav" : "out/huge.pzl")));
    }
}

TEST(CliMemory, AWorkerKeepsItsBlockFromFileToFile)
{
    // The faults of a run of many files against those of a run of few: a block
    // taken afresh for each file faults in all its pages each time.
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    for (int i = 0; i < 10; ++i) SparsePuzzle(dir.file("in/p") + std::to_string(i) + ".pzl", 16 * MiB);
    const auto faults = [&](int files, const char* jobs) {
        ScratchDir out;
        std::vector<std::string> args = {"extract", "-j", jobs, "-o", out.path()};
        for (int i = 0; i < files; ++i) args.push_back(dir.file("in/p") + std::to_string(i) + ".pzl");
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (int i = 0; i < files; ++i)
            ExpectWholeSound(out.file("p") + std::to_string(i) + ".wav", 16 * MiB);
        return r.minorFaults;
    };
    const long blockPages = 16 * MiB / sysconf(_SC_PAGESIZE);
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const long few = faults(2, jobs), many = faults(10, jobs);
        ASSERT_GT(few, 0);
        // Eight files more cost less than one block's pages more.
        EXPECT_LT(many - few, blockPages) << few << " faults for 2 files, " << many << " for 10";
    }
}

TEST(CliMemory, AWorkerThatDiesIsReportedWithItsSignal)
{
    // A second of processor time each: the large file's worker uses more and the
    // kernel ends it with SIGXCPU; the small file is done by the other worker.
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("out"));
    SparsePuzzle(dir.file("in/large.pzl"), 1024 * MiB);
    WriteBytes(dir.file("in/small.pzl"), PuzzleBytes("T", "Q", kHeader));
    CliRun run;
    run.args = {
        "extract", "-j", "2", "-o", dir.file("out"), dir.file("in/large.pzl"), dir.file("in/small.pzl")};
    run.beforeStart = [] {
        const rlimit cpu = {1, 10}, noCore = {0, 0};
        return setrlimit(RLIMIT_CPU, &cpu) == 0 && setrlimit(RLIMIT_CORE, &noCore) == 0;
    };
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + dir.file("in/large.pzl") +
                         ": its worker process was killed by SIGXCPU\n1 extracted, 1 failed\n");
    EXPECT_EQ(ReadBytes(dir.file("out/small.wav")), kHeader);
    // What the worker was writing never got a name.
    EXPECT_EQ(dir.entries().size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out")), {}), 1);
}

}  // namespace
