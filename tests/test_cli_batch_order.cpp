// The batch runner, run as installed: what a batch prints comes in input order
// whichever worker finishes first, and convert hands out its longest recordings
// first.  A long recording's loudness pass is what makes one input finish last.
#include <sndfile.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/files.h"
#include "support/recordings.h"

namespace {

// Nanoseconds since the epoch of the last write of path.
long long WrittenAt(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

void WriteTone(const std::string& path, double seconds)
{
    WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, Tone(440, 0.3, 48000, 2, seconds));
}

TEST(CliBatchOrder, LinesComeInInputOrderWhicheverWorkerFinishesFirst)
{
    ScratchDir dir;
    // The first input takes four times the others; two are no sound at all.
    const std::vector<std::pair<std::string, double>> inputs = {
        {"long", 8}, {"b", 2}, {"bad1", 0}, {"c", 2}, {"d", 2}, {"bad2", 0}, {"e", 2}};
    std::string csv = "title,quote,wav\n";
    const std::string junk = "no sound in here";
    for (const auto& [name, seconds] : inputs) {
        if (seconds > 0)
            WriteTone(dir.file(name + ".wav"), seconds);
        else
            WriteBytes(dir.file(name + ".wav"), Bytes(junk.begin(), junk.end()));
        csv += "T,q," + name + ".wav\n";
    }
    WriteBytes(dir.file("m.csv"), Bytes(csv.begin(), csv.end()));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* ext;
        std::string (*line)(const ScratchDir& dir, const std::string& name, size_t row);
    };
    const std::vector<Case> cases = {
        {"convert",
         {"convert", "--loudness", "-16", "-j", "3", "-o", dir.file("conv")},
         ".wav",
         [](const ScratchDir& d, const std::string& name, size_t) {
             return "brindlox-cli: " + d.file(name + ".wav") + ": ";
         }},
        {"make --from",
         {"make", "--from", dir.file("m.csv"), "--loudness", "-16", "-j", "3", "-o", dir.file("made")},
         ".pzl",
         [](const ScratchDir& d, const std::string& name, size_t row) {
             return "brindlox-cli: " + d.file("m.csv") + ":" + std::to_string(row + 2) + ": " +
                    d.file(name + ".wav") + ": ";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        if (args[0] == "convert")
            for (const auto& [name, seconds] : inputs) args.push_back(dir.file(name + ".wav"));
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> want;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const std::string& name = inputs[i].first;
            if (inputs[i].second == 0)
                want.push_back(c.line(dir, name, i));
            else
                want.push_back(dir.file(name + ".wav") + ": ");  // the loudness line, its figures aside
        }
        want.push_back(std::string("5 ") + (args[0] == "convert" ? "converted" : "made") + ", 2 failed");
        const std::vector<std::string> got = Lines(r.err);
        ASSERT_EQ(got.size(), want.size()) << r.err;
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(got[k].substr(0, want[k].size()), want[k]) << r.err;
        // The order was not the finishing one: the first input's output is the last written.
        const std::string out = args[args[0] == "convert" ? 6 : 8];
        const long long first = WrittenAt(out + "/long" + c.ext);
        for (const char* other : {"b", "c", "d", "e"})
            EXPECT_GT(first, WrittenAt(out + "/" + other + c.ext)) << other;
    }
}

// Eight short recordings, then one as long as three of them, on two workers: in
// input order the long one would start last and end the batch alone; handed
// out first, it is done while the short ones still go on.
TEST(CliBatchOrder, ConvertHandsOutTheLongestRecordingsFirst)
{
    ScratchDir dir;
    std::vector<std::string> args = {"convert", "--loudness", "-16", "-j", "2", "-o", dir.file("out")};
    for (int k = 0; k < 8; ++k) {
        WriteTone(dir.file("s" + std::to_string(k) + ".wav"), 1.5);
        args.push_back(dir.file("s" + std::to_string(k) + ".wav"));
    }
    WriteTone(dir.file("long.wav"), 4.5);
    args.push_back(dir.file("long.wav"));
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Its line still comes last, where its input is.
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 10u) << r.err;
    EXPECT_EQ(lines[8].rfind(dir.file("long.wav") + ": ", 0), 0u) << r.err;
    const long long longDone = WrittenAt(dir.file("out/long.wav"));
    int after = 0;
    for (int k = 0; k < 8; ++k) after += WrittenAt(dir.file("out/s" + std::to_string(k) + ".wav")) > longDone;
    EXPECT_GE(after, 2) << "short recordings written after the long one";
}

}  // namespace
