// Runs the command-line companion as installed: the build's companion installed
// under a scratch root, as a distribution installs it, and run from there.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The installed brindlox-cli (the build's "cli" component under a scratch
// DESTDIR, made once per test process).
const std::string& InstalledCli();
// The scratch root it was installed under (with its usr/ prefix).
const std::string& InstalledRoot();

struct CliRun {
    std::vector<std::string> args;  // after the program's name
    std::string input;              // standard input
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;
    bool stderrTerminal = false;   // standard error a pseudo-terminal
    bool ownGroup = false;         // a process group of its own, as a shell job has
    std::string outFile;           // standard output into this file (such as /dev/full), not a pipe
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (a full disk), or none
    bool measurePeak = false;      // its peak resident size into peakResidentKiB
    // Run in the child just before the program starts (to join a control group,
    // set a limit); false: the child ends with 127.
    std::function<bool()> beforeStart;
};

struct CliResult {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    long long readBytes = -1;   // bytes the process read (its rchar), at its end
    long peakResidentKiB = -1;  // with measurePeak, its own largest resident size (ru_maxrss)
    long minorFaults = -1;      // page faults of the process and of the workers it waited for
};

// A running companion: its output is collected while it runs.
class CliProcess {
public:
    explicit CliProcess(const CliRun& run);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    pid_t pid() const { return pid_; }
    // Waits for it to end and gives what it did.
    CliResult wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int in_ = -1;
    std::string input_;
    std::string peakFile_;
    bool done_ = false;
};

CliResult RunCli(const CliRun& run);
CliResult RunCli(const std::vector<std::string>& args);

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text);
