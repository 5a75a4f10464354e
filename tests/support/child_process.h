// Runs a program as a child process and collects what it wrote, for what can only
// be seen from outside a process: its stderr, or a library put first on its path.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
    bool finished = false;  // exited by itself before the timeout (else it was killed)
    int status = -1;        // its exit status, if it exited
    std::string out;
    std::string err;
};

// Runs argv[0] (a path) with this process's environment changed by env, killing it
// after timeout.
ChildResult RunChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds timeout);

// The value of "key=value" on a line of text, or "" if no line has it.
std::string ValueOf(const std::string& text, const std::string& key);

// Removes a variable from the child's environment when given as its value.
extern const char* const kUnset;
