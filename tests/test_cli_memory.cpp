// brindlox-cli extract's and make --from's workers and memory: one budget for
// all of them in a memory control group too small for all their sounds at once,
// a block kept from file to file, and a worker that dies reported with its
// signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

// An endless input on a FIFO: a header, then zeros until the reader goes.
class EndlessFifo {
public:
    EndlessFifo(std::string path, std::string head) : path_(std::move(path))
    {
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
        writer_ = std::thread([this, head = std::move(head)] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // EPIPE instead, once the reader goes
            // Without a reader (the run ended before it opened the FIFO), no wait for ever.
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 6000; ++tries) {
                fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (fd < 0) return;
            fcntl(fd, F_SETFL, 0);
            std::vector<char> zeros(1 << 16, 0);
            bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
            while (ok) {
                ok = write(fd, zeros.data(), zeros.size()) > 0;
                written_ += zeros.size();
            }
            close(fd);
        });
    }
    ~EndlessFifo()
    {
        writer_.join();
        unlink(path_.c_str());
    }
    uint64_t written() const { return written_; }

private:
    std::string path_;
    std::thread writer_;
    std::atomic<uint64_t> written_{0};
};

TEST(CliMemory, AManifestIsReadAsItComesInBoundedMemory)
{
    // Each run in a memory group of 160 MiB where one can be made (a manifest held
    // whole took several times its size: a 100 MB line, 550 MB); the peak of a
    // manifest of 100,000 rows against that of one of 5,000; a long row (CSV
    // across lines, a 100 MB JSON line), an error for that row alone; an endless input
    // stopped with an error.  ASan's quarantine would hold what is freed: off.
    ScratchDir dir;
    WriteBytes(dir.file("a.wav"), MakeWav(22050, 1, 16, 100));
    const std::string limit = "longer than any row can be (more than 74696 bytes)";
    const auto manifest = [&](const std::string& name, const std::string& text) {
        WriteBytes(dir.file(name), Bytes(text.begin(), text.end()));
        return dir.file(name);
    };
    const auto rows = [&](int count) {
        std::string text = "title,quote,wav,output\n";
        for (int i = 0; i < count; ++i)
            text += "T,Q,missing/" + std::to_string(i) + ".wav,p" + std::to_string(i) + ".pzl\n";
        return text;
    };
    const std::string huge(100 << 20, 'x');
    std::string lines;
    for (int i = 0; i < (8 << 20); ++i) lines += "y\n";
    struct Case {
        std::string what, from;
        std::vector<std::string> lines;  // on stderr, sorted, the summary last
        std::vector<std::string> made;
        size_t rowErrors = 0;  // besides lines: one for each of so many rows
    };
    const std::string csv = manifest("long.csv", "title,quote,wav,output\nT,Q,a.wav,a.pzl\nT,\"" + lines +
                                                     "\",a.wav,b.pzl\nT,Q,zzz.wav,c.pzl\nT,Q,a.wav,d.pzl\n");
    lines = std::string();
    const std::string json = manifest(
        "long.jsonl",
        "{\"title\":\"T\",\"quote\":\"Q\",\"wav\":\"a.wav\",\"output\":\"a.pzl\"}\n{\"title\":\"" + huge +
            "\"}\n{\"title\":\"T\",\"quote\":\"Q\",\"wav\":\"a.wav\",\"output\":\"c.pzl\"}\n");
    const std::string fifo = dir.file("endless");
    const std::vector<Case> cases = {
        {"5,000 rows", manifest("few.csv", rows(5000)), {"0 made, 5000 failed"}, {}, 5000},
        {"100,000 rows", manifest("many.csv", rows(100000)), {"0 made, 100000 failed"}, {}, 100000},
        {"a 16 MB row across 8 million lines",
         csv,
         {"brindlox-cli: " + csv + ":3: the row is " + limit,
          "brindlox-cli: " + csv + ":" + std::to_string((8 << 20) + 4) + ": " + dir.file("zzz.wav") +
              ": No such file or directory",
          "2 made, 2 failed"},
         {"a.pzl", "d.pzl"}},
        {"a 100 MB JSON line",
         json,
         {"brindlox-cli: " + json + ":2: the line is " + limit, "2 made, 1 failed"},
         {"a.pzl", "c.pzl"}},
        {"/dev/zero", "/dev/zero", {"brindlox-cli: /dev/zero:1: the header row is " + limit}, {}},
        {"zeros after the header",
         fifo,
         {"brindlox-cli: " + fifo +
              ":2: no row ends within 256 MiB: the input seems endless, and is read no further",
          "0 made, 1 failed"},
         {}},
    };
    const GroupPlace place = FindPlace();
    std::map<std::string, long> peaks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<EndlessFifo> endless;
        if (c.from == fifo) endless = std::make_unique<EndlessFifo>(fifo, "title,quote,wav\n");
        std::unique_ptr<MemoryGroup> group;
        if (!place.folder.empty()) {
            group = std::make_unique<MemoryGroup>(place, "brindlox-cli-test-" + std::to_string(getpid()),
                                                  160 * MiB);
            ASSERT_TRUE(group->made()) << group->folder() << ": " << std::strerror(errno);
        }
        ScratchDir out;
        CliRun run;
        run.args = {"make", "--from", c.from, "-j", "2", "-o", out.path()};
        run.env = {{"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
        run.measurePeak = true;
        if (group) run.beforeStart = [&] { return group->join(); };
        const CliResult r = RunCli(run);
        endless.reset();
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> got = Lines(r.err);
        ASSERT_EQ(got.size(), c.lines.size() + c.rowErrors) << r.err.substr(0, 2000);
        // Workers finish in any order; the summary comes last.
        got.erase(got.begin(), got.begin() + static_cast<long>(c.rowErrors));
        const bool summary = got.back().find(" made, ") != std::string::npos;
        std::sort(got.begin(), got.end() - (summary ? 1 : 0));
        EXPECT_EQ(got, c.lines);
        std::vector<std::string> made;
        for (const auto& e : fs::directory_iterator(out.path())) made.push_back(e.path().filename());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.made);
        if (group) {
            EXPECT_EQ(group->oomKills(), 0);
        }
        peaks[c.what] = r.peakResidentKiB;
    }
    // 95,000 rows more: a hash of each puzzle's name, not the rows.
    EXPECT_LT(peaks["100,000 rows"] - peaks["5,000 rows"], 8 * 1024)
        << peaks["5,000 rows"] << " KiB for 5,000";
    // A 100 MB row costs what a row costs.
    for (const char* what :
         {"a 16 MB row across 8 million lines", "a 100 MB JSON line", "zeros after the header"})
        EXPECT_LT(peaks[what] - peaks["5,000 rows"], 8 * 1024) << what;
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
