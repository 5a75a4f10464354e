// play: each puzzle's or WAV file's sound, in order, loaded as the window loads
// it and played through the layer's real audio path to its end, with a pause
// between two.  Standard output a terminal, it runs as a round (playround.cpp);
// otherwise a one-line progress display shows on a terminal at standard error.
// Ctrl+C stops it cleanly either way.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/commands/play.h"
#include "cli/inputs.h"
#include "cli/report.h"
#include "cli/roundterminal.h"
#include "cli/signals.h"
#include "conversion/conversion.h"
#include "platform/core/localetext.h"
#include "platform/core/playback.h"
#include "platform/core/wavimage.h"
#include "platform/fileio.h"
#include "platform/mmsystem.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

struct PlayOptions {
    double pause = 0;  // seconds between two sounds
    bool quiet = false;
    bool titles = false;
    InputOptions inputs;
};
PlayOptions given;  // filled in by the parse

void ShowPosition(double at, double total)
{
    const int width = 30;
    const double part = total > 0 ? (at < total ? at / total : 1.0) : 1.0;
    const int filled = static_cast<int>(part * width);
    std::fprintf(stderr, "\r\033[K[%s%s] %.1f / %.1f s",
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), '-').c_str(), at, total);
    std::fflush(stderr);
}

}  // namespace

void AddPlayOptions(CLI::App& command)
{
    command.add_option("--pause", given.pause, "wait SECONDS between two sounds")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 86400.0));  // a day; more would overflow the wait
    command.add_flag("--titles", given.titles, "on a terminal, show each puzzle's title as it plays");
    AddQuietOption(command, given.quiet);
    AddInputOptions(command, given.inputs, "FILE", "puzzles or WAV files, or folders of them");
}

Outcome LoadForPlay(const std::string& file, CliBackend& cli, HeldSoundFacts& facts)
{
    const int fd = OpenForReading(file.c_str());
    if (fd < 0) return Failure(file, std::strerror(errno));
    char first[FILE_TYPE_BYTES];
    const long got = ReadStart(fd, first, sizeof first);
    close(fd);
    const FileType kind = got < 0 ? FileType::Unknown : FileTypeOf(first, static_cast<size_t>(got));
    if (kind == FileType::Unknown) return Failure(file, kNotPuzzleOrWav);
    if (!SetFileName(file)) return Failure(file, std::strerror(errno));

    cli.takeMessages();
    if (kind == FileType::Puzzle)
        LoadPuzzleFile();
    else
        LoadWavFile();
    const std::vector<std::string> messages = cli.takeMessages();
    if (!messages.empty()) return Failure(file, JoinedMessages(messages));
    if (dwSoundSize == 0) return Failure(file, "holds no sound");

    WavImage image;
    if (!image.open(lpSoundBuffer, dwSoundSize)) {
        DeleteSoundBuffer();
        return Failure(file, "its sound is not one libsndfile can decode");
    }
    facts.rate = image.sampleRate();
    facts.seconds = static_cast<double>(image.frames()) / facts.rate;
    facts.title = kind == FileType::Puzzle ? LocaleFromCp1252(szTitle) : StemOf(file);
    return {};
}

namespace {

Outcome Play(const std::string& file, CliBackend& cli)
{
    HeldSoundFacts facts;
    if (Outcome loaded = LoadForPlay(file, cli, facts); !loaded.ok) return loaded;
    // The window's Play ignores whether the sound started; here it is the answer.
    if (!sndPlaySound(lpSoundBuffer, SND_MEMORY | SND_ASYNC)) {
        DeleteSoundBuffer();
        return Failure(file, "no audio device could be opened for it");
    }
    const bool show = !given.quiet && StderrIsTerminal();
    uint64_t frames = 0;
    while (PlaybackPosition(&frames) && StopSignal() == 0) {
        if (show) ShowPosition(static_cast<double>(frames) / facts.rate, facts.seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Stopping closes the device, which plays out what it holds first.
    DeleteSoundBuffer();
    if (show) {
        if (StopSignal() == 0) ShowPosition(facts.seconds, facts.seconds);
        std::fputc('\n', stderr);
    }
    return {};
}

// Waits seconds, or less if a stop comes.
void Pause(double seconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (Clock::time_point now; StopSignal() == 0 && (now = Clock::now()) < end;)
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
}

}  // namespace

int RunPlay(const CLI::App& command, CliBackend& cli)
{
    if (!HasInputs(given.inputs)) return UsageError("FILE or --files-from is required", command);
    size_t failed = 0;
    InputList inputs;
    inputs.gather(given.inputs, IsPuzzleOrWavName, failed);
    const bool batch = inputs.size() + failed != 1 || inputs.expanded();

    RoundTerminal terminal;
    if (terminal.open()) {
        // A hang-up ends the round too, and gives the terminal back first.
        CatchStops(nullptr, true);
        return RunRound(inputs, failed, batch,
                        {.pause = given.pause, .titles = given.titles, .show = !given.quiet}, terminal, cli);
    }

    CatchStops();
    size_t played = 0;
    InputList::Reader reader(inputs);
    for (Input input; StopSignal() == 0 && reader.next(input);) {
        if (played > 0 && given.pause > 0) {
            Pause(given.pause);
            if (StopSignal() != 0) break;
        }
        const Outcome outcome = Play(input.path, cli);
        if (outcome.ok) {
            ++played;
        } else {
            ++failed;
            ReportError(outcome.path, outcome.message);
        }
    }
    if (batch)
        ReportSummary(std::to_string(played) + " played, " + std::to_string(failed) + " failed", given.quiet);
    if (StopSignal() != 0) EndBySignal(StopSignal());
    return failed == 0 ? 0 : 1;
}
