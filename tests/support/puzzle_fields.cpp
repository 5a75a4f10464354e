/*
 * Sets up the state the puzzle code works on: the two global edit handles, the file name, the
 * bytes of a puzzle file and a cap on memory. The edits are children of the window held by
 * PuzzleFields, so the handles are good only while that object lives.
 */
#include "support/puzzle_fields.h"

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <cstring>
#include <fstream>

#include "sound/sound.h"
#include "state/state.h"

PuzzleFields::PuzzleFields() : window_(420, 320)
{
    const HMENU noId = static_cast<HMENU>(-1);
    hTitleEdit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_LEFT, 10, 10, 400, 25,
                              parent(), noId, 0, nullptr);
    hQuoteEdit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_UPPERCASE, 10,
                              40, 400, 200, parent(), noId, 0, nullptr);
    EXPECT_NE(hTitleEdit, 0);
    EXPECT_NE(hQuoteEdit, 0);
}

PuzzleFields::~PuzzleFields()
{
    // The window takes the edits with it.
    hTitleEdit = hQuoteEdit = 0;
}

// A failed ASSERT returns from this function only; the calling test runs on.
void UseFileName(const std::string& path) { ASSERT_TRUE(SetFileName(path)) << path; }

Bytes PuzzleLayout(const std::string& title, const std::string& quote, const Bytes& sound)
{
    Bytes b = {'Z', 'O', 'R', 'V'};
    b.insert(b.end(), title.begin(), title.end());
    b.push_back(0);
    b.insert(b.end(), quote.begin(), quote.end());
    b.push_back(0);
    b.insert(b.end(), sound.begin(), sound.end());
    return b;
}

// XOR undoes itself, so one function serves both ways: 'Z' (0x5A) becomes 0xE9, and 0xE9 becomes
// 'Z' again.
Bytes Obfuscated(Bytes bytes)
{
    for (auto& c : bytes) c ^= kPuzzleKey;
    return bytes;
}

Bytes PuzzleBytes(const std::string& title, const std::string& quote, const Bytes& sound)
{
    return Obfuscated(PuzzleLayout(title, quote, sound));
}

void CapAddressSpace(size_t headroom)
{
    long vmKb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) vmKb = std::stol(line.substr(7));
    // VmSize is given in kB, hence the 1024. The soft and the hard limit both drop, so a process
    // without privilege cannot raise them again.
    const rlim_t cap = static_cast<rlim_t>(vmKb) * 1024 + headroom;
    const struct rlimit limit = {cap, cap};
    EXPECT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}
