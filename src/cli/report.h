// What the companion says: one line per failure on standard error as
// "brindlox-cli: PATH: MESSAGE" (control characters escaped), a progress bar for
// batches on a terminal, the summary that ends a batch, and standard output
// written and closed with every error seen.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

extern const char kProgramName[];  // "brindlox-cli"
// Why an output that exists was left alone.
extern const char kAlreadyExists[];  // "already exists (--force replaces it)"

// A usage error, for the parser's and for a command's own checks: the message and
// where that command's help is; returns the usage exit status, 2.
int UsageError(const std::string& message, const CLI::App& command);

// -q, --quiet, which every command takes, bound to the command's own quiet: no
// progress line, no notes and no summary; errors still show.
void AddQuietOption(CLI::App& command, bool& quiet);

void ReportError(const std::string& path, const std::string& message);
// A line that tells something of a file that went well; none when quiet.
void ReportNote(const std::string& line, bool quiet);
// The batch's last line, such as "12 extracted, 1 failed"; none when quiet.
void ReportSummary(const std::string& summary, bool quiet);

// Writes text to standard output, from the main thread only; false once any
// write to it has failed (the command then stops: CloseOutput says why).
bool WriteOutput(std::string_view text);

// Sends std::cout through WriteOutput too; once, before anything is written.
void CheckStandardOutput();

// Flushes and closes standard output, as the process ends with status: on a
// write error, "brindlox-cli: write error: REASON" and 1.
int CloseOutput(int status);

// A one-line bar with counts and rate, drawn only when standard error is a
// terminal, there is more than one file and the command is not quiet; errors are
// printed above it.
class Progress {
public:
    Progress(size_t total, const char* verb, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(size_t done, size_t failed);
    // For a total that grows as folders are found.
    void setTotal(size_t total);
    // Takes the bar off the screen (it comes back with the next update).
    void clear();

private:
    void draw();

    size_t total_;
    const char* verb_;
    bool quiet_;
    bool shown_ = false;
    bool onScreen_ = false;
    size_t done_ = 0;
    size_t failed_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;
};

bool StderrIsTerminal();
