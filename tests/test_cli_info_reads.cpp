// How info reads a file: one read at the start tells a small file's kind and
// size, so its facts must not change where that read ends, special files must
// still be told apart, a small plain file costs an open, a read and a close, and
// a folder's files are opened by name against the folder.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/encoded_wav.h"
#include "support/files.h"
#include "support/puzzle_fields.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::vector<json> JsonOf(const CliResult& r)
{
    std::vector<json> objects;
    for (const std::string& line : Lines(r.out)) objects.push_back(json::parse(line));
    return objects;
}

// An 8-bit mono WAV image of exactly size bytes.
Bytes WavOfSize(size_t size) { return MakeWav(22050, 1, 8, static_cast<uint32_t>(size - 44)); }

TEST(CliInfoReads, FactsDoNotDependOnWhereTheFirstReadEnds)
{
    ScratchDir dir;
    struct Case {
        std::string name;
        size_t quote;     // characters, for a puzzle (its texts end 7 bytes later)
        size_t wavBytes;  // the sound, or the whole WAV file
        bool puzzle;
    };
    const Case cases[] = {
        {"wav-4095.wav", 0, 4095, false},
        {"wav-4096.wav", 0, 4096, false},
        {"wav-4097.wav", 0, 4097, false},
        {"small.pzl", 10, 500, true},
        {"sound-across.pzl", 4000, 500, true},
        {"texts-end-at-4096.pzl", 4089, 500, true},
        {"texts-past.pzl", 4090, 500, true},
        {"longest-quote.pzl", 4095, 500, true},
        {"file-of-4096.pzl", 100, 4096 - 107, true},
    };
    std::vector<std::string> args = {"info", "--json"};
    for (const Case& c : cases) {
        const Bytes wav = WavOfSize(c.wavBytes);
        WriteBytes(dir.file(c.name), c.puzzle ? PuzzleBytes("T", std::string(c.quote, 'Q'), wav) : wav);
        args.push_back(dir.file(c.name));
    }
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<json> got = JsonOf(r);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(got[i]["kind"], c.puzzle ? "puzzle" : "wav");
        if (c.puzzle) {
            EXPECT_EQ(got[i]["title"], "T");
            EXPECT_EQ(got[i]["quote"], std::string(c.quote, 'Q'));
        }
        EXPECT_EQ(got[i]["sound_bytes"], c.wavBytes);
        EXPECT_EQ(got[i]["sample_rate"], 22050);
        EXPECT_EQ(got[i]["channels"], 1);
        EXPECT_EQ(got[i]["encoding"], "8-bit PCM");
        EXPECT_DOUBLE_EQ(got[i]["duration"].get<double>(), static_cast<double>(c.wavBytes - 44) / 22050);
        EXPECT_EQ(got[i]["error"], nullptr);
    }
}

TEST(CliInfoReads, SpecialFilesAndFoldersAreStillToldApart)
{
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.pzl").c_str(), 0600), 0);
    WriteBytes(dir.file("empty.pzl"), {});
    fs::create_directories(dir.file("folder.pzl"));
    WriteBytes(dir.file("folder.pzl/inside.pzl"), PuzzleBytes("IN", "SIDE", MakeWav(22050)));
    const CliResult r = RunCli(
        {"info", "--json", dir.file("pipe.pzl"), "/dev/null", dir.file("empty.pzl"), dir.file("folder.pzl")});
    EXPECT_EQ(r.status, 1);
    const std::vector<json> got = JsonOf(r);
    ASSERT_EQ(got.size(), 4u);
    // A pipe is refused without being read or waited on, as a device is.
    EXPECT_EQ(got[0]["error"], "Invalid argument");
    EXPECT_EQ(got[1]["error"], "Invalid argument");
    EXPECT_EQ(got[2]["error"], "neither a puzzle nor a WAV file");
    EXPECT_EQ(got[3]["path"], dir.file("folder.pzl") + "/inside.pzl");
    EXPECT_EQ(got[3]["title"], "IN");
    EXPECT_EQ(Lines(r.err).back(), "1 read, 3 failed");
}

bool HasStrace() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

// The system calls the run makes on each of its inputs, and whether it opened
// the decoder's library, as strace records them.
struct Calls {
    size_t onInputs = 0;
    size_t sizeLookups = 0;  // fstat, statx, lseek on an input
    bool decoderLoaded = false;
};

Calls Trace(const ScratchDir& dir, const std::vector<std::string>& inputs)
{
    const std::string log = dir.file("trace");
    std::string command =
        "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o '" + log + "' '" + InstalledCli() + "' info --json";
    for (const std::string& input : inputs) command += " '" + input + "'";
    command += " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    Calls calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("libsndfile") != std::string::npos && line.find("openat(") != std::string::npos)
            calls.decoderLoaded = true;
        if (line.find("execve(") != std::string::npos) continue;  // names every input
        bool onInput = false;
        for (const std::string& input : inputs)
            onInput = onInput || line.find("\"" + input + "\"") != std::string::npos ||
                      line.find("<" + fs::canonical(input).string() + ">") != std::string::npos;
        if (!onInput) continue;
        ++calls.onInputs;
        if (line.find("stat") != std::string::npos || line.find("lseek(") != std::string::npos)
            ++calls.sizeLookups;
    }
    return calls;
}

TEST(CliInfoReads, ASmallPlainFileTakesAnOpenAReadAndAClose)
{
    if (!HasStrace()) GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    std::vector<std::string> small;
    for (int i = 0; i < 10; ++i) {
        small.push_back(dir.file("p" + std::to_string(i) + ".pzl"));
        WriteBytes(small.back(), PuzzleBytes("T", "Q", MakeWav(44100, 2, 16, 100)));
        small.push_back(dir.file("w" + std::to_string(i) + ".wav"));
        WriteBytes(small.back(), MakeWav(8000, 1, 8, 900));
    }
    const Calls plain = Trace(dir, small);
    EXPECT_EQ(plain.onInputs, 3 * small.size());
    EXPECT_EQ(plain.sizeLookups, 0u);
    // Plain PCM's facts are read without the decoder, whose library is never loaded.
    EXPECT_FALSE(plain.decoderLoaded);

    // A larger file is measured; a format other than plain PCM goes to the decoder.
    WriteBytes(dir.file("large.pzl"), PuzzleBytes("T", "Q", MakeWav(44100, 2, 16, 20000)));
    WriteBytes(dir.file("ima.wav"), EncodedWav(SF_FORMAT_IMA_ADPCM, 22050, 1, 100));
    const Calls other = Trace(dir, {dir.file("large.pzl"), dir.file("ima.wav")});
    EXPECT_EQ(other.sizeLookups, 1u);  // the large file's fstat
    EXPECT_TRUE(other.decoderLoaded);
}

TEST(CliInfoReads, AFoldersFilesAreOpenedByNameAgainstTheFolder)
{
    if (!HasStrace()) GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    const std::string d = dir.file("d");
    fs::create_directories(d + "/sub");
    WriteBytes(d + "/a.pzl", PuzzleBytes("A", "Q", MakeWav(11025, 1, 8, 10)));
    WriteBytes(d + "/sub/b.wav", MakeWav(22050, 1, 8, 10));
    const std::string log = dir.file("trace");
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e trace=open,openat -o '" +
                                log + "' '" + InstalledCli() + "' info --json -r '" + d + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> opens;  // of the two files, by any name
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("a.pzl\"") != std::string::npos || line.find("b.wav\"") != std::string::npos)
            opens.push_back(line);
    ASSERT_EQ(opens.size(), 2u);
    const std::string real = fs::canonical(d).string();
    EXPECT_NE(opens[0].find("<" + real + ">, \"a.pzl\""), std::string::npos) << opens[0];
    EXPECT_NE(opens[1].find("<" + real + "/sub>, \"b.wav\""), std::string::npos) << opens[1];
}

TEST(CliInfoReads, FoldersPastThoseWhoseDescriptorsAreKeptHaveTheirFilesReadByPath)
{
    // A list keeps open the descriptors of as many folders as a quarter of the
    // files a process may open: with 32, 8 of these 40.  The rest is left for the
    // work on a file, such as loading the decoder while an IMA ADPCM file is open.
    ScratchDir dir;
    const std::string d = dir.file("d");
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        const std::string sub = d + "/s" + std::to_string(10 + i);
        fs::create_directories(sub);
        paths.push_back(sub + "/p.pzl");
        WriteBytes(paths.back(), PuzzleBytes("T" + std::to_string(i), "Q", MakeWav(11025, 1, 8, 10)));
    }
    paths.push_back(d + "/s49/w.wav");
    WriteBytes(paths.back(), EncodedWav(SF_FORMAT_IMA_ADPCM, 22050, 1, 100));
    CliRun run;
    run.args = {"info", "--json", "-r", d};
    run.beforeStart = [] {
        const struct rlimit limit = {32, 32};
        return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    };
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<json> got = JsonOf(r);
    ASSERT_EQ(got.size(), paths.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(got[i]["path"], paths[i]);
        EXPECT_TRUE(got[i]["error"].is_null()) << got[i]["error"];
        if (i < 40) {
            EXPECT_EQ(got[i]["title"], "T" + std::to_string(i));
        }
    }
    EXPECT_EQ(got.back()["encoding"], "IMA ADPCM");
}

}  // namespace
