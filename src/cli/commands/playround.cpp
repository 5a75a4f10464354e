// play on a terminal: a round as a host runs it.  One line shows the place in
// the round and the time (the title only when asked: the screen may face the
// players), and counts down the pause; space pauses and resumes, n plays the
// next, r plays the sound again, q ends.  Each sound keeps its line once done.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

#include "cli/commands/play.h"
#include "cli/inputs.h"
#include "cli/report.h"
#include "cli/roundterminal.h"
#include "cli/signals.h"
#include "cli/text.h"
#include "platform/core/playback.h"
#include "platform/mmsystem.h"
#include "sound/sound.h"

namespace {

// What comes after a sound or a pause: the next (after the pause), the next at
// once (n), the sound again (r), or the round's end (q, a stop).
enum class Then { Next, Now, Replay, End };

constexpr int kTick = 50;  // ms between two looks at the keys and the sound

std::string MinutesSeconds(double seconds)
{
    const long whole = std::lround(std::floor(seconds < 0 ? 0 : seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// text cut to what fits in columns on the screen.
std::string Fitted(const std::string& text, int columns)
{
    std::mbstate_t state{};
    size_t at = 0;
    int width = 0;
    while (at < text.size()) {
        wchar_t c;
        size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        int w = 1;  // a byte that is no character (a file name's) shows as one
        if (n == 0 || n > text.size() - at) {
            n = 1;
            state = std::mbstate_t{};
        } else {
            w = std::max(0, wcwidth(c));
        }
        if (width + w > columns) break;
        width += w;
        at += n;
    }
    return text.substr(0, at);
}

class Round {
public:
    Round(const RoundSettings& settings, RoundTerminal& terminal, size_t count)
        : settings_(settings), terminal_(terminal), count_(count)
    {
    }

    // Plays the held sound, the place'th of the round; Next once it ends, Now
    // for n, End for q or a stop.
    Then play(size_t place, const HeldSoundFacts& facts)
    {
        bool paused = false;
        const std::string title = settings_.titles ? "  " + EscapeControls(facts.title) : std::string();
        for (;;) {
            if (StopSignal() != 0) return stop(Then::End);
            uint64_t frames = 0;
            if (!PlaybackPosition(&frames) && !paused) break;
            const double at = static_cast<double>(frames) / facts.rate;
            show(where(place) + MinutesSeconds(at) + " / " + MinutesSeconds(facts.seconds) + title +
                 (paused ? "  (paused)" : ""));
            switch (terminal_.key(kTick)) {
            case ' ':
                paused = !paused;
                PausePlayback(paused);
                break;
            case 'r':
            case 'R':
                sndPlaySound(lpSoundBuffer, SND_MEMORY | SND_ASYNC);
                paused = false;
                break;
            case 'n':
            case 'N': return stop(Then::Now);
            case 'q':
            case 'Q': return stop(Then::End);
            case RoundTerminal::kSuspend: suspend(paused); break;
            default: break;
            }
        }
        keep(where(place) + MinutesSeconds(facts.seconds) + " / " + MinutesSeconds(facts.seconds) + title);
        return Then::Next;
    }

    // The pause after the place'th sound, counted down: Next at its end or at n,
    // Replay for r, End for q or a stop.
    Then countDown(size_t place, double seconds)
    {
        using Clock = std::chrono::steady_clock;
        auto left = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        bool paused = false;
        for (Clock::time_point last = Clock::now(); left.count() > 0;) {
            if (StopSignal() != 0) return Then::End;
            const double shown = std::ceil(std::chrono::duration<double>(left).count());
            show(where(place) + "next in " + std::to_string(static_cast<long>(shown)) + " s" +
                 (paused ? "  (paused)" : ""));
            const int key = terminal_.key(kTick);
            const Clock::time_point now = Clock::now();
            if (!paused) left -= now - last;
            last = now;
            switch (key) {
            case ' ': paused = !paused; break;
            case 'n':
            case 'N': left = Clock::duration::zero(); break;
            case 'r':
            case 'R': clear(); return Then::Replay;
            case 'q':
            case 'Q': clear(); return Then::End;
            case RoundTerminal::kSuspend: suspend(paused); break;
            default: break;
            }
        }
        clear();
        return Then::Next;
    }

    // Takes the line off before something else is written to the terminal.
    void clear()
    {
        if (!settings_.show || !onScreen_) return;
        WriteOutput("\r\033[K");
        std::fflush(stdout);
        onScreen_ = false;
    }

    void help()
    {
        if (settings_.show) WriteOutput("space: pause or resume   n: next   r: again   q: end\n");
    }

private:
    std::string where(size_t place) const
    {
        return std::to_string(place) + "/" + std::to_string(count_) + "  ";
    }

    Then stop(Then then)
    {
        sndPlaySound(nullptr, 0);
        if (onScreen_) keep(line_);
        return then;
    }

    void suspend(bool paused)
    {
        PausePlayback(true);
        clear();
        terminal_.suspend();
        PausePlayback(paused);
    }

    void show(const std::string& line)
    {
        if (!settings_.show) return;
        winsize size{};
        const int columns =
            ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
        line_ = Fitted(line, columns - 1);
        WriteOutput("\r\033[K" + line_);
        std::fflush(stdout);
        onScreen_ = true;
    }

    // The line shown, and kept: the next goes below it.
    void keep(const std::string& line)
    {
        show(line);
        if (settings_.show) WriteOutput("\n");
        std::fflush(stdout);
        onScreen_ = false;
    }

    const RoundSettings& settings_;
    RoundTerminal& terminal_;
    const size_t count_;
    std::string line_;
    bool onScreen_ = false;
};

}  // namespace

int RunRound(const InputList& inputs, size_t failed, bool batch, const RoundSettings& settings,
             RoundTerminal& terminal, CliBackend& cli)
{
    Round round(settings, terminal, inputs.size());
    round.help();
    size_t played = 0, place = 0;
    bool held = false, ended = false, now = false;
    HeldSoundFacts facts;
    InputList::Reader reader(inputs);
    for (Input input; !ended && StopSignal() == 0 && reader.next(input);) {
        ++place;
        // The pause after a sound, in which r plays it again.
        while (held && !now && settings.pause > 0) {
            const Then then = round.countDown(place - 1, settings.pause);
            if (then == Then::Next) break;
            const Then again = then == Then::End || !sndPlaySound(lpSoundBuffer, SND_MEMORY | SND_ASYNC)
                                   ? Then::End
                                   : round.play(place - 1, facts);
            ended = again == Then::End;
            now = again == Then::Now;
            if (ended) break;
        }
        now = false;
        DeleteSoundBuffer();
        held = false;
        if (ended) break;
        Outcome outcome = LoadForPlay(input.path, cli, facts);
        if (outcome.ok && !sndPlaySound(lpSoundBuffer, SND_MEMORY | SND_ASYNC)) {
            DeleteSoundBuffer();
            outcome = Failure(input.path, "no audio device could be opened for it");
        }
        if (!outcome.ok) {
            ++failed;
            round.clear();
            ReportError(outcome.path, outcome.message);
            continue;
        }
        held = true;
        ++played;
        const Then then = round.play(place, facts);
        ended = then == Then::End;
        now = then == Then::Now;
    }
    DeleteSoundBuffer();
    round.clear();
    terminal.close();
    if (batch)
        ReportSummary(std::to_string(played) + " played, " + std::to_string(failed) + " failed",
                      !settings.show);
    if (StopSignal() != 0) EndBySignal(StopSignal());
    return failed == 0 ? 0 : 1;
}
