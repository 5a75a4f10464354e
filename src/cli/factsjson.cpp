// info --json's lines: each file's facts as one JSON object and its line feed,
// escaped as nlohmann::json's dump escapes them.
#include "cli/factsjson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/text.h"
#include "platform/core/cp1252.h"

using namespace std::string_view_literals;

namespace {

// The kind as its JSON value: none of the names needs escaping.
std::string_view KindValue(const FileFacts& f)
{
    if (f.recording) return "\"recording\""sv;
    switch (f.kind) {
    case FileType::Puzzle: return "\"puzzle\""sv;
    case FileType::Wav: return "\"wav\""sv;
    case FileType::Unknown: break;
    }
    return "null"sv;
}

char* Put(char* p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Whether any of the word's 8 bytes must be escaped: below 0x20, '"' or '\\'.
// Exact, not a guess: a byte of 0x80 or more never counts as below 0x20.
bool NeedsEscape(uint64_t w)
{
    constexpr uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
    const uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
    const uint64_t control = (w - ones * 0x20) & ~w;
    return ((control | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & high) != 0;
}

// A UTF-8 text as a JSON string, escaped as nlohmann::json's dump escapes it:
// at most 6 bytes for each of its bytes, and 2 for the quotes.  Eight bytes at a
// time are passed over while none of them needs escaping, as few do.
char* PutJsonString(char* p, std::string_view text)
{
    *p++ = '"';
    size_t run = 0;
    size_t i = 0;
    for (;;) {
        while (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (NeedsEscape(word)) break;
            i += 8;
        }
        const size_t end = std::min(i + 8, text.size());
        if (i == end) break;
        for (; i < end; ++i) {
            const char c = text[i];
            if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\') continue;
            p = Put(p, text.substr(run, i - run));
            run = i + 1;
            *p++ = '\\';
            switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\f': *p++ = 'f'; break;
            case '\n': *p++ = 'n'; break;
            case '\r': *p++ = 'r'; break;
            case '\t': *p++ = 't'; break;
            default:
                static const char hex[] = "0123456789abcdef";
                p = Put(p, "u00"sv);
                *p++ = hex[static_cast<unsigned char>(c) >> 4];
                *p++ = hex[c & 0xF];
            }
        }
    }
    p = Put(p, text.substr(run));
    *p++ = '"';
    return p;
}

bool IsAscii(std::string_view text)
{
    // Eight bytes at a time: a byte of 0x80 or more has its top bit set.
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        bits |= word;
    }
    for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
    return (bits & 0x8080808080808080u) == 0;
}

// A JSON value of a text that may be absent: null, or the text as a string.
char* PutText(char* p, const std::optional<std::string_view>& text)
{
    return text ? PutJsonString(p, *text) : Put(p, "null"sv);
}

template <class T>
char* PutNumber(char* p, const std::optional<T>& v)
{
    return v ? std::to_chars(p, p + 24, *v).ptr : Put(p, "null"sv);
}

// The library's own shortest form of a double, the routine its dump calls,
// without the dump's object and locale look-up around it.
char* PutDouble(char* p, const std::optional<double>& v)
{
    if (!v || !std::isfinite(*v)) return Put(p, "null"sv);
    char text[64];
    const char* end = nlohmann::detail::to_chars(text, text + sizeof text, *v);
    return Put(p, {text, static_cast<size_t>(end - text)});
}

// A stored text in UTF-8: most are ASCII, which is the same in Windows-1252 and
// in UTF-8 and has no line ends to change; others are converted into held.
std::optional<std::string_view> Utf8Text(const std::optional<std::string>& text, bool lines,
                                         std::string& held)
{
    if (!text) return std::nullopt;
    if (IsAscii(*text) && (!lines || text->find('\r') == std::string::npos)) return *text;
    held = lines ? ToLf(Utf8FromCp1252(*text)) : Utf8FromCp1252(*text);
    return held;
}

// What a line holds besides its texts, at most: its keys, punctuation, kind and
// integers (under 300 bytes) and the 64 bytes each of four doubles is written into.
constexpr size_t LINE_FIXED = 640;

}  // namespace

// Written straight into room, which the line cannot overrun: a JSON library's
// object and dump for each of a hundred thousand files cost as much as reading
// them.
size_t FactsAsJsonLine(const std::string& path, const FileFacts& f, std::vector<char>& room, size_t at,
                       const SoundLoudness* loudness)
{
    std::string titleHeld, quoteHeld, errorHeld, pathHeld;
    const std::optional<std::string_view> title = Utf8Text(f.title, false, titleHeld);
    const std::optional<std::string_view> quote = Utf8Text(f.quote, true, quoteHeld);
    std::optional<std::string_view> error;
    if (f.error)
        error = IsAscii(*f.error) ? std::string_view(*f.error) : (errorHeld = Utf8FromLocale(*f.error));
    std::optional<std::string_view> encoding, format;
    if (f.encoding) encoding = *f.encoding;
    if (f.format) format = *f.format;
    // A plain ASCII name, as most are, needs no look for bytes that are not UTF-8.
    const bool asciiPath = IsAscii(path);
    if (!asciiPath) pathHeld = JsonStringOfBytes(path);
    const auto length = [](const std::optional<std::string_view>& t) { return t ? t->size() : 0; };
    const size_t most =
        LINE_FIXED + pathHeld.size() +
        6 * (path.size() + length(title) + length(quote) + length(encoding) + length(format) + length(error));
    // Grown by half again at least, so that a run of lines is not grown for each.
    if (room.size() < at + most) room.resize(std::max(at + most, room.size() + room.size() / 2));

    char* p = Put(room.data() + at, "{\"path\":"sv);
    p = asciiPath ? PutJsonString(p, path) : Put(p, pathHeld);
    p = Put(Put(p, ",\"kind\":"sv), KindValue(f));
    // A recording's one key more than a WAV file's.
    if (f.recording) p = PutText(Put(p, ",\"format\":"sv), format);
    p = PutText(Put(p, ",\"title\":"sv), title);
    p = PutText(Put(p, ",\"quote\":"sv), quote);
    p = PutNumber(Put(p, ",\"sound_bytes\":"sv), f.soundBytes);
    p = PutNumber(Put(p, ",\"sample_rate\":"sv), f.sampleRate);
    p = Put(p, f.accepted ? ",\"accepted\":true"sv : ",\"accepted\":false"sv);
    p = PutNumber(Put(p, ",\"channels\":"sv), f.channels);
    p = PutText(Put(p, ",\"encoding\":"sv), encoding);
    p = PutDouble(Put(p, ",\"duration\":"sv), f.duration);
    if (loudness != nullptr) {
        p = PutDouble(Put(p, ",\"loudness\":"sv), loudness->loudness);
        p = PutDouble(Put(p, ",\"loudness_range\":"sv), loudness->range);
        p = PutDouble(Put(p, ",\"true_peak\":"sv), loudness->truePeak);
    }
    p = PutText(Put(p, ",\"error\":"sv), error);
    p = Put(p, "}\n"sv);
    return static_cast<size_t>(p - room.data());
}
