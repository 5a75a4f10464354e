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

// Text in an encoding, read a character at a time by next (its length at at, 0
// for bytes that are none), as Windows-1252; the reason in problem if it cannot be.
template <typename Next>
bool Cp1252From(std::string_view text, const char* encoding, Next next, std::string& out,
                std::string& problem)
{
    // On failure out keeps the part converted so far, so callers must go by the result. Offsets in
    // the message count bytes from 0.
    out.clear();
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        const size_t length = next(at, c);
        if (length == 0) {
            char where[128];
            std::snprintf(where, sizeof where, "is not %s text (byte 0x%02X at offset %zu)", encoding,
                          static_cast<unsigned char>(text[at]), at);
            problem = where;
            return false;
        }
        const int b = Cp1252FromChar(c);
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

}  // namespace

bool Cp1252FromLocaleText(std::string_view text, std::string& out, std::string& problem)
{
    // The shift state lives across the calls, since in some encodings a character's meaning
    // depends on the bytes before it.
    std::mbstate_t state{};
    return Cp1252From(
        text, nl_langinfo(CODESET),
        [&](size_t at, char32_t& c) { return NextLocaleChar(text, at, state, c); }, out, problem);
}

bool Cp1252FromUtf8Text(std::string_view text, std::string& out, std::string& problem)
{
    return Cp1252From(
        text, "UTF-8", [&](size_t at, char32_t& c) { return DecodeUtf8(text, at, c); }, out, problem);
}

std::string Utf8FromLocale(std::string_view text)
{
    std::string out;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        const size_t n = NextLocaleChar(text, at, state, c);
        AppendUtf8(out, n == 0 ? U'\uFFFD' : c);
        // A bad byte is skipped alone, so reading resumes at the next one and two bad bytes give
        // two U+FFFD.
        at += n == 0 ? 1 : n;
    }
    return out;
}

std::string UppercaseCp1252(std::string_view bytes)
{
    std::string out(bytes);
    // Goes through unsigned char because a plain char may be signed, which would make bytes from
    // 0x80 up negative.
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
            // Steps over the LF of a pair, so "a\r\nb\n" becomes "a\r\nb\r\n" and not three
            // breaks.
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
        // Drops a CR only when an LF follows; a lone CR is kept, so this does not undo ToCrLf for
        // text that had one.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

namespace {

// Takes a decoded character, not a byte: 0x80 to 0x9F also occur inside UTF-8 letters, and in
// Windows-1252 many of them are printable, such as 0x80, the euro sign.
bool UnfitInName(char32_t c) { return c == '/' || c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A file decides this part of the name: it must not name the folder itself, the
// one above it, nothing, or a file that ls does not show.
void KeepInFolder(std::string& part)
{
    if (part.empty() || part == "." || part == "..")
        part = "_";
    else if (part[0] == '.')
        part[0] = '_';
}

}  // namespace

std::string TitleForFileName(std::string_view title)
{
    std::string safe(title);
    for (char& b : safe)
        if (UnfitInName(CharFromCp1252(static_cast<unsigned char>(b)))) b = '_';
    // Runs after the replacement, on the name as it will be: "./x" is "._x" by now and becomes
    // "__x".
    KeepInFolder(safe);
    return LocaleFromCp1252(safe);
}

std::string TagForFileName(std::string_view tag)
{
    std::string safe;
    for (size_t at = 0; at < tag.size();) {
        char32_t c = 0;
        const size_t n = DecodeUtf8(tag, at, c);
        if (n == 0 || UnfitInName(c)) {
            safe += '_';
            at += n == 0 ? 1 : n;
        } else {
            // Copies all bytes of a character together, so a multi-byte letter stays whole; a byte
            // that is no UTF-8 costs one '_' by itself.
            safe.append(tag.substr(at, n));
            at += n;
        }
    }
    KeepInFolder(safe);
    return safe;
}

namespace {

void AppendEscape(std::string& out, unsigned char b)
{
    // Indexed by b - 7, so a line feed, 10, finds named[3], 'n'.
    static const char named[] = "abtnvfr";  // \a is 7 ... \r is 13
    if (b >= 7 && b <= 13) {
        out += '\\';
        out += named[b - 7];
        return;
    }
    char octal[8];
    // Padded to three digits so that a digit following in the text cannot be read as part of the
    // escape: 27 gives \033.
    std::snprintf(octal, sizeof octal, "\\%03o", b);
    out += octal;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string EscapeControls(std::string_view text, bool keepLineFeeds)
{
    std::string out;
    out.reserve(text.size());
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        const size_t n = NextLocaleChar(text, at, state, c);
        if (n == 0) {
            // Not a character: a lone C1 byte could still be taken as one.
            const unsigned char b = static_cast<unsigned char>(text[at]);
            if (b >= 0x80 && b <= 0x9F)
                AppendEscape(out, b);
            else
                out += text[at];
            ++at;
            continue;
        }
        // Doubled so that a backslash in the text cannot be mistaken for the start of an escape
        // written here.
        if (c == '\\') {
            out += "\\\\";
        } else if (IsControl(c) && !(keepLineFeeds && c == '\n')) {
            // Escapes every byte of the character: U+0085 in UTF-8 is C2 85 and comes out as
            // \302\205.
            for (size_t k = 0; k < n; ++k) AppendEscape(out, static_cast<unsigned char>(text[at + k]));
        } else {
            out.append(text, at, n);
        }
        at += n;
    }
    return out;
}

std::string JsonStringOfBytes(std::string_view bytes)
{
    std::string out = "\"";
    size_t run = 0;  // start of the current run of valid UTF-8
    const auto flush = [&](size_t end) {
        if (end > run) {
            // The JSON library escapes quotes, backslashes and control characters, but its dump()
            // throws on invalid UTF-8, so only checked runs go in. Its own surrounding quotes are
            // cut off.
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
        // The next run starts just after the bad byte, which keeps that byte out of the text given
        // to flush.
        run = ++at;
    }
    flush(bytes.size());
    return out + "\"";
}
