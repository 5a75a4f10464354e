// brindlox-cli make --from, row by row as a single make: an output that is there
// is refused before anything else the row has wrong, or replaced with --force as
// make replaces it; one that appears while the row reads its sound is never
// followed; a folder removed under the run is made again.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/file_gate.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recordings.h"

namespace fs = std::filesystem;

namespace {

const Bytes kOld = {'o', 'l', 'd'};
const std::string kOut = "<OUT>";  // the output folder, in the lines expected

// What a folder holds: each name, with its link's target or its bytes.
std::map<std::string, std::string> Held(const std::string& folder)
{
    std::map<std::string, std::string> held;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string& what = held[e.path().filename().string()];
        if (fs::is_symlink(e.path())) {
            what = "-> " + fs::read_symlink(e.path()).string();
        } else if (fs::is_directory(e.path())) {
            what = "a folder";
        } else {
            const Bytes bytes = ReadBytes(e.path().string());
            what.assign(bytes.begin(), bytes.end());
        }
    }
    return held;
}

// The outputs as each case finds them: a file, a dangling link, nothing.
void Prepare(const std::string& out)
{
    fs::create_directory(out);
    WriteBytes(out + "/file.pzl", kOld);
    WriteBytes(out + "/file-nowav.pzl", kOld);
    fs::create_symlink("nowhere-rate", out + "/link-rate.pzl");
    fs::create_symlink("nowhere", out + "/link.pzl");
}

TEST(CliMakeRows, AnOutputThereIsRefusedFirstOrReplacedAsASingleMakeDoes)
{
    ScratchDir dir;
    fs::create_directory(dir.file("sounds"));
    WriteBytes(dir.file("sounds/a.wav"), MakeWav(44100, 2, 16, 2000));
    WriteRecording(dir.file("sounds/r.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
                   Tone(440, 0.3, 48000, 1, 0.2));  // a rate Load WAV refuses
    struct Row {
        std::string wav, output;
    };
    const std::vector<Row> rows = {
        {"a.wav", "file.pzl"},           {"none.wav", "file-nowav.pzl"}, {"r.wav", "link-rate.pzl"},
        {"a.wav", "link.pzl"},           {"none.wav", "new-nowav.pzl"},  {"r.wav", "new-rate.pzl"},
        {"a.wav", "sub/deeper/new.pzl"},
    };
    std::string manifest = "title,quote,wav,output\n";
    for (const Row& r : rows) manifest += "T,q," + r.wav + "," + r.output + "\n";
    WriteBytes(dir.file("sounds/M"), Bytes(manifest.begin(), manifest.end()));
    for (const bool force : {false, true}) {
        // The single makes, one row each, give what each row must do.
        const std::string single = dir.file(force ? "single-force" : "single");
        Prepare(single);
        std::string expected;
        size_t failed = 0;
        for (const Row& r : rows) {
            fs::create_directories(fs::path(single + "/" + r.output).parent_path());
            CliRun run;
            run.args = {
                "make", "--title", "T", "--quote", "q", "--wav", r.wav, "-o", single + "/" + r.output};
            if (force) run.args.push_back("--force");
            run.cwd = dir.file("sounds");
            const CliResult made = RunCli(run);
            if (made.status == 0) continue;
            ++failed;
            const std::string prefix = "brindlox-cli: ";
            ASSERT_EQ(made.err.compare(0, prefix.size(), prefix), 0) << made.err;
            std::string line = made.err.substr(prefix.size());
            for (size_t at; (at = line.find(single)) != std::string::npos;)
                line.replace(at, single.size(), kOut);
            expected += prefix + "M:" + std::to_string(&r - rows.data() + 2) + ": " + line;
        }
        expected += std::to_string(rows.size() - failed) + " made, " + std::to_string(failed) + " failed\n";
        ASSERT_GT(failed, 0u);
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(force ? "--force " : "") + "-j " + jobs);
            const std::string out = dir.file(std::string("out-") + (force ? "force-" : "") + jobs);
            Prepare(out);
            CliRun run;
            run.args = {"make", "--from", "M", "-o", out, "-j", jobs};
            if (force) run.args.push_back("--force");
            run.cwd = dir.file("sounds");
            const CliResult r = RunCli(run);
            EXPECT_EQ(r.status, 1);
            std::string err = expected;
            for (size_t at; (at = err.find(kOut)) != std::string::npos;) err.replace(at, kOut.size(), out);
            EXPECT_EQ(r.err, err);
            EXPECT_EQ(Held(out), Held(single));
            EXPECT_EQ(Held(out + "/sub/deeper"), Held(single + "/sub/deeper"));
        }
    }
}

TEST(CliMakeRows, AnOutputThatAppearsWhileTheRowReadsItsSoundIsNeverFollowed)
{
    ScratchDir dir;
    WriteBytes(dir.file("a.wav"), MakeWav(22050, 1, 16, 20000));
    WriteBytes(dir.file("victim"), kOld);
    const std::string manifest = "title,quote,wav\nT,q,a.wav\n";
    WriteBytes(dir.file("M"), Bytes(manifest.begin(), manifest.end()));
    fs::create_directory(dir.file("out"));
    const std::string output = dir.file("out/a.pzl");
    CliResult r;
    {
        // A row opens its sound once: that open waits while the link is planted.
        AfterMeasuring plant(
            dir.file("a.wav"),
            [&](int) { EXPECT_EQ(symlink(dir.file("victim").c_str(), output.c_str()), 0); }, 1);
        if (!plant.exact())
            GTEST_SKIP() << "no fanotify permission events here: the link could come too late";
        r = RunCli({"make", "--from", dir.file("M"), "-o", dir.file("out"), "-j", "1"});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + dir.file("M") + ":2: " + output +
                         ": already exists (--force replaces it)\n0 made, 1 failed\n");
    EXPECT_TRUE(fs::is_symlink(output));
    EXPECT_EQ(ReadBytes(dir.file("victim")), kOld);
    EXPECT_EQ(Held(dir.file("out")).size(), 1u);
}

TEST(CliMakeRows, AFolderRemovedUnderTheRunIsMadeAgainForTheRowsAfter)
{
    ScratchDir dir;
    WriteBytes(dir.file("a.wav"), MakeWav(22050, 1, 16, 2000));
    WriteBytes(dir.file("b.wav"), MakeWav(11025, 1, 8, 1500));
    const std::string manifest = "title,quote,wav,output\nA,a,a.wav,sub/one.pzl\nB,b,b.wav,sub/two.pzl\n";
    WriteBytes(dir.file("M"), Bytes(manifest.begin(), manifest.end()));
    CliResult r;
    {
        // The first row made the folder; it goes before the second row saves.
        AfterMeasuring remove(
            dir.file("b.wav"), [&](int) { EXPECT_EQ(fs::remove_all(dir.file("out/sub")), 2u); }, 1);
        if (!remove.exact())
            GTEST_SKIP() << "no fanotify permission events here: the folder could go too late";
        r = RunCli({"make", "--from", dir.file("M"), "-o", dir.file("out"), "-j", "1"});
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "2 made, 0 failed\n");
    EXPECT_FALSE(fs::exists(dir.file("out/sub/one.pzl")));
    ASSERT_TRUE(fs::exists(dir.file("out/sub/two.pzl")));
    const CliResult single = RunCli(
        {"make", "--title", "B", "--quote", "b", "--wav", dir.file("b.wav"), "-o", dir.file("two.pzl")});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(ReadBytes(dir.file("out/sub/two.pzl")), ReadBytes(dir.file("two.pzl")));
}

// The bytes each write put into the puzzle files under folder, in order, from
// strace's record of a run.
std::vector<long> PuzzleWrites(const std::string& log, const std::string& folder)
{
    std::ifstream in(log);
    std::vector<long> sizes;
    for (std::string line; std::getline(in, line);) {
        const size_t call = line.find(" write(");  // after the process id
        if (call == std::string::npos || line.find("<" + folder + "/", call) == std::string::npos) continue;
        sizes.push_back(std::stol(line.substr(line.rfind("= ") + 2)));
    }
    return sizes;
}

// A single make saves as the window does, through the block routines, at most
// 1024 bytes a write; a row of make --from puts a small puzzle out in one.
TEST(CliMakeRows, ARowsPuzzleGoesOutInOneWriteASingleMakesInBlocks)
{
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    const Bytes wav = MakeWav(44100, 2, 16, 700);  // 2844 bytes
    WriteBytes(dir.file("a.wav"), wav);
    const std::string manifest = "title,quote,wav,output\nT,Q," + dir.file("a.wav") + ",row.pzl\n";
    WriteBytes(dir.file("M"), Bytes(manifest.begin(), manifest.end()));
    const std::string out = fs::canonical(dir.path()).string() + "/out";
    fs::create_directory(out);
    const long size = static_cast<long>(4 + 2 + 2 + wav.size());
    const struct Case {
        std::string args;
        std::vector<long> writes;
    } cases[] = {
        {"make --title T --quote Q --wav '" + dir.file("a.wav") + "' -o '" + out + "/single.pzl'",
         {4, 1, 1, 1, 1, 1024, 1024, static_cast<long>(wav.size()) - 2048}},
        {"make --from '" + dir.file("M") + "' -o '" + out + "' -j 1", {size}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string log = dir.file("trace");
        // LeakSanitizer cannot run under a tracer.
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e trace=write -o '" + log +
                                    "' '" + InstalledCli() + "' " + c.args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(PuzzleWrites(log, out), c.writes);
    }
    EXPECT_EQ(ReadBytes(out + "/single.pzl"), ReadBytes(out + "/row.pzl"));
    EXPECT_EQ(ReadBytes(out + "/row.pzl"), PuzzleBytes("T", "Q", wav));
}

}  // namespace
