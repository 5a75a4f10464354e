// The system's error texts, which come in the locale's encoding, as Windows-1252.
#include "platform/core/syserror.h"

#include <cstring>
#include <cwchar>

#include "platform/core/cp1252.h"

std::string SystemErrorText(int err)
{
    char buffer[256];
    // The GNU strerror_r: the text may be a static string rather than buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    std::string out;
    std::mbstate_t state{};
    for (size_t at = 0, left = std::strlen(text); left > 0;) {
        wchar_t c;
        const size_t n = std::mbrtowc(&c, text + at, left, &state);
        if (n == 0) break;
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // Not a character here: one byte is given up, and the decoder starts afresh.
            out += '?';
            state = std::mbstate_t{};
            ++at, --left;
            continue;
        }
        const int byte = Cp1252FromChar(static_cast<char32_t>(c));
        out += byte < 0 ? '?' : static_cast<char>(byte);
        at += n, left -= n;
    }
    return out;
}
