// Error lines, the progress bar and the summary on standard error.
#include "cli/report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

const char kProgramName[] = "brindlox-cli";

namespace {

Progress* active = nullptr;

void PutLine(const std::string& line)
{
    if (active != nullptr) active->clear();
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

int TerminalWidth()
{
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

}  // namespace

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ReportError(const std::string& path, const std::string& message)
{
    PutLine(std::string(kProgramName) + ": " + path + ": " + message);
}

int UsageError(const std::string& message, const CLI::App& command)
{
    std::string help = kProgramName;
    if (command.get_parent() != nullptr) help += " " + command.get_name();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, message.c_str(),
                 help.c_str());
    return 2;
}

void ReportNote(const std::string& line) { PutLine(line); }

void ReportSummary(const std::string& summary) { PutLine(summary); }

Progress::Progress(size_t total, const char* verb)
    : total_(total),
      verb_(verb),
      shown_(total > 1 && StderrIsTerminal()),
      start_(std::chrono::steady_clock::now())
{
    if (shown_) active = this;
}

Progress::~Progress()
{
    clear();
    if (active == this) active = nullptr;
}

void Progress::update(size_t done, size_t failed)
{
    done_ = done;
    failed_ = failed;
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // A tenth of a second between redraws, but never a stale last one.
    if (onScreen_ && done < total_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    draw();
}

void Progress::clear()
{
    if (!onScreen_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    onScreen_ = false;
}

void Progress::draw()
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    char counts[160];
    std::snprintf(counts, sizeof counts, " %zu/%zu %s, %zu failed, %.1f files/s", done_, total_, verb_,
                  failed_, rate);
    const int room = TerminalWidth() - static_cast<int>(std::string(counts).size()) - 3;
    std::string bar;
    if (room >= 10) {
        const int width = room < 40 ? room : 40;
        const int filled =
            total_ == 0 ? width : static_cast<int>(static_cast<double>(width) * done_ / total_);
        bar = "[" + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(width - filled), '-') + "]";
    }
    std::fprintf(stderr, "\r\033[K%s%s", bar.c_str(), counts);
    std::fflush(stderr);
    onScreen_ = true;
}
