// The display-less backend.
#include "platform/core/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/localetext.h"

// Stands in for a display by holding window text and the cursor in the object and printing message
// boxes, whose text OneLine flattens before LocaleFromCp1252 converts it.
std::string HeadlessBackend::OneLine(LPCSTR text)
{
    std::string line;
    bool pendingSpace = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n' || *p == '\r') {
            // Noted here but written only before the next character, so breaks at either end leave
            // no space: "\na\r\n\nb\n" gives "a b".
            pendingSpace = !line.empty();
            continue;
        }
        if (pendingSpace) line += ' ';
        pendingSpace = false;
        line += *p;
    }
    return line;
}

int HeadlessBackend::messageBox(HWND, LPCSTR text, LPCSTR, UINT)
{
    // The box's text is Windows-1252; the terminal reads the locale's encoding.
    std::fprintf(stderr, "brindlox: %s\n", LocaleFromCp1252(OneLine(text)).c_str());
    std::fflush(stderr);
    return IDOK;
}

HCURSOR HeadlessBackend::setCursor(HCURSOR cursor)
{
    const HCURSOR previous = cursor_;
    cursor_ = cursor;
    return previous;
}

int HeadlessBackend::getWindowText(HWND hwnd, LPSTR buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    const auto it = text_.find(hwnd);
    // One byte is kept for the terminator: with size 4, "hello" is cut to "hel" and 3 is returned;
    // an unknown handle gives an empty string.
    const size_t n = it == text_.end() ? 0 : std::min(it->second.size(), static_cast<size_t>(size - 1));
    if (n > 0) std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void HeadlessBackend::setWindowText(HWND hwnd, LPCSTR text)
{
    if (hwnd) text_[hwnd] = text ? text : "";
}
