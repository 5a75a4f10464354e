// Windows-1252 to and from the locale's multibyte encoding, through wide characters.
#include "platform/core/localetext.h"

#include <climits>
#include <cwchar>

#include "platform/core/cp1252.h"

// Converts text one character at a time with a wide character in between, each conversion carrying
// its own shift state from one character to the next. Cp1252FromLocale advances by the length
// NextLocaleChar returns, and LocaleFromCp1252 goes the other way a byte at a time.
size_t NextLocaleChar(std::string_view text, size_t at, std::mbstate_t& state, char32_t& c)
{
    wchar_t w;
    const size_t n = std::mbrtowc(&w, text.data() + at, text.size() - at, &state);
    // -1 is an invalid sequence, -2 one cut off by the end of the text; both can leave the state
    // unusable for the next call.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
        state = std::mbstate_t{};
        return 0;
    }
    c = static_cast<char32_t>(w);
    return n == 0 ? 1 : n;  // 0: a zero byte, one long
}

std::string Cp1252FromLocale(std::string_view text)
{
    std::string out;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        const size_t n = NextLocaleChar(text, at, state, c);
        // Not a character here: one byte is given up.
        const int byte = n == 0 ? -1 : Cp1252FromChar(c);
        // In a UTF-8 locale the two bytes C3 A9 become the single byte E9.
        out += byte < 0 ? '?' : static_cast<char>(byte);
        at += n == 0 ? 1 : n;
    }
    return out;
}

std::string LocaleFromCp1252(std::string_view text)
{
    std::string out;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (const char b : text) {
        const auto c = static_cast<wchar_t>(CharFromCp1252(static_cast<unsigned char>(b)));
        const size_t n = std::wcrtomb(bytes, c, &state);
        if (n == static_cast<size_t>(-1)) {
            out += '?';
            // A failed wcrtomb leaves the state unspecified, so the next character starts from a
            // fresh one.
            state = std::mbstate_t{};
        } else {
            out.append(bytes, n);
        }
    }
    return out;
}
