// The title and quote edit controls the puzzle code reads and fills, as the main
// window has them, under a window of their own; and other program state for tests.
#pragma once

#include <string>

#include "platform/windows.h"
#include "support/files.h"

class PuzzleFields {
public:
    PuzzleFields();  // sets hTitleEdit and hQuoteEdit
    ~PuzzleFields();
    PuzzleFields(const PuzzleFields&) = delete;
    PuzzleFields& operator=(const PuzzleFields&) = delete;
    HWND parent() const { return parent_; }

private:
    HWND parent_ = 0;
};

// The text a window shows, through GetWindowText.
std::string Shown(HWND hwnd);

// Points szFileName at path.
void UseFileName(const std::string& path);

// Makes a copy of sound the one sound held, in a block of its own.
void UseSound(const Bytes& sound);

// The obfuscated bytes of a puzzle file.
Bytes PuzzleBytes(const std::string& title, const std::string& quote, const Bytes& sound);

// Limits this process's address space to what it uses now and headroom more.
void CapAddressSpace(size_t headroom);
