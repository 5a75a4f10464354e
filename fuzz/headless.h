// What the harnesses share: the display-less backend with message boxes
// recorded, a scratch file for the input bytes, and
// a check that stops the run with a report when an expectation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/core/headless.h"

#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

struct Box {
    HWND owner;
    std::string text;
    bool hasCaption;
};

// The display-less backend, with every message box recorded rather than printed.
class FuzzBackend : public HeadlessBackend {
public:
    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT) override
    {
        boxes.push_back({owner, text ? text : "", caption != nullptr});
        return IDOK;
    }
    // The window's whole text.
    std::string text(HWND hwnd)
    {
        std::vector<char> buffer(1 << 16);
        getWindowText(hwnd, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.data();
    }

    std::vector<Box> boxes;
};

// Installs the headless backend, keeps audio off any real device and gives the
// path of the scratch file the input bytes are written to.
FuzzBackend& Headless();
const std::string& ScratchFile();
void WriteScratch(const uint8_t* data, size_t size);
