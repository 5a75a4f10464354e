// brindlox-cli play, run as installed: the sound through the real audio path
// (SDL's disk driver records it), to its end or to Ctrl+C; no device is an error.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/audio_capture.h"
#include "support/cli_run.h"
#include "support/fifo_recording.h"
#include "support/files.h"
#include "support/puzzle_fields.h"

namespace {

// Runs the installed command as a child process and judges it by its exit status, its standard
// error and the samples it sent to SDL. Each test writes its input files into a scratch directory
// and passes the SDL driver in through the environment. Where the sound matters, the disk driver's
// output is searched for the exact samples of the WAV file that went in. A plain file shows what
// was played, while a FIFO also gives the time at which each part arrived.
std::vector<std::pair<std::string, std::string>> DiskDriver(const std::string& recording, const char* delay)
{
    std::vector<std::pair<std::string, std::string>> env = {{"SDL_AUDIODRIVER", "disk"},
                                                            {"SDL_DISKAUDIOFILE", recording}};
    // A null delay leaves the variable unset, so the driver keeps its own pace; "1" makes it wait
    // about a millisecond between buffers, and the test need not last as long as the sound.
    if (delay) env.emplace_back("SDL_DISKAUDIODELAY", delay);
    return env;
}

TEST(CliPlay, PlaysAPuzzlesOrAWavFilesSoundToItsEnd)
{
    ScratchDir dir;
    // One second of stereo: 22050 frames at 22050 Hz.
    const Bytes wav = MakeWav(22050, 2, 16, 22050);
    WriteBytes(dir.file("s.wav"), wav);
    WriteBytes(dir.file("s.pzl"), PuzzleBytes("T", "Q", wav));
    for (const char* name : {"s.pzl", "s.wav"}) {
        SCOPED_TRACE(name);
        CliRun run;
        run.args = {"play", dir.file(name)};
        run.env = DiskDriver(dir.file("played.raw"), "1");
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // no progress display off a terminal
        const std::vector<int16_t> played = SamplesOf<int16_t>(ReadBytes(dir.file("played.raw")));
        // The search is for one unbroken run, so a dropped or repeated buffer fails, while silence
        // before or after the sound does not matter.
        EXPECT_NE(FindRun(played, WavSamples16(wav)), std::string::npos) << "the whole sound was not played";
    }
}

TEST(CliPlay, ShowsWhereItIsOnATerminal)
{
    ScratchDir dir;
    // 5512 frames at 11025 Hz are just under half a second, which the display rounds to 0.5.
    WriteBytes(dir.file("s.wav"), MakeWav(11025, 1, 16, 5512));
    CliRun run;
    run.args = {"play", dir.file("s.wav")};
    run.env = DiskDriver(dir.file("played.raw"), nullptr);  // real time
    run.stderrTerminal = true;
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("0.5 / 0.5 s"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

TEST(CliPlay, CtrlCStopsItCleanly)
{
    ScratchDir dir;
    const Bytes wav = MakeWav(11025, 1, 16, 11025 * 20);
    WriteBytes(dir.file("long.wav"), wav);
    CliRun run;
    run.args = {"play", dir.file("long.wav")};
    run.env = DiskDriver(dir.file("played.raw"), nullptr);
    // With a process group of its own the child can be signalled as a group, as a terminal does at
    // Ctrl+C, without the signal reaching the test itself.
    run.ownGroup = true;
    CliProcess cli(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto start = std::chrono::steady_clock::now();
    // A negative pid addresses the whole process group.
    kill(-cli.pid(), SIGINT);
    const CliResult r = cli.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The process must die of SIGINT rather than exit with a status, so that a calling shell can
    // tell it was interrupted.
    EXPECT_EQ(r.signal, SIGINT) << r.err;
    const size_t played = ReadBytes(dir.file("played.raw")).size();
    EXPECT_GT(played, 0u);
    // Half the file is about 10 s of sound, far more than can play in real time before the signal.
    EXPECT_LT(played, wav.size() / 2);
}

TEST(CliPlay, WhatCannotBePlayedIsAnError)
{
    ScratchDir dir;
    WriteBytes(dir.file("ok.wav"), MakeWav(22050, 1, 16, 100));
    WriteBytes(dir.file("low.wav"), MakeWav(8000, 1, 16, 100));
    WriteBytes(dir.file("text.txt"), {'t', 'e', 'x', 't'});
    WriteBytes(dir.file("silent.pzl"), PuzzleBytes("T", "Q", {}));
    struct Case {
        std::string file;
        const char* driver;
        std::string error;
    };
    // The first file is playable, so only its driver can fail; the others get the dummy driver, so
    // that the file itself is the reason.
    const std::vector<Case> cases = {
        {dir.file("ok.wav"), "no-such-driver", "no audio device could be opened for it"},
        {dir.file("low.wav"), "dummy",
         "This WAV file does not have a standard WAV sampling rate of 11025Hz, 22050Hz or 44100Hz! This WAV "
         "file has "
         "a sampling rate of 8000Hz and must be converted to one of the three standard sampling rates before "
         "it can "
         "be loaded."},
        {dir.file("text.txt"), "dummy", "neither a puzzle nor a WAV file"},
        {dir.file("silent.pzl"), "dummy", "holds no sound"},
        {dir.file("missing.pzl"), "dummy", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CliRun run;
        run.args = {"play", c.file};
        run.env = {{"SDL_AUDIODRIVER", c.driver}};
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 1);
        // Comparing the whole of standard error also proves that nothing else was printed.
        EXPECT_EQ(r.err, "brindlox-cli: " + c.file + ": " + c.error + "\n");
    }
}

// A sound of its own: MakeWav's signal turned upside down.
Bytes Inverted(Bytes wav)
{
    // Samples start after the 44-byte header, low byte first. Bytes 18 FC read as 0xFC18, or
    // -1000, and go back as E8 03, or 1000. The bound on i + 1 leaves an odd last byte alone.
    for (size_t i = 44; i + 1 < wav.size(); i += 2) {
        const int16_t v = static_cast<int16_t>(wav[i] | wav[i + 1] << 8);
        const int16_t w = static_cast<int16_t>(-v);
        wav[i] = static_cast<unsigned char>(w & 0xFF);
        wav[i + 1] = static_cast<unsigned char>((w >> 8) & 0xFF);
    }
    return wav;
}

TEST(CliPlay, PlaysSeveralFilesInOrderWithThePauseBetweenThem)
{
    ScratchDir dir;
    // The two sounds must differ, or the search for the second would find the first.
    const Bytes first = MakeWav(22050, 2, 16, 2205), second = Inverted(MakeWav(22050, 2, 16, 2205));
    WriteBytes(dir.file("1.wav"), first);
    WriteBytes(dir.file("2.pzl"), PuzzleBytes("T", "Q", second));
    FifoRecording recording(dir.file("played.fifo"));
    CliRun run;
    // The missing file stands in the middle to show that a failure is reported without ending the
    // round, though it still makes the exit status 1.
    run.args = {"play", "--pause", "1.2", dir.file("1.wav"), dir.file("missing.wav"), dir.file("2.pzl")};
    run.env = DiskDriver(dir.file("played.fifo"), "1");
    const CliResult r = RunCli(run);
    recording.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                                "brindlox-cli: " + dir.file("missing.wav") + ": No such file or directory",
                                "2 played, 1 failed"}));
    const std::vector<int16_t> played = recording.samples();
    const size_t one = FindRun(played, WavSamples16(first)), two = FindRun(played, WavSamples16(second));
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    EXPECT_LT(one, two);
    // The pause lies between the end of the one and the start of the other.
    const size_t oneEnd = (one + WavSamples16(first).size()) * 2 - 1;
    // Sample indexes become byte offsets by doubling. The first sound has 4410 samples, so if it
    // starts at index 0 its last byte is number 8819.
    EXPECT_GE(recording.cameAt(two * 2) - recording.cameAt(oneEnd), std::chrono::milliseconds(1200));
}

TEST(CliPlay, QuietShowsNoPositionAndNoSummary)
{
    ScratchDir dir;
    WriteBytes(dir.file("a.wav"), MakeWav(11025, 1, 16, 1102));
    WriteBytes(dir.file("b.wav"), MakeWav(11025, 1, 16, 1102));
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        CliRun run;
        run.args = {"play", dir.file("a.wav"), dir.file("b.wav")};
        // The option goes in after "play" and before the files, giving play -q a.wav b.wav.
        if (quiet) run.args.insert(run.args.begin() + 1, "-q");
        run.env = DiskDriver(dir.file("played.raw"), "1");
        run.stderrTerminal = true;
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 0) << r.err;
        if (quiet) {
            EXPECT_EQ(r.err, "");
        } else {
            // 1102 frames at 11025 Hz are just under 0.1 s.
            EXPECT_NE(r.err.find("0.1 / 0.1 s"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("2 played, 0 failed"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
