// The title and quote edit controls the puzzle code reads and fills, as the main
// window has them, under a window of their own; and other program state for tests.
#pragma once

#include <string>

#include "platform/windows.h"
#include "support/files.h"
#include "support/owner_window.h"

class PuzzleFields {
public:
    PuzzleFields();  // sets hTitleEdit and hQuoteEdit
    ~PuzzleFields();
    PuzzleFields(const PuzzleFields&) = delete;
    PuzzleFields& operator=(const PuzzleFields&) = delete;
    HWND parent() const { return window_.hwnd(); }

private:
    OwnerWindow window_;
};

// Points szFileName at path.
void UseFileName(const std::string& path);

// The key every byte of a puzzle file is XORed with: written out here rather than
// taken from the program, so a changed key is caught.
inline constexpr unsigned char kPuzzleKey = 0xB3;

// The plain bytes of a puzzle file: the magic "ZORV", the title and the quote
// each ended by a zero byte, then the sound.
Bytes PuzzleLayout(const std::string& title, const std::string& quote, const Bytes& sound);
// Bytes obfuscated as a puzzle file stores them, or stored bytes made plain again.
Bytes Obfuscated(Bytes bytes);
// The obfuscated bytes of a puzzle file.
Bytes PuzzleBytes(const std::string& title, const std::string& quote, const Bytes& sound);

// Limits this process's address space to what it uses now and headroom more.
void CapAddressSpace(size_t headroom);
