// Windows-1252 to and from the locale's multibyte encoding, through wide characters.
#include "platform/core/localetext.h"

#include <climits>
#include <cwchar>

#include "platform/core/cp1252.h"

std::string Cp1252FromLocale(std::string_view text)
{
    std::string out;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        wchar_t c;
        const size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // Not a character here: one byte is given up, and decoding starts afresh.
            out += '?';
            state = std::mbstate_t{};
            ++at;
            continue;
        }
        const int byte = Cp1252FromChar(static_cast<char32_t>(c));
        out += byte < 0 ? '?' : static_cast<char>(byte);
        at += n == 0 ? 1 : n;  // 0: a zero byte, one long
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
            state = std::mbstate_t{};
        } else {
            out.append(bytes, n);
        }
    }
    return out;
}
