// Clips, run as installed: convert's and make's --start, --length, --end and
// fades, and a manifest's columns for them: a cut exact to the sample against
// the whole conversion, the fades at its edges, the loudness of the clip by
// ffmpeg's meter, and the errors that name the file or the row.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recordings.h"

namespace {

constexpr int IN_RATE = 48000;
constexpr int OUT_RATE = 44100;
constexpr double HZ = 440;

// Ten seconds of a 440 Hz tone at half scale, at 48 kHz: every output at 44.1 kHz.
std::string WriteTone(const ScratchDir& dir)
{
    const std::string path = dir.file("tone.wav");
    WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, IN_RATE, 1, Tone(HZ, 0.5, IN_RATE, 1, 10));
    return path;
}

TEST(CliClips, ACutIsExactToTheSampleAndFadesAtItsEdges)
{
    ScratchDir dir;
    const std::string in = WriteTone(dir);
    CliResult r = RunCli({"convert", "-o", dir.path(), "--name", "whole.wav", in});
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded whole = ReadWav16(dir.file("whole.wav"));
    ASSERT_EQ(whole.samples.size(), 441000u);

    struct Case {
        std::vector<std::string> options;
        double start, seconds;   // where the clip lies in the whole, and how long it is
        double fadeIn, fadeOut;  // the fades its edges should have, seconds
    };
    const std::vector<Case> cases = {
        {{"--start", "2", "--length", "3"}, 2, 3, 0.01, 0.01},
        {{"--start", "0:02", "--end", "0:05.5"}, 2, 3.5, 0.01, 0.01},
        {{"--start", "2.5", "--length", "1.25", "--fade-in", "0", "--fade-out", "0"}, 2.5, 1.25, 0, 0},
        {{"--length", "4"}, 0, 4, 0, 0.01},                  // the sound's own start does not fade
        {{"--start", "8", "--length", "5"}, 8, 2, 0.01, 0},  // nor its end: the clip stops there
        {{"--start", "1", "--length", "3", "--fade-in", "1", "--fade-out", "0.5"}, 1, 3, 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        std::vector<std::string> args = {"convert", "--force", "-o", dir.path(), "--name", "clip.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in);
        r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Decoded clip = ReadWav16(dir.file("clip.wav"));
        ASSERT_EQ(clip.rate, OUT_RATE);
        const long frames = std::lround(c.seconds * OUT_RATE);
        EXPECT_NEAR(static_cast<double>(clip.samples.size()), static_cast<double>(frames), 1.0);
        // Past its fades, each frame is the whole's at the same place but for the
        // dither: a frame off would be some 0.03 off at this tone.
        const size_t at = static_cast<size_t>(std::lround(c.start * OUT_RATE));
        const size_t in = static_cast<size_t>(std::lround(c.fadeIn * OUT_RATE));
        const size_t out = static_cast<size_t>(std::lround(c.fadeOut * OUT_RATE));
        double worst = 0;
        for (size_t f = in; f + out < clip.samples.size(); ++f)
            worst = std::max(worst, std::fabs(static_cast<double>(clip.samples[f] - whole.samples[at + f])));
        EXPECT_LT(worst, 3.0 / 32768);
        // A fade is a raised cosine from silence at the edge: each frame the
        // whole's times its gain, but for the dither.
        const size_t n = clip.samples.size();
        double fadeWorst = 0;
        for (size_t f = 0; f < n; ++f) {
            double gain = 1;
            if (f < in) gain *= 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(f) / static_cast<double>(in));
            if (n - 1 - f < out)
                gain *=
                    0.5 - 0.5 * std::cos(M_PI * static_cast<double>(n - 1 - f) / static_cast<double>(out));
            fadeWorst = std::max(fadeWorst, std::fabs(clip.samples[f] - gain * whole.samples[at + f]));
        }
        EXPECT_LT(fadeWorst, 3.0 / 32768);
        if (in > 0) {
            EXPECT_LT(std::fabs(clip.samples[0]), 3.0 / 32768);
        }
        if (out > 0) {
            EXPECT_LT(std::fabs(clip.samples.back()), 3.0 / 32768);
        }
    }
}

TEST(CliClips, TheLoudnessIsTheClips)
{
    // Five quiet seconds, then five loud ones: the clip of the loud ones is
    // brought to the loudness, not the whole.
    ScratchDir dir;
    std::vector<float> sound = Tone(1000, 0.01, IN_RATE, 2, 5);
    const std::vector<float> loud = Tone(700, 0.3, IN_RATE, 2, 5);
    sound.insert(sound.end(), loud.begin(), loud.end());
    WriteRecording(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, IN_RATE, 2, sound);
    CliResult r = RunCli({"convert", "--start", "5.5", "--length", "4", "-o", dir.path(), "--name",
                          "plain.wav", dir.file("in.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Measured plain = MeasureWithFfmpeg(dir.file("plain.wav"));
    r = RunCli({"convert", "--start", "5.5", "--length", "4", "--loudness", "-20", "-o", dir.path(), "--name",
                "level.wav", dir.file("in.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Measured level = MeasureWithFfmpeg(dir.file("level.wav"));
    EXPECT_NEAR(level.loudness, -20, 0.5);
    EXPECT_LE(level.truePeak, -1.0);
    double before = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), (dir.file("in.wav") + ": %lf LUFS").c_str(), &before), 1) << r.err;
    EXPECT_NEAR(before, plain.loudness, 0.2);
    EXPECT_EQ(ReadWav16(dir.file("level.wav")).samples.size(), 4u * OUT_RATE * 2);
}

TEST(CliClips, TimesAreSecondsOrAClock)
{
    ScratchDir dir;
    const std::string in = WriteTone(dir);
    struct Case {
        const char* length;
        double seconds;  // 0: refused, a usage error
    };
    const std::vector<Case> cases = {
        {"1.25", 1.25}, {"0:01.5", 1.5}, {"00:00:02", 2}, {"0:03", 3},  {".5", 0.5},
        {"1:75", 0},    {"1:2", 0},      {"-3", 0},       {"1e1", 0},   {"inf", 0},
        {"1:60:00", 0}, {"0:0:01", 0},   {"", 0},         {"1::00", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::filesystem::remove(dir.file("clip.wav"));
        const CliResult r =
            RunCli({"convert", "--length", c.length, "-o", dir.path(), "--name", "clip.wav", in});
        if (c.seconds == 0) {
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_FALSE(std::filesystem::exists(dir.file("clip.wav")));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(static_cast<double>(ReadWav16(dir.file("clip.wav")).samples.size()), c.seconds * OUT_RATE,
                    1.0);
    }
    // An hour in: past the end of ten seconds, as the error says.
    const CliResult r = RunCli({"convert", "--start", "1:00:00", "-o", dir.file("out"), in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + in + ": the clip starts at 3600 s, past the end at 10 s\n");
}

TEST(CliClips, AClipThatIsNoneIsAnErrorNamingTheFileOrTheRow)
{
    ScratchDir dir;
    const std::string in = WriteTone(dir);
    struct Case {
        std::vector<std::string> options;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--start", "10"}, "the clip starts at 10 s, past the end at 10 s"},
        {{"--start", "12.5", "--length", "1"}, "the clip starts at 12.5 s, past the end at 10 s"},
        {{"--length", "0"}, "the clip's length is zero"},
        {{"--start", "3", "--end", "3"}, "the clip's length is zero"},
        {{"--start", "3", "--end", "2"}, "the clip ends before it starts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = {"convert", "-o", dir.file("out")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in);
        CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "brindlox-cli: " + in + ": " + c.err + "\n");
        // make takes them as convert does, and they take the sound through it.
        args = {"make", "--title", "T", "--quote", "Q", "--wav", in, "-o", dir.file("p.pzl")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "brindlox-cli: " + in + ": " + c.err + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("p.pzl")));
    }

    // A manifest's rows, CSV and JSON Lines: each row's clip is its own, and a
    // wrong one is that row's error.
    const std::string csv =
        "title,quote,wav,output,start,length,end,fade_in,fade_out\n"
        "A,a,tone.wav,a.pzl,2,1.5,,,\n"
        "B,b,tone.wav,b.pzl,0:09,,,0,0\n"
        "C,c,tone.wav,c.pzl,11,,,,\n"
        "D,d,tone.wav,d.pzl,1,0,,,\n"
        "E,e,tone.wav,e.pzl,1:75,,,,\n"
        "F,f,tone.wav,f.pzl,1,2,3,,\n"
        "G,g,tone.wav,g.pzl,,,,x,\n";
    WriteBytes(dir.file("m.csv"), Bytes(csv.begin(), csv.end()));
    // One worker: the errors in the rows' order.
    CliResult r = RunCli({"make", "-j", "1", "--from", dir.file("m.csv"), "-o", dir.file("made")});
    EXPECT_EQ(r.status, 1);
    const std::string m = "brindlox-cli: " + dir.file("m.csv");
    EXPECT_EQ(r.err, m + ":4: " + in + ": the clip starts at 11 s, past the end at 10 s\n" + m + ":5: " + in +
                         ": the clip's length is zero\n" + m +
                         ":6: the start 1:75 is not a time (12.5, or [H:]MM:SS[.s])\n" + m +
                         ":7: a clip takes a length or an end, not both\n" + m +
                         ":8: the fade_in x is not a number of seconds\n2 made, 5 failed\n");
    const std::string jsonl =
        "{\"title\":\"A\",\"quote\":\"a\",\"wav\":\"tone.wav\",\"output\":\"j.pzl\",\"start\":2,\"end\":\"0:"
        "03.5\"}\n"
        "{\"title\":\"B\",\"quote\":\"b\",\"wav\":\"tone.wav\",\"output\":\"k.pzl\",\"length\":true}\n";
    WriteBytes(dir.file("m.jsonl"), Bytes(jsonl.begin(), jsonl.end()));
    r = RunCli({"make", "--from", dir.file("m.jsonl"), "-o", dir.file("made")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + dir.file("m.jsonl") +
                         ":2: the object's length is not a number or a string\n1 made, 1 failed\n");
    // The puzzles hold the clips convert writes.
    struct Made {
        const char* puzzle;
        const char* title;
        std::vector<std::string> options;
        double seconds;
    };
    for (const Made& p :
         std::vector<Made>{{"a.pzl", "A", {"--start", "2", "--length", "1.5"}, 1.5},
                           {"b.pzl", "B", {"--start", "0:09", "--fade-in", "0", "--fade-out", "0"}, 1},
                           {"j.pzl", "A", {"--start", "2", "--end", "3.5"}, 1.5}}) {
        SCOPED_TRACE(p.puzzle);
        std::vector<std::string> args = {"convert", "--force", "-o", dir.path(), "--name", "c.wav"};
        args.insert(args.end(), p.options.begin(), p.options.end());
        args.push_back(in);
        r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes wav = ReadBytes(dir.file("c.wav"));
        EXPECT_NEAR(static_cast<double>(wav.size() - 44) / 2, p.seconds * OUT_RATE, 1.0);
        EXPECT_EQ(ReadBytes(dir.file(std::string("made/") + p.puzzle)), PuzzleBytes(p.title, p.title, wav));
    }
}

}  // namespace
