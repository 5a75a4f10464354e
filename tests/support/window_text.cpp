#include "support/window_text.h"

std::string WindowText(HWND hwnd)
{
    // Room for more than any field holds, so nothing is cut.
    std::string text(1 << 16, '\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
