/*
 * Installs the companion program once into a scratch directory, then runs it as a child process
 * and collects its output, exit status and resource figures. The constructor sets up the pipes or
 * terminal and forks; wait() feeds standard input, reads both outputs to their end and only then
 * reaps the child. A destructor reached without wait() kills the child and reaps it through the
 * same path. The installed tree is shared by every run in the process and removed at exit.
 */
#include "support/cli_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/files.h"

namespace {

ScratchDir* root = nullptr;

ScratchDir& Root()
{
    // The pointer is set before the install runs, so a failed install is reported once and later
    // calls return the same directory without another try.
    if (root == nullptr) {
        root = new ScratchDir;
        std::atexit([] { delete root; });
        // Anyone's to run, as /usr is: a test may run it as another user.
        chmod(root->path().c_str(), 0755);
        // DESTDIR goes in front of the /usr prefix, so the files land in usr below the scratch
        // directory, the path InstalledRoot() builds.
        const std::string command = "DESTDIR='" + root->path() +
                                    "' cmake --install '" BRINDLOX_BINARY_DIR
                                    "' --prefix /usr --component cli >'" +
                                    root->path() + "/install.log' 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::ifstream log(root->path() + "/install.log");
            ADD_FAILURE() << "installing the companion failed: "
                          << std::string(std::istreambuf_iterator<char>(log), {});
        }
    }
    return *root;
}

// One read per call, appended to the text. End of file or a real error closes fd and sets it to
// -1, which poll() skips and the loop in wait() takes as finished; EINTR and EAGAIN leave it open
// for another round.
void Drain(int& fd, std::string& to)
{
    char chunk[65536];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        to.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
    }
}

// Works only while the process still has its /proc entry, running or not yet reaped; gives -1 when
// the rchar line cannot be read.
long long ReadChars(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        long long value;
        io >> value;
        if (key == "rchar:") return value;
    }
    return -1;
}

}  // namespace

const std::string& InstalledRoot()
{
    static const std::string root = Root().path() + "/usr";
    return root;
}

const std::string& InstalledCli()
{
    static const std::string path = InstalledRoot() + "/bin/brindlox-cli";
    return path;
}

CliProcess::CliProcess(const CliRun& run) : input_(run.input)
{
    std::string program = InstalledCli();
    int out[2], err[2], in[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    int errChild;
    // With a terminal, the master end takes the place of the pipe's read end, so the rest of the
    // code treats both alike.
    if (run.stderrTerminal) {
        int master, slave;
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        err[0] = master;
        errChild = slave;
    } else {
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        errChild = err[1];
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    if (run.measurePeak) {
        // Through a small process of its own: this one's memory would count.
        char name[] = "/tmp/brindlox-peak-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        peakFile_ = name;
        // The helper takes its output file first, then the program: the list becomes helper,
        // peakFile_, program, arguments.
        argv.insert(argv.begin(), {BRINDLOX_PEAK_RSS, peakFile_});
        program = BRINDLOX_PEAK_RSS;
    }
    // Standard input may be closed before it is all taken.
    std::signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
        if (run.ownGroup) setpgid(0, 0);
        if (run.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(run.fileSizeLimit),
                               static_cast<rlim_t>(run.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        // dup2 copies lack the close-on-exec flag, so descriptors 0 to 2 survive execv while the
        // originals close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (!run.outFile.empty()) {
            const int file = open(run.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (file < 0 || dup2(file, 1) < 0) _exit(127);
        }
        dup2(errChild, 2);
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
        if (run.beforeStart && !run.beforeStart()) _exit(127);
        for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(program.c_str(), raw.data());
        _exit(127);
    }
    // The parent must drop its copies of the child's ends: an open write end would keep the
    // outputs from ever reaching end of file.
    close(in[0]);
    close(out[1]);
    close(errChild);
    out_ = out[0];
    err_ = err[0];
    in_ = in[1];
}

CliProcess::~CliProcess()
{
    if (!done_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
}

CliResult CliProcess::wait()
{
    CliResult r;
    done_ = true;
    // Standard input goes in whole, then is closed, while the output is read.
    size_t written = 0;
    if (input_.empty()) {
        close(in_);
        in_ = -1;
    } else {
        // A blocking write of a large input could hang while the child is itself stuck on a full
        // output pipe.
        fcntl(in_, F_SETFL, O_NONBLOCK);
    }
    while (out_ >= 0 || err_ >= 0) {
        pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) Drain(out_, r.out);
        if (fds[1].revents) Drain(err_, r.err);  // a pty's master reports EIO once the child is gone
        if (in_ >= 0 && fds[2].revents) {
            const ssize_t n = write(in_, input_.data() + written, input_.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 || written == input_.size()) {
                close(in_);
                in_ = -1;
            }
        }
    }
    if (in_ >= 0) close(in_);
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so its /proc counters can still be read; wait4
    // below then reaps it.
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    r.readBytes = ReadChars(pid_);
    int status = 0;
    struct rusage usage {};
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.minorFaults = usage.ru_minflt;
    if (!peakFile_.empty()) {
        std::ifstream peak(peakFile_);
        peak >> r.peakResidentKiB;
        unlink(peakFile_.c_str());
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

CliResult RunCli(const CliRun& run) { return CliProcess(run).wait(); }

CliResult RunCli(const std::vector<std::string>& args)
{
    CliRun run;
    run.args = args;
    return RunCli(run);
}

// A final newline adds no empty line, but inner ones count: "a\n\nb\n" gives "a", "" and "b", and
// empty text gives none.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}
