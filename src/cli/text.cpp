// The locale's text, UTF-8 and Windows-1252 at the companion's boundary, through the
// layer's code page.
#include "cli/text.h"

#include <langinfo.h>

#include <cstdio>
#include <cwchar>
#include <nlohmann/json.hpp>

#include "platform/core/cp1252.h"
#include "platform/core/localetext.h"

namespace {

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

size_t DecodeUtf8(std::string_view text, size_t at, char32_t& codePoint)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    size_t length;
    char32_t c;
    if (b < 0x80) {
        codePoint = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    codePoint = c;
    return length;
}

std::string Cp1252ToUtf8(std::string_view bytes) { return Utf8FromCp1252(bytes); }

bool Cp1252FromLocaleText(std::string_view text, std::string& out, std::string& problem)
{
    out.clear();
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        wchar_t c;
        const size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            char where[128];
            std::snprintf(where, sizeof where, "is not %s text (byte 0x%02X at offset %zu)",
                          nl_langinfo(CODESET), static_cast<unsigned char>(text[at]), at);
            problem = where;
            return false;
        }
        const size_t length = n == 0 ? 1 : n;
        const int b = Cp1252FromChar(static_cast<char32_t>(c));
        if (b < 0) {
            char what[96];
            std::snprintf(what, sizeof what, "holds '%.*s' (U+%04X), which has no Windows-1252 form",
                          static_cast<int>(length), text.data() + at, static_cast<unsigned>(c));
            problem = what;
            return false;
        }
        out += static_cast<char>(b);
        at += length;
    }
    return true;
}

std::string Utf8FromLocale(std::string_view text)
{
    std::string out;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        wchar_t c;
        const size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            out += "\xEF\xBF\xBD";
            state = std::mbstate_t{};
            ++at;
            continue;
        }
        AppendUtf8(out, static_cast<char32_t>(c));
        at += n == 0 ? 1 : n;
    }
    return out;
}

std::string UppercaseCp1252(std::string_view bytes)
{
    std::string out(bytes);
    for (char& b : out) b = static_cast<char>(UpperCp1252(static_cast<unsigned char>(b)));
    return out;
}

std::string ToCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ToLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::string TitleForFileName(std::string_view title)
{
    std::string safe(title);
    for (char& b : safe) {
        const char32_t c = CharFromCp1252(static_cast<unsigned char>(b));
        if (c == '/' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) b = '_';
    }
    return LocaleFromCp1252(safe);
}

std::string JsonStringOfBytes(std::string_view bytes)
{
    std::string out = "\"";
    size_t run = 0;  // start of the current run of valid UTF-8
    const auto flush = [&](size_t end) {
        if (end > run) {
            const std::string quoted = nlohmann::json(std::string(bytes.substr(run, end - run))).dump();
            out.append(quoted, 1, quoted.size() - 2);
        }
    };
    for (size_t at = 0; at < bytes.size();) {
        char32_t c;
        const size_t length = DecodeUtf8(bytes, at, c);
        if (length > 0) {
            at += length;
            continue;
        }
        flush(at);
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned char>(bytes[at]));
        out += escape;
        run = ++at;
    }
    flush(bytes.size());
    return out + "\"";
}
