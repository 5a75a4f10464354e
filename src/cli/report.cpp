// Error lines, the progress bar and the summary on standard error.
#include "cli/report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/text.h"

const char kProgramName[] = "brindlox-cli";
const char kAlreadyExists[] = "already exists (--force replaces it)";

namespace {

Progress* active = nullptr;
int outputError = 0;  // the first write error on standard output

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

void AddQuietOption(CLI::App& command, bool& quiet)
{
    command.add_flag("-q,--quiet", quiet, "no progress line and no summary");
}

void ReportError(const std::string& path, const std::string& message)
{
    PutLine(std::string(kProgramName) + ": " + EscapeControls(path) + ": " + EscapeControls(message));
}

int UsageError(const std::string& message, const CLI::App& command)
{
    std::string help = kProgramName;
    if (command.get_parent() != nullptr) help += " " + command.get_name();
    // The message may quote the line, and with it a file name from a glob.
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName,
                 EscapeControls(message).c_str(), help.c_str());
    return 2;
}

void ReportNote(const std::string& line, bool quiet)
{
    // A note names its file, which may come from a folder or a manifest.
    if (!quiet) PutLine(EscapeControls(line));
}

void ReportSummary(const std::string& summary, bool quiet)
{
    if (!quiet) PutLine(summary);
}

bool WriteOutput(std::string_view text)
{
    if (outputError != 0) return false;
    // Only the main thread writes standard output: stdio's lock per line is spared.
    if (fwrite_unlocked(text.data(), 1, text.size(), stdout) != text.size())
        outputError = errno != 0 ? errno : EIO;
    return outputError == 0;
}

namespace {

// std::cout through WriteOutput, so that what CLI11 prints (--help, --version)
// is checked as every other write is.
class CheckedBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return WriteOutput(std::string(1, ch)) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        return WriteOutput(std::string(s, static_cast<size_t>(n))) ? n : 0;
    }
};

}  // namespace

void CheckStandardOutput()
{
    // Never destroyed: std::cout is flushed at exit, after statics are gone.
    static CheckedBuffer* const buffer = new CheckedBuffer;
    std::cout.rdbuf(buffer);
}

int CloseOutput(int status)
{
    // As coreutils' close_stdout: what the buffer held must reach the file; a
    // standard output that was never open is no error when nothing was written.
    int err = outputError;
    if (std::fflush(stdout) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    if (std::ferror(stdout) != 0 && err == 0) err = EIO;
    if (std::fclose(stdout) != 0 && err == 0 && errno != EBADF) err = errno;
    if (err == 0) return status;
    if (active != nullptr) active->clear();
    std::fprintf(stderr, "%s: write error: %s\n", kProgramName, std::strerror(err));
    return 1;
}

Progress::Progress(size_t total, const char* verb, bool quiet)
    : total_(total),
      verb_(verb),
      quiet_(quiet),
      shown_(total > 1 && !quiet && StderrIsTerminal()),
      start_(std::chrono::steady_clock::now())
{
    if (shown_) active = this;
}

Progress::~Progress()
{
    clear();
    if (active == this) active = nullptr;
}

void Progress::setTotal(size_t total)
{
    total_ = total;
    if (shown_ || total <= 1 || quiet_ || !StderrIsTerminal()) return;
    shown_ = true;
    active = this;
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
