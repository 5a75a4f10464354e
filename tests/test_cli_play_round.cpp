// brindlox-cli play on a real terminal (a pseudo-terminal opened here, the
// companion its session's controlling process, or a job of an interactive bash
// on it): the round's display and keys, with SDL's disk driver recording what
// was played, and the terminal's state given back on every way out.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/audio_capture.h"
#include "support/cli_run.h"
#include "support/fifo_recording.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/terminal_run.h"

namespace {

using namespace std::chrono_literals;

// seconds of noise at 11025 Hz, a sound no other seed gives and none of whose
// pieces repeats within it.
Bytes Noise(uint32_t seed, double seconds)
{
    // The fraction of a frame is dropped: 0.5 s gives 5512 frames, not 5512.5.
    const uint32_t frames = static_cast<uint32_t>(seconds * 11025);
    Bytes wav = MakeWav(11025, 1, 16, frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same sound every run. The next
        // line takes the upper 16 bits because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1664525u + 1013904223u;
        // The upper half, 0 to 65535, is shifted to -32768 to 32767 and then divided by 4, so
        // samples stay within -8192 to 8191.
        const int16_t v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768) / 4;
        wav[44 + 2 * i] = static_cast<unsigned char>(v & 0xFF);
        wav[45 + 2 * i] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    return wav;
}

// The start of a sound is enough to recognise it in a recording even when a key cut it short. The
// length is capped at the sound's own, since resize would otherwise pad it with zeros that were
// never in it.
std::vector<int16_t> Head(const Bytes& wav, size_t samples)
{
    std::vector<int16_t> all = WavSamples16(wav);
    all.resize(std::min(samples, all.size()));
    return all;
}

// How often needle lies in haystack, in pieces that do not overlap.
size_t Occurrences(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle)
{
    size_t count = 0;
    // Each search resumes just past the last match, which is what keeps the pieces from
    // overlapping. The needle must not be empty: it would match on the spot and the loop would not
    // advance.
    for (auto at = haystack.begin();
         (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end();
         at += needle.size())
        ++count;
    return count;
}

// No delay is set here, so the sound is recorded at about real time and the sleeps in the tests
// correspond to places in it.
std::vector<std::pair<std::string, std::string>> DiskDriver(const std::string& recording)
{
    return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", recording}};
}

std::vector<std::string> Play(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {InstalledCli(), "play"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

TEST(CliPlayRound, KeysSkipReplayAndEndWhileThePlaceAndTitleShow)
{
    ScratchDir dir;
    const Bytes a = Noise(1, 2), b = Noise(2, 2), c = Noise(3, 2);
    // A title is shown, never obeyed: its escape sequence is written out.
    WriteBytes(dir.file("a.pzl"), PuzzleBytes("Title of A\x1b[31m", "Q", a));
    WriteBytes(dir.file("b.pzl"), PuzzleBytes("Title of B", "Q", b));
    WriteBytes(dir.file("c.wav"), c);
    FifoRecording recording(dir.file("played.fifo"));
    // n plays the next at once, with no pause before it.
    TerminalRun run(
        Play({"--titles", "--pause", "30", dir.file("a.pzl"), dir.file("b.pzl"), dir.file("c.wav")}),
        DiskDriver(dir.file("played.fifo")));
    // The position returned is handed to the next wait, so that each wait looks only at what the
    // terminal showed later.
    size_t at = run.waitFor("1/3  0:00 / 0:02  Title of A\\033[31m");
    std::this_thread::sleep_for(400ms);
    run.type("n");
    at = run.waitFor("2/3  0:00 / 0:02  Title of B", at);
    std::this_thread::sleep_for(400ms);
    run.type("r");
    // Long enough for the replay to get past the 2000 samples searched for below, and short enough
    // that the 2 s sound has not ended when q is typed.
    std::this_thread::sleep_for(600ms);
    run.type("q");
    EXPECT_EQ(run.wait(), 0);
    recording.finish();
    run.expectGivenBack();
    EXPECT_NE(run.output().find("2 played, 0 failed"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("\x1b[31m"), std::string::npos);

    const std::vector<int16_t> played = recording.samples();
    // 2000 samples are about 0.18 s, well within the 400 ms each sound is given before a key is
    // typed.
    EXPECT_EQ(Occurrences(played, Head(a, 2000)), 1u);
    EXPECT_EQ(FindRun(played, WavSamples16(a)), std::string::npos) << "n did not cut the first sound short";
    EXPECT_EQ(Occurrences(played, Head(b, 2000)), 2u) << "r did not play the second again";
    EXPECT_EQ(FindRun(played, Head(c, 2000)), std::string::npos) << "q did not end the round";
    EXPECT_LT(FindRun(played, Head(a, 2000)), FindRun(played, Head(b, 2000)));
}

TEST(CliPlayRound, ThePauseCountsDownAndSpaceHoldsItWithNoTitleShown)
{
    ScratchDir dir;
    const Bytes a = Noise(4, 0.5), b = Noise(5, 0.5);
    WriteBytes(dir.file("a.pzl"), PuzzleBytes("Secret A", "Q", a));
    WriteBytes(dir.file("b.pzl"), PuzzleBytes("Secret B", "Q", b));
    FifoRecording recording(dir.file("played.fifo"));
    TerminalRun run(Play({"--pause", "1.5", dir.file("a.pzl"), dir.file("b.pzl")}),
                    DiskDriver(dir.file("played.fifo")));
    // The pause of 1.5 s first shows as 2 s.
    size_t at = run.waitFor("1/2  next in 2 s");
    at = run.waitFor("1/2  next in 1 s", at);
    run.type(" ");
    at = run.waitFor("(paused)", at);
    // Longer than the whole pause, so a countdown that space had not stopped would have reached
    // the second file by now.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(run.output().find("2/2"), std::string::npos) << "the pause ran on while held";
    run.type(" ");
    // The sound lasts half a second, which shows as 0:00 in whole seconds.
    run.waitFor("2/2  0:00 / 0:00", at);
    EXPECT_EQ(run.wait(), 0);
    recording.finish();
    run.expectGivenBack();
    EXPECT_EQ(run.output().find("Secret"), std::string::npos) << "a title shown without --titles";

    const std::vector<int16_t> played = recording.samples();
    const size_t one = FindRun(played, WavSamples16(a)), two = FindRun(played, WavSamples16(b));
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    const size_t oneEnd = (one + WavSamples16(a).size()) * 2 - 1;
    // The nominal gap is 3.5 s; half a second is left for timing differences.
    EXPECT_GE(recording.cameAt(two * 2) - recording.cameAt(oneEnd), 3s) << "1.5 s of pause and 2 s held";
}

TEST(CliPlayRound, SpacePausesTheSoundAndResumesItWhereItWas)
{
    ScratchDir dir;
    const Bytes a = Noise(6, 2);
    WriteBytes(dir.file("a.wav"), a);
    FifoRecording recording(dir.file("played.fifo"));
    TerminalRun run(Play({dir.file("a.wav")}), DiskDriver(dir.file("played.fifo")));
    run.waitFor("1/1  0:00 / 0:02");
    std::this_thread::sleep_for(500ms);
    run.type(" ");
    run.waitFor("(paused)");
    std::this_thread::sleep_for(1200ms);
    run.type(" ");
    EXPECT_EQ(run.wait(), 0);
    recording.finish();
    // The sound up to where it was held, silence, then the rest of it.
    const std::vector<int16_t> played = recording.samples(), sound = WavSamples16(a);
    const size_t start = FindRun(played, Head(a, 1000));
    ASSERT_NE(start, std::string::npos);
    size_t held = 0;
    while (held < sound.size() && start + held < played.size() && played[start + held] == sound[held]) ++held;
    // If every sample matched in one run, the sound was never interrupted.
    ASSERT_LT(held, sound.size()) << "space did not pause it";
    const std::vector<int16_t> after(played.begin() + static_cast<long>(start + held), played.end());
    // Searching for exactly the remaining samples shows that none was lost or played twice. The
    // index found is also the length of the gap in samples, because the search starts where the
    // sound broke off.
    const size_t silence =
        FindRun(after, std::vector<int16_t>(sound.begin() + static_cast<long>(held), sound.end()));
    ASSERT_NE(silence, std::string::npos) << "the sound did not go on where it was\n" << run.output();
    // One second at 11025 Hz mono; the sound was held for 1.2 s.
    EXPECT_GE(silence, 11025u) << "a pause of at least a second";
    EXPECT_TRUE(std::all_of(after.begin(), after.begin() + static_cast<long>(silence), [](int16_t v) {
        return v == 0;
    })) << "not silence while held";
}

TEST(CliPlayRound, TheTerminalIsGivenBackOnEveryWayOut)
{
    ScratchDir dir;
    WriteBytes(dir.file("long.wav"), MakeWav(11025, 1, 16, 11025 * 30));
    WriteBytes(dir.file("short.wav"), MakeWav(11025, 1, 16, 2205));
    struct Case {
        const char* how;
        const char* file;
        std::string keys;  // typed once the round shows
        int signal;        // sent instead, or 0
        int end;           // exit status, or minus a signal
    };
    // The control characters are typed into the terminal, while SIGTERM and SIGHUP go straight to
    // the process. In all four cases it must still die of that signal, after putting the terminal
    // back.
    const std::vector<Case> cases = {
        {"its end", "short.wav", "", 0, 0},
        {"q", "long.wav", "q", 0, 0},
        {"Ctrl+C", "long.wav", "\003", 0, -SIGINT},
        {"Ctrl+\\", "long.wav", "\034", 0, -SIGQUIT},
        {"SIGTERM", "long.wav", "", SIGTERM, -SIGTERM},
        {"SIGHUP", "long.wav", "", SIGHUP, -SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TerminalRun run(Play({dir.file(c.file)}), {{"SDL_AUDIODRIVER", "dummy"}});
        run.waitFor("1/1  0:00");
        if (!c.keys.empty()) run.type(c.keys);
        if (c.signal != 0) kill(run.pid(), c.signal);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run.wait(), c.end) << run.output();
        // The long file lasts 30 s, so ending within 3 s cannot be the sound running out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        run.expectGivenBack();
    }
}

TEST(CliPlayRound, CtrlZHoldsTheSoundAndFgBringsTheRoundBackWithItsKeys)
{
    ScratchDir dir;
    const Bytes a = MakeWav(11025, 1, 16, 11025 * 3);
    WriteBytes(dir.file("a.wav"), a);
    FifoRecording recording(dir.file("played.fifo"));
    auto env = DiskDriver(dir.file("played.fifo"));
    env.emplace_back("PS1", "$ ");
    // Stopping with Ctrl+Z and returning with fg need a shell with job control; without startup
    // files, the prompt stays the one set above.
    TerminalRun shell({"/bin/bash", "--norc", "--noprofile", "-i"}, env);
    shell.waitFor("$ ");
    shell.type(InstalledCli() + " play " + dir.file("a.wav") + "\n");
    size_t at = shell.waitFor("1/1  0:00 / 0:03");
    std::this_thread::sleep_for(500ms);
    shell.type("\032");
    at = shell.waitFor("Stopped", at);
    const size_t stoppedAt = recording.size();
    std::this_thread::sleep_for(1500ms);
    // Some sound may already be on its way when the process stops, so a little growth is allowed.
    // Had it played on, 1.5 s would have added at least 16537 samples, above the limit.
    EXPECT_LT(recording.size() - stoppedAt, 11025u) << "the sound went on while stopped";
    // The shell's line works as ever: typed keys echo and end at Enter.
    shell.type("echo typed here\n");
    at = shell.waitFor("typed here\r\n", shell.waitFor("echo typed here", at));
    shell.type("fg\n");
    // The last digit is left open, because the round comes back at whatever second it was stopped.
    at = shell.waitFor("1/1  0:0", at);
    const size_t resumedAt = recording.size();
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(recording.size(), resumedAt + 11025 / 2) << "the sound did not go on after fg";
    shell.type("q");
    at = shell.waitFor("$ ", at);
    // The terminal echoes this line with $? unexpanded, so "ended 0" can only come from the
    // command's output.
    shell.type("echo \"ended $?\"\n");
    shell.waitFor("ended 0", at);
    shell.type("exit\n");
    EXPECT_EQ(shell.wait(), 0);
    recording.finish();
    // Index 0 means the recording opens with the sound itself, with no silence ahead of it.
    EXPECT_EQ(FindRun(recording.samples(), Head(a, 2000)), 0u);
}

}  // namespace
