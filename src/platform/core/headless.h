// The display-less backend: what the companion, the fuzzers and the tests run the
// sound and puzzle code on.  Message boxes go to standard error, the cursor is
// only remembered, window text is kept in memory per handle, and there is no bell.
#pragma once

#include <map>
#include <string>

#include "platform/core/backend.h"

class HeadlessBackend : public Backend {
public:
    // Writes "brindlox: <text>" and a line feed to standard error, the text's lines
    // joined by spaces (an empty line between two adds none) and its Windows-1252
    // in the locale's encoding; returns IDOK.
    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override;
    HCURSOR setCursor(HCURSOR cursor) override;
    int getWindowText(HWND hwnd, LPSTR buffer, int size) override;
    void setWindowText(HWND hwnd, LPCSTR text) override;
    void beep() override {}

    // The cursor last set.
    HCURSOR shownCursor() const { return cursor_; }

    // The box's text on one line, as messageBox writes it.
    static std::string OneLine(LPCSTR text);

private:
    std::map<HWND, std::string> text_;
    HCURSOR cursor_ = ARROW_CURSOR;
};
