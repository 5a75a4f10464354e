// play: each puzzle's or WAV file's sound, in order, loaded as the window loads
// it and played through the layer's real audio path to its end, with a pause
// between two and a one-line progress display on a terminal.  Ctrl+C stops it
// cleanly.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/inspect.h"
#include "cli/report.h"
#include "platform/core/fileio.h"
#include "platform/core/playback.h"
#include "platform/core/wavimage.h"
#include "platform/mmsystem.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

// Holds the number of the signal that came, or 0 while none has. The handler writes it and the
// loops in Play, Pause and RunPlay poll it, hence volatile and a type a handler may set.
volatile sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int signal) { interrupted = signal; }

// Redraws the line in place: 1.5 of 6 seconds is a quarter, 7.5 cells of 30, cut to 7 '#' and 23
// '-'. A total of 0 draws a full bar.
void ShowPosition(double at, double total)
{
    const int width = 30;
    // Capped at 1, as a position past the total would make width - filled negative and its cast to
    // size_t enormous.
    const double part = total > 0 ? (at < total ? at / total : 1.0) : 1.0;
    const int filled = static_cast<int>(part * width);
    std::fprintf(stderr, "\r\033[K[%s%s] %.1f / %.1f s",
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), '-').c_str(), at, total);
    std::fflush(stderr);
}

bool Failed(const std::string& path, const std::string& message)
{
    ReportError(path, message);
    return false;
}

// Waits seconds, or less if a stop comes.
void Pause(double seconds)
{
    using Clock = std::chrono::steady_clock;
    // A deadline on the steady clock, so that neither a change of the system time nor the overhead
    // of many short sleeps alters the wait.
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Sleeps in slices of at most 20 ms to see a signal soon: 0.05 s takes about 20, 20 and 10 ms.
    for (Clock::time_point now; interrupted == 0 && (now = Clock::now()) < end;)
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
}

// Plays one file to its end or to a stop; false when it could not be played.
bool PlayOne(const std::string& file)
{
    CliBackend& cli = Cli();
    const int fd = OpenForReading(file.c_str());
    if (fd < 0) return Failed(file, std::strerror(errno));
    char first[12];
    const long got = ReadStart(fd, first, sizeof first);
    close(fd);
    const FileKind kind = got < 0 ? FileKind::Unknown : KindOf(first, static_cast<size_t>(got));
    if (kind == FileKind::Unknown) return Failed(file, kNotPuzzleOrWav);
    if (!UseFileName(file)) return Failed(file, std::strerror(errno));

    cli.takeMessages();
    if (kind == FileKind::Puzzle)
        LoadPuzzleFile();
    else
        LoadWavFile();
    const std::vector<std::string> messages = cli.takeMessages();
    if (!messages.empty()) return Failed(file, OneLine(messages));
    if (dwSoundSize == 0) return Failed(file, "holds no sound");

    double total = 0;
    int rate = 0;
    {
        WavImage image;
        if (!image.open(lpSoundBuffer, dwSoundSize)) {
            DeleteSoundBuffer();
            return Failed(file, "its sound is not one libsndfile can decode");
        }
        rate = image.sampleRate();
        total = static_cast<double>(image.frames()) / rate;
    }

    // The window's Play ignores whether the sound started; here it is the answer.
    if (!sndPlaySound(lpSoundBuffer, SND_MEMORY | SND_ASYNC)) {
        DeleteSoundBuffer();
        return Failed(file, "no audio device could be opened for it");
    }
    const bool show = !Quiet() && StderrIsTerminal();
    uint64_t frames = 0;
    while (PlaybackPosition(&frames) && interrupted == 0) {
        if (show) ShowPosition(static_cast<double>(frames) / rate, total);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Stopping closes the device, which plays out what it holds first.
    DeleteSoundBuffer();
    if (show) {
        if (interrupted == 0) ShowPosition(total, total);
        std::fputc('\n', stderr);
    }
    return true;
}

}  // namespace

int RunPlay(const PlayOptions& options)
{
    size_t failed = 0;
    InputList inputs;
    inputs.gather(options.inputs, IsPuzzleOrWavName, failed);
    const bool batch = inputs.size() + failed != 1 || inputs.expanded();

    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    size_t played = 0;
    InputList::Reader reader(inputs);
    for (Input input; interrupted == 0 && reader.next(input);) {
        if (played > 0 && options.pause > 0) {
            Pause(options.pause);
            if (interrupted != 0) break;
        }
        if (PlayOne(input.path))
            ++played;
        else
            ++failed;
    }
    if (batch) ReportSummary(std::to_string(played) + " played, " + std::to_string(failed) + " failed");
    if (interrupted != 0) EndBySignal(interrupted);
    return failed == 0 ? 0 : 1;
}
