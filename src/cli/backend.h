// The companion's backend: the layer's display-less one, except that the
// system's message boxes are kept as text for the companion to print in its own
// error format, naming the file they are about.
#pragma once

#include <string>
#include <vector>

#include "platform/core/headless.h"

class CliBackend final : public HeadlessBackend {
public:
    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override;

    // The texts of the boxes shown since the last call, oldest first.
    std::vector<std::string> takeMessages();

private:
    std::vector<std::string> messages_;
};

// Installs the companion's backend, once per process, before a command runs, and
// gives the title and quote fields the handles the puzzle code reads and fills.
CliBackend& InstallCliBackend();

// The system's message texts (Windows-1252) as one line in the locale's encoding:
// each box's lines joined by spaces, the boxes by "; ".
std::string JoinedMessages(const std::vector<std::string>& messages);
