// What the harnesses share: a backend that needs no display (message boxes are
// recorded, window text lives in a map), a scratch file for the input bytes, and
// a check that stops the run with a report when an expectation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"

#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, \
                         #cond);                                                      \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

struct Box {
    HWND owner;
    std::string text;
    bool hasCaption;
};

class HeadlessBackend : public Backend {
public:
    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT) override
    {
        boxes.push_back({owner, text ? text : "", caption != nullptr});
        return IDOK;
    }
    HCURSOR setCursor(HCURSOR c) override
    {
        const HCURSOR previous = cursor;
        cursor = c;
        return previous;
    }
    int getWindowText(HWND hwnd, LPSTR buffer, int size) override
    {
        if (size <= 0) return 0;
        const std::string& t = text[hwnd];
        const size_t n = t.size() < static_cast<size_t>(size - 1) ? t.size() : static_cast<size_t>(size - 1);
        t.copy(buffer, n);
        buffer[n] = '\0';
        return static_cast<int>(n);
    }
    void setWindowText(HWND hwnd, LPCSTR t) override { text[hwnd] = t ? t : ""; }

    std::vector<Box> boxes;
    std::map<HWND, std::string> text;
    HCURSOR cursor = 0;
};

// Installs the headless backend, keeps audio off any real device and gives the
// path of the scratch file the input bytes are written to.
HeadlessBackend& Headless();
const std::string& ScratchFile();
void WriteScratch(const uint8_t* data, size_t size);
