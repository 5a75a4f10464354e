// brindlox-cli on the recordings libsndfile cannot read, made at test time by
// the ffmpeg command: phones' M4A, ALAC, videos' soundtracks (MP4, MKV, WebM),
// WMA and AMR (an AMR-NB file made by hand too: Debian's ffmpeg has no encoder for
// it) converted into WAV files Load WAV keeps, the same bytes every run;
// info's facts and loudness of them; what is refused, and why; and FFmpeg's
// libraries left unloaded where nothing needs them.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "state/state.h"
#include "support/cli_puzzles.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"
#include "support/recordings.h"

using nlohmann::json;

namespace {

constexpr double HZ = 440;
constexpr double SECONDS = 2;

// A sine of HZ, half of full scale, of SECONDS at rate, as an ffmpeg input.
std::string Sine(int rate)
{
    return "-f lavfi -i sine=frequency=" + std::to_string(static_cast<int>(HZ)) +
           ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(SECONDS) + " ";
}
// A small moving picture, as an ffmpeg input.
std::string Picture()
{
    return "-f lavfi -i testsrc=size=64x48:rate=10:duration=" + std::to_string(SECONDS) + " ";
}

struct Kind {
    const char* name;
    std::string args;  // ffmpeg's, before the output
    const char* encoder;
    int rate;  // the sound's
    int channels;
    const char* format;  // as info gives it
    double worstResidueDb;
};

// The sine at half scale (the sine source gives an eighth), on one channel or two.
const std::string kLevel = "-af volume=4 ";
const std::string kStereo = "-af 'volume=4,pan=stereo|c0=c0|c1=c0' ";

std::vector<Kind> Kinds()
{
    return {
        {"memo.m4a", Sine(44100) + kLevel + "-c:a aac -b:a 128k", "aac", 44100, 1, "m4a (aac)", -25},
        {"lossless.m4a", Sine(48000) + kStereo + "-c:a alac", "alac", 48000, 2, "m4a (alac)", -60},
        {"clip.mp4", Picture() + Sine(48000) + kStereo + "-c:v mpeg4 -c:a aac", "aac", 48000, 2, "mp4 (aac)",
         -25},
        // The soundtrack second, after the picture.
        {"second.mkv", Picture() + Sine(32000) + kLevel + "-map 0:v -map 1:a -c:v mpeg4 -c:a ac3", "ac3",
         32000, 1, "matroska (ac3)", -25},
        {"talk.webm", Picture() + Sine(48000) + kLevel + "-c:v libvpx -c:a libopus", "libopus", 48000, 1,
         "webm (opus)", -25},
        {"old.wma", Sine(22050) + kLevel + "-c:a wmav2", "wmav2", 22050, 1, "asf (wmav2)", -20},
    };
}

// Debian's ffmpeg decodes AMR-NB but may be built without an encoder for it.
const Kind kAmr = {"voice.amr",
                   Sine(8000) + kLevel + "-c:a libopencore_amrnb -ar 8000",
                   "libopencore_amrnb",
                   8000,
                   1,
                   "amr (amr_nb)",
                   -10};

// Makes each of kinds in dir.
void MakeKinds(const ScratchDir& dir, const std::vector<Kind>& kinds)
{
    for (const Kind& k : kinds) ASSERT_EQ(RunFfmpeg(k.args + " " + dir.file(k.name)), "") << k.name;
}

std::vector<json> JsonLines(const std::string& out)
{
    std::vector<json> lines;
    for (const std::string& line : Lines(out)) lines.push_back(json::parse(line));
    return lines;
}

// Converts kinds, made in dir, in one batch, and checks each output: Load WAV
// keeps it, at the rate and channels wanted, and it holds the sine.
void ExpectConverted(const ScratchDir& dir, const std::vector<Kind>& kinds)
{
    std::vector<std::string> args = {"convert", "-j", "3", "-o", dir.file("out")};
    for (const Kind& k : kinds) args.push_back(dir.file(k.name));
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (kinds.size() > 1) {
        EXPECT_EQ(r.err, std::to_string(kinds.size()) + " converted, 0 failed\n");
    }
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string out = dir.file("out/" + std::filesystem::path(k.name).stem().string() + ".wav");
        ExpectLoadWavKeeps(out);
        const Decoded d = ReadWav16(out);
        const int rate = k.rate <= 11025 ? 11025 : k.rate <= 22050 ? 22050 : 44100;
        EXPECT_EQ(d.rate, rate);
        EXPECT_EQ(d.channels, k.channels);
        // Encoders add a frame or two of delay and padding at most.
        const double seconds = static_cast<double>(d.samples.size()) / d.channels / d.rate;
        EXPECT_NEAR(seconds, SECONDS, 0.08);
        for (int c = 0; c < d.channels; ++c) {
            const ToneFit fit = FitTone(d, c, HZ, static_cast<size_t>(d.rate / 10));
            EXPECT_NEAR(fit.amplitude, 0.5, 0.05) << "channel " << c;
            EXPECT_LT(fit.residueDb, k.worstResidueDb) << "channel " << c;
        }
    }
}

TEST(CliRecordings, ConvertReadsWhatOnlyFfmpegDecodes)
{
    ScratchDir dir;
    const std::vector<Kind> kinds = Kinds();
    MakeKinds(dir, kinds);
    ExpectConverted(dir, kinds);
}

TEST(CliRecordings, ConvertReadsAmrNb)
{
    if (!FfmpegHasEncoder(kAmr.encoder))
        GTEST_SKIP() << "this ffmpeg build has no AMR-NB encoder (" << kAmr.encoder
                     << ") to make the file with";
    ScratchDir dir;
    MakeKinds(dir, {kAmr});
    ExpectConverted(dir, {kAmr});
}

// Without an encoder an AMR-NB file is still made: its storage format is a
// magic line, then frames of a header byte and the coded bits, which decode to
// some sound whatever they are (12.2 kb/s: 31 bytes, 20 ms at 8 kHz).
TEST(CliRecordings, ConvertReadsAnAmrNbFileMadeByHand)
{
    ScratchDir dir;
    std::string amr = "#!AMR\n";
    uint32_t seed = 12345;
    for (int frame = 0; frame < 100; ++frame) {
        amr += static_cast<char>(7 << 3 | 1 << 2);  // mode 7, a good frame
        for (int i = 0; i < 31; ++i) {
            seed = seed * 1103515245u + 12345u;
            amr += static_cast<char>(seed >> 24);
        }
    }
    WriteBytes(dir.file("voice.amr"), Bytes(amr.begin(), amr.end()));
    CliResult r = RunCli({"info", "--json", dir.file("voice.amr")});
    ASSERT_EQ(r.status, 0) << r.err;
    const json facts = json::parse(r.out);
    EXPECT_EQ(facts["kind"], "recording");
    EXPECT_EQ(facts["format"], "amr (amr_nb)");
    EXPECT_EQ(facts["sample_rate"], 8000);
    EXPECT_EQ(facts["channels"], 1);
    r = RunCli({"convert", "-o", dir.file("out"), dir.file("voice.amr")});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectLoadWavKeeps(dir.file("out/voice.wav"));
    const Decoded d = ReadWav16(dir.file("out/voice.wav"));
    EXPECT_EQ(d.rate, 11025);
    EXPECT_EQ(d.channels, 1);
    EXPECT_NEAR(static_cast<double>(d.samples.size()) / d.rate, 2.0, 0.03);
    EXPECT_GT(RmsDb(d, 0, 0), -40.0);
}

TEST(CliRecordings, TheSameRecordingGivesTheSameBytesEveryRun)
{
    ScratchDir dir;
    ASSERT_EQ(RunFfmpeg(Sine(48000) + kLevel + "-ac 2 -c:a aac " + dir.file("memo.m4a")), "");
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--loudness", "-16", "--mono"}}) {
        std::vector<Bytes> outputs;
        for (const char* name : {"one.wav", "two.wav"}) {
            std::vector<std::string> args = {"convert", "-o", dir.path(), "--name", name};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(dir.file("memo.m4a"));
            const CliResult r = RunCli(args);
            ASSERT_EQ(r.status, 0) << r.err;
            outputs.push_back(ReadBytes(dir.file(name)));
            std::filesystem::remove(dir.file(name));
        }
        EXPECT_GT(outputs[0].size(), 44u);
        EXPECT_EQ(outputs[0], outputs[1]) << options.size();
    }
}

TEST(CliRecordings, WhatCannotBeConvertedSaysWhyAndWritesNothing)
{
    ScratchDir dir;
    ASSERT_EQ(RunFfmpeg(Picture() + "-c:v mpeg4 " + dir.file("silent-film.mp4")), "");
    ASSERT_EQ(RunFfmpeg(Sine(44100) + "-c:a aac " + dir.file("whole.m4a")), "");
    ASSERT_EQ(RunFfmpeg(Sine(44100) + "-c:a aac -movflags +faststart " + dir.file("front.m4a")), "");
    // Cut short: the index at the end lost, or the sound after an index at the front.
    Bytes whole = ReadBytes(dir.file("whole.m4a"));
    whole.resize(whole.size() * 3 / 5);
    WriteBytes(dir.file("cut.m4a"), whole);
    const Bytes front = ReadBytes(dir.file("front.m4a"));
    for (int percent : {40, 70, 90}) {
        Bytes cut = front;
        cut.resize(cut.size() * static_cast<size_t>(percent) / 100);
        WriteBytes(dir.file("front-" + std::to_string(percent) + ".m4a"), cut);
    }
    struct Case {
        const char* name;
        const char* why;  // the start of the reason
    };
    for (const Case c :
         {Case{"silent-film.mp4", "has no audio stream"},
          Case{"cut.m4a", "is not a recording this program reads (moov atom not found)"},
          Case{"front-40.m4a", nullptr}, Case{"front-70.m4a", nullptr}, Case{"front-90.m4a", nullptr}}) {
        SCOPED_TRACE(c.name);
        const CliResult r = RunCli({"convert", "-o", dir.file("out"), dir.file(c.name)});
        EXPECT_EQ(r.status, 1);
        const std::string lead = "brindlox-cli: " + dir.file(c.name) + ": ";
        if (c.why != nullptr)
            EXPECT_EQ(r.err.rfind(lead + c.why, 0), 0u) << r.err;
        else  // a packet cut through, or the sound ending early at a packet's end
            EXPECT_TRUE(r.err.rfind(lead + "cannot be decoded: ", 0) == 0 ||
                        r.err == lead + "ended before the length its container gives: it may be cut short\n")
                << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;  // FFmpeg's own log kept off the terminal
        EXPECT_FALSE(std::filesystem::exists(
            dir.file("out/" + std::filesystem::path(c.name).stem().string() + ".wav")));
    }
}

// The offset of the audio packet number n (from 0) of path, by ffprobe.
long PacketOffset(const std::string& path, int n)
{
    const std::string command =
        "ffprobe -v error -select_streams a -show_entries packet=pos -of csv=p=0 '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    long at = -1;
    char line[64];
    for (int i = 0; p != nullptr && std::fgets(line, sizeof line, p) != nullptr; ++i)
        if (i == n) at = std::strtol(line, nullptr, 10);
    if (p != nullptr) pclose(p);
    return at;
}

TEST(CliRecordings, AFileCutAtAPacketsEndIsToldByItsIndex)
{
    ScratchDir dir;
    ASSERT_EQ(RunFfmpeg(Sine(44100) + "-c:a aac -movflags +faststart " + dir.file("front.m4a")), "");
    const long at = PacketOffset(dir.file("front.m4a"), 40);
    ASSERT_GT(at, 0);
    Bytes cut = ReadBytes(dir.file("front.m4a"));
    cut.resize(static_cast<size_t>(at));
    WriteBytes(dir.file("cut.m4a"), cut);
    const CliResult r = RunCli({"convert", "-o", dir.file("out"), dir.file("cut.m4a")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + dir.file("cut.m4a") +
                         ": ended before the length its container gives: it may be cut short\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/cut.wav")));
}

// A FLAC file's stream information counts its frames, and libFLAC ends a file
// cut at a frame's end without an error: the count tells it.
TEST(CliRecordings, AFlacFileCutShortIsToldByItsCount)
{
    ScratchDir dir;
    ASSERT_EQ(RunFfmpeg(Sine(44100) + "-c:a flac " + dir.file("whole.flac")), "");
    Bytes cut = ReadBytes(dir.file("whole.flac"));
    cut.resize(cut.size() * 3 / 5);
    WriteBytes(dir.file("cut.flac"), cut);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--loudness", "-16"}, {"--start", "0.1", "--length", "0.2"}}) {
        SCOPED_TRACE(options.empty() ? "plain" : options[0]);
        std::vector<std::string> args = {"convert", "-o", dir.file("out"), dir.file("cut.flac")};
        args.insert(args.begin() + 1, options.begin(), options.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "brindlox-cli: " + dir.file("cut.flac") +
                             ": ended before the length its container gives: it may be cut short\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("out/cut.wav")));
    }
    const CliResult whole = RunCli({"convert", "-o", dir.file("out"), dir.file("whole.flac")});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/whole.wav")));
}

// A film whose sound stops before its picture: the sound is whole.
TEST(CliRecordings, ASoundShorterThanItsPictureIsWhole)
{
    ScratchDir dir;
    const std::string longer = "-f lavfi -i testsrc=size=64x48:rate=10:duration=4 ";
    ASSERT_EQ(RunFfmpeg(longer + Sine(44100) + kLevel + "-c:v mpeg4 -c:a aac " + dir.file("film.mp4")), "");
    ASSERT_EQ(RunFfmpeg(longer + Sine(44100) + kLevel + "-c:v mpeg4 -c:a aac " + dir.file("movie.mkv")), "");
    const CliResult r =
        RunCli({"convert", "-o", dir.file("out"), dir.file("film.mp4"), dir.file("movie.mkv")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"film.mp4", "movie.mkv"}) {
        const Decoded d = ReadWav16(dir.file("out/" + std::filesystem::path(name).stem().string() + ".wav"));
        ASSERT_GT(d.channels, 0) << name;
        EXPECT_NEAR(static_cast<double>(d.samples.size()) / d.channels / d.rate, SECONDS, 0.08) << name;
    }
}

TEST(CliRecordings, InfoReportsRecordingsAsItReportsWavFiles)
{
    ScratchDir dir;
    const std::vector<Kind> kinds = Kinds();
    MakeKinds(dir, kinds);
    ASSERT_EQ(RunFfmpeg(Picture() + "-c:v mpeg4 " + dir.file("silent-film.mp4")), "");
    WriteRecording(dir.file("song.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2,
                   Tone(HZ, 0.5, 48000, 2, SECONDS));
    WriteBytes(dir.file("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    WriteBytes(dir.file("noise.m4a"), Bytes(3000, 0x5A));

    // A folder, walked: the recordings by their names, in order.
    CliResult r = RunCli({"info", "--json", "-r", dir.path()});
    EXPECT_EQ(r.status, 1);
    std::vector<json> lines = JsonLines(r.out);
    std::map<std::string, json> byName;
    for (const json& j : lines) byName[std::filesystem::path(j["path"].get<std::string>()).filename()] = j;
    EXPECT_EQ(byName.count("notes.txt"), 0u);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(byName.count(k.name), 1u);
        const json& j = byName[k.name];
        EXPECT_EQ(j["kind"], "recording");
        EXPECT_EQ(j["format"], k.format);
        EXPECT_EQ(j["sample_rate"], k.rate);
        EXPECT_EQ(j["channels"], k.channels);
        EXPECT_EQ(j["accepted"], false);
        EXPECT_EQ(j["error"], nullptr);
        EXPECT_NEAR(j["duration"].get<double>(), SECONDS, 0.08);
    }
    EXPECT_EQ(byName["song.flac"]["format"], "flac");
    EXPECT_EQ(byName["song.flac"]["kind"], "recording");
    for (const char* name : {"silent-film.mp4", "noise.m4a"}) {
        EXPECT_EQ(byName[name]["kind"], nullptr) << name;
        EXPECT_EQ(byName[name]["error"], "neither a puzzle nor a WAV file") << name;
        EXPECT_EQ(byName[name].count("format"), 0u) << name;
    }

    // The keys a WAV file has, and format; in the text, what convert would write.
    r = RunCli({"info", "--json", dir.file("song.flac")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> keys;
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(Lines(r.out).at(0));
    for (const auto& item : ordered.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "kind", "format", "title", "quote", "sound_bytes",
                                              "sample_rate", "accepted", "channels", "encoding", "duration",
                                              "error"}));
    r = RunCli({"info", dir.file("song.flac")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "File:        " + dir.file("song.flac") +
                         "\n"
                         "Kind:        recording\n"
                         "Format:      flac\n"
                         "Sample rate: 48000 Hz\n"
                         "Channels:    2\n"
                         "Duration:    2.000 s\n"
                         "Load WAV:    refuses it\n"
                         "Convert:     writes it at 44100 Hz\n");
    r = RunCli({"info", dir.file("notes.txt")});
    EXPECT_EQ(r.err, "brindlox-cli: " + dir.file("notes.txt") + ": neither a puzzle nor a WAV file\n");
}

// What LD_DEBUG says the dynamic linker loaded, for one run of the companion.
std::string LoadedBy(const std::vector<std::string>& args)
{
    CliRun run;
    run.args = args;
    run.env = {{"LD_DEBUG", "files"}};
    return RunCli(run).err;
}

TEST(CliRecordings, FfmpegIsLoadedOnlyForWhatNeedsIt)
{
    ScratchDir dir;
    ASSERT_EQ(RunFfmpeg(Sine(44100) + "-c:a aac " + dir.file("memo.m4a")), "");
    WriteBytes(dir.file("a.wav"), MakeWav(44100, 1, 16, 4410));
    SaveWithWindow(dir.file("a.pzl"), "T", "Q", MakeWav(22050, 1, 16, 2205));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"info", dir.file("a.pzl"), dir.file("a.wav")},
                                               {"info", "--json", dir.file("a.pzl")},
                                               {"extract", "-o", dir.file("x"), dir.file("a.pzl")},
                                               {"convert", "-o", dir.file("y"), dir.file("a.wav")}}) {
        const std::string loaded = LoadedBy(args);
        EXPECT_NE(loaded.find("libc.so.6"), std::string::npos) << loaded;  // the trace is there
        EXPECT_EQ(loaded.find("libavcodec"), std::string::npos) << args[0];
        EXPECT_EQ(loaded.find("libavformat"), std::string::npos) << args[0];
    }
    EXPECT_NE(LoadedBy({"info", dir.file("memo.m4a")}).find("libavcodec"), std::string::npos);
}

TEST(CliRecordings, InfoMeasuresLoudnessAsConvertDoes)
{
    ScratchDir dir;
    ASSERT_EQ(RunFfmpeg(Sine(48000) + "-af volume=2 -ac 2 -c:a aac -b:a 192k " + dir.file("memo.m4a")), "");
    WriteRecording(dir.file("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                   Tone(1000, 0.25, 44100, 1, 3));
    SaveWithWindow(dir.file("tone.pzl"), "T", "Q", ReadBytes(dir.file("tone.wav")));
    WriteRecording(dir.file("silence.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1,
                   std::vector<float>(22050, 0.0f));
    CliResult r = RunCli({"info", "--loudness", "--json", dir.file("memo.m4a"), dir.file("tone.wav"),
                          dir.file("tone.pzl"), dir.file("silence.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<json> got = JsonLines(r.out);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string path = got[i]["path"];
        SCOPED_TRACE(path);
        const Measured m = MeasureWithFfmpeg(path);
        EXPECT_NEAR(got[i]["loudness"].get<double>(), m.loudness, 0.2);
        EXPECT_NEAR(got[i]["true_peak"].get<double>(), m.truePeak, 0.3);
        // A steady tone's loudness hardly ranges.
        EXPECT_GE(got[i]["loudness_range"].get<double>(), 0.0);
        EXPECT_LT(got[i]["loudness_range"].get<double>(), 1.0);
    }
    // The puzzle's sound is the WAV file's: the same figures.
    for (const char* key : {"loudness", "loudness_range", "true_peak"})
        EXPECT_EQ(got[2][key], got[1][key]) << key;
    for (const char* key : {"loudness", "loudness_range", "true_peak"})
        EXPECT_EQ(got[3][key], nullptr) << key;

    // Convert's own line says the same of its input.
    r = RunCli({"convert", "--loudness", "-20", "-o", dir.file("out"), dir.file("memo.m4a")});
    ASSERT_EQ(r.status, 0) << r.err;
    char before[32];
    std::snprintf(before, sizeof before, ": %.1f LUFS, %.1f dBTP ->", got[0]["loudness"].get<double>(),
                  got[0]["true_peak"].get<double>());
    EXPECT_NE(r.err.find(before), std::string::npos) << r.err << " wanted " << before;

    r = RunCli({"info", "--loudness", dir.file("silence.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nLoudness:    none (silent, or shorter than 0.4 s)\n"
                         "True peak:   none (silent, or shorter than 0.4 s)\n"),
              std::string::npos)
        << r.out;
}

TEST(CliRecordings, MakeSaysConvertWouldTakeWhatLoadWavRefuses)
{
    ScratchDir dir;
    ASSERT_EQ(RunFfmpeg(Sine(44100) + "-c:a aac " + dir.file("memo.m4a")), "");
    WriteRecording(dir.file("song.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1,
                   Tone(HZ, 0.5, 44100, 1, 1));
    const std::string refusal =
        ": Error reading waveformat tag in GetSamplesPerSec(); This WAV file does not have a standard WAV "
        "sampling rate of 11025Hz, 22050Hz or 44100Hz! This WAV file has a sampling rate of 0Hz and must be "
        "converted to one of the three standard sampling rates before it can be loaded.";
    for (const char* name : {"memo.m4a", "song.flac"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.file(std::string(name) + ".pzl");
        CliResult r = RunCli({"make", "--title", "T", "--quote", "Q", "--wav", dir.file(name), "-o", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "brindlox-cli: " + dir.file(name) + refusal + " (--convert converts it)\n");
        r = RunCli({"make", "--convert", "--title", "T", "--quote", "Q", "--wav", dir.file(name), "-o", out});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // make --from, row by row.
    WriteBytes(dir.file("m.csv"), [] {
        const std::string text = "title,quote,wav\nA,a,memo.m4a\n";
        return Bytes(text.begin(), text.end());
    }());
    CliRun run;
    run.args = {"make", "--from", "m.csv", "-o", "puzzles"};
    run.cwd = dir.path();
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("memo.m4a" + refusal + " (--convert converts it)\n"), std::string::npos) << r.err;
}

TEST(CliRecordings, MemoryStaysBoundedWhateverTheLength)
{
    // Two and a half minutes of 48 kHz stereo AAC: 58 MB as floats, 26 MB out.
    // A conversion that held the sound would pass the bound.
    ScratchDir dir;
    ASSERT_EQ(
        RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=150 -ac 2 -c:a aac -b:a 64k " +
                  dir.file("long.m4a")),
        "");
    ASSERT_EQ(RunFfmpeg(Sine(48000) + "-ac 2 -c:a aac " + dir.file("short.m4a")), "");
    // FFmpeg allocates and frees a packet at a time: AddressSanitizer's
    // quarantine of freed blocks, not the program, would grow with the length.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::pair<std::string, std::string> quarantine = {
        "ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":quarantine_size_mb=1"};
    CliRun small;
    small.env = {quarantine};
    small.args = {"convert",  "--loudness", "-16",       "-o",
                  dir.path(), "--name",     "small.wav", dir.file("short.m4a")};
    small.measurePeak = true;
    const CliResult s = RunCli(small);
    ASSERT_EQ(s.status, 0) << s.err;
    CliRun run;
    run.env = {quarantine};
    run.args = {"convert", "--loudness", "-16", "-o", dir.path(), "--name", "long.wav", dir.file("long.m4a")};
    run.measurePeak = true;
    const CliResult r = RunCli(run);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GT(s.peakResidentKiB, 0);
    EXPECT_LT(r.peakResidentKiB, s.peakResidentKiB + 16 * 1024);
    struct stat st;
    ASSERT_EQ(stat(dir.file("long.wav").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 25 * 1000 * 1000);
}

}  // namespace
