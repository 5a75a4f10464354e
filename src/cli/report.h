// What the companion says on standard error: one line per failure as
// "brindlox-cli: PATH: MESSAGE", a progress bar for long batches on a terminal, and
// the summary that ends every batch.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace CLI {
class App;
}

extern const char kProgramName[];  // "brindlox-cli"

// A usage error, for the parser's and for a command's own checks: the message and
// where that command's help is; returns the usage exit status, 2.
int UsageError(const std::string& message, const CLI::App& command);

void ReportError(const std::string& path, const std::string& message);
// A line that tells something of a file that went well.
void ReportNote(const std::string& line);
// The batch's last line, such as "12 extracted, 1 failed".
void ReportSummary(const std::string& summary);

// A one-line bar with counts and rate, drawn only when standard error is a
// terminal and there is more than one file; errors are printed above it.
class Progress {
public:
    Progress(size_t total, const char* verb);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(size_t done, size_t failed);
    // Takes the bar off the screen (it comes back with the next update).
    void clear();

private:
    void draw();

    size_t total_;
    const char* verb_;
    bool shown_ = false;
    bool onScreen_ = false;
    size_t done_ = 0;
    size_t failed_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;
};

bool StderrIsTerminal();
