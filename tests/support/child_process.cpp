/*
 * Starts a child with its stdout and stderr on two pipes and gathers both until they close or time
 * runs out. One deadline covers the reading and the wait for the exit, and a child still running
 * then is killed and reaped. ValueOf picks single results out of the text collected.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

extern char** environ;

// Compared by content, so a variable cannot be given this very string as a real value.
const char* const kUnset = "\x01";

ChildResult RunChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds timeout)
{
    // The environment is built before the fork: the child only execs.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        // Only the first '=' separates: "A=b=c" gives the name A and the value "b=c".
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env) {
        if (v == kUnset)
            vars.erase(k);
        else
            vars[k] = v;
    }
    std::vector<std::string> strings;
    for (const auto& [k, v] : vars) strings.push_back(k + "=" + v);
    // These arrays point into strings and argvCopy, so both must be complete before the pointers
    // are taken and stay unchanged until execve.
    std::vector<char*> envp, args;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);

    ChildResult result;
    int out[2], err[2];
    // The copies dup2 makes do not carry O_CLOEXEC: the child keeps descriptors 1 and 2 across
    // exec while the pipes' own descriptors close.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // While this process held the write ends, the reads below would not see end of file.
    close(out[1]);
    close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // poll skips a negative descriptor, so a pipe that has ended no longer wakes the loop.
        pollfd fds[2] = {{open[0] ? out[0] : -1, POLLIN, 0}, {open[1] ? err[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(i == 0 ? out[0] : err[0], buffer, sizeof buffer);
            if (n <= 0)
                open[i] = false;
            else
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        }
    }
    int status = 0;
    pid_t done = 0;
    // The child may close its output before it exits, hence the polling. waitpid is tried once
    // even past the deadline, so a child that ended while another process held its pipe open still
    // counts as finished.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        usleep(1000);
    if (done == pid) {
        result.finished = WIFEXITED(status);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        // SIGKILL cannot be caught, so the blocking wait that follows just reaps the child. Output
        // read before this stays in the result.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    close(err[0]);
    return result;
}

// Only the start of a line is compared, '=' included, so the key "again" does not match
// "again_ms=3". The first matching line wins.
std::string ValueOf(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}
