// info: each file's kind, text and sound facts, as text for people or as one JSON
// object a line for programs.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/inspect.h"
#include "cli/report.h"
#include "cli/text.h"
#include "platform/core/cp1252.h"
#include "platform/core/localetext.h"

using namespace std::string_view_literals;

namespace {

struct InfoOptions {
    bool json = false;
    InputOptions inputs;
};
InfoOptions given;  // filled in by the parse

const char* KindName(FileType kind)
{
    switch (kind) {
    case FileType::Puzzle: return "puzzle";
    case FileType::Wav: return "wav";
    case FileType::Unknown: break;
    }
    return nullptr;
}

char* Put(char* p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A UTF-8 text as a JSON string, escaped as nlohmann::json's dump escapes it:
// at most 6 bytes for each of its bytes, and 2 for the quotes.
char* PutJsonString(char* p, std::string_view text)
{
    *p++ = '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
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
    p = Put(p, text.substr(run));
    *p++ = '"';
    return p;
}

bool IsAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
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
// integers (under 250 bytes) and the 64 bytes a double is written into.
constexpr size_t LINE_FIXED = 512;

}  // namespace

// Written straight into room, which the line cannot overrun: a JSON library's
// object and dump for each of a hundred thousand files cost as much as reading
// them.
std::string_view FactsAsJsonLine(const std::string& path, const FileFacts& f, std::vector<char>& room)
{
    std::string titleHeld, quoteHeld, errorHeld, pathHeld;
    const std::optional<std::string_view> title = Utf8Text(f.title, false, titleHeld);
    const std::optional<std::string_view> quote = Utf8Text(f.quote, true, quoteHeld);
    std::optional<std::string_view> error;
    if (f.error)
        error = IsAscii(*f.error) ? std::string_view(*f.error) : (errorHeld = Utf8FromLocale(*f.error));
    std::optional<std::string_view> encoding;
    if (f.encoding) encoding = *f.encoding;
    // A plain ASCII name, as most are, needs no look for bytes that are not UTF-8.
    const bool asciiPath = IsAscii(path);
    if (!asciiPath) pathHeld = JsonStringOfBytes(path);
    const auto length = [](const std::optional<std::string_view>& t) { return t ? t->size() : 0; };
    const size_t most = LINE_FIXED + pathHeld.size() +
                        6 * (path.size() + length(title) + length(quote) + length(encoding) + length(error));
    if (room.size() < most) room.resize(most);

    char* p = Put(room.data(), "{\"path\":"sv);
    p = asciiPath ? PutJsonString(p, path) : Put(p, pathHeld);
    const char* kind = KindName(f.kind);
    p = PutText(Put(p, ",\"kind\":"sv), kind ? std::optional<std::string_view>(kind) : std::nullopt);
    p = PutText(Put(p, ",\"title\":"sv), title);
    p = PutText(Put(p, ",\"quote\":"sv), quote);
    p = PutNumber(Put(p, ",\"sound_bytes\":"sv), f.soundBytes);
    p = PutNumber(Put(p, ",\"sample_rate\":"sv), f.sampleRate);
    p = Put(p, f.accepted ? ",\"accepted\":true"sv : ",\"accepted\":false"sv);
    p = PutNumber(Put(p, ",\"channels\":"sv), f.channels);
    p = PutText(Put(p, ",\"encoding\":"sv), encoding);
    // The library's own shortest form of a double, the routine its dump calls,
    // without the dump's object and locale look-up around it.
    p = Put(p, ",\"duration\":"sv);
    p = f.duration && std::isfinite(*f.duration) ? nlohmann::detail::to_chars(p, p + 64, *f.duration)
                                                 : Put(p, "null"sv);
    p = PutText(Put(p, ",\"error\":"sv), error);
    p = Put(p, "}\n"sv);
    return {room.data(), static_cast<size_t>(p - room.data())};
}

namespace {

// The text's lines, the later ones indented under the first.
std::string Indented(const std::string& text, size_t indent)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

std::string TextBlock(const std::string& path, const FileFacts& f)
{
    constexpr size_t WIDTH = 13;
    std::string out;
    const auto line = [&](const char* label, const std::string& value) {
        std::string l = std::string(label) + ":";
        l.resize(WIDTH, ' ');
        out += l + Indented(value, WIDTH) + "\n";
    };
    // What a file holds is shown, never obeyed, by a terminal.
    line("File", EscapeControls(path));
    line("Kind", f.kind == FileType::Puzzle ? "puzzle" : "WAV");
    if (f.title) line("Title", EscapeControls(LocaleFromCp1252(*f.title)));
    if (f.quote) line("Quote", EscapeControls(ToLf(LocaleFromCp1252(*f.quote)), true));
    line("Sound", std::to_string(*f.soundBytes) + " bytes");
    line("Sample rate", f.sampleRate ? std::to_string(*f.sampleRate) + " Hz" : "none found");
    line("Load WAV", f.accepted ? "accepts it" : "refuses it");
    if (f.channels) {
        line("Channels", std::to_string(*f.channels));
        line("Encoding", *f.encoding);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f s", *f.duration);
        line("Duration", seconds);
    } else {
        line("Format", "not readable by libsndfile");
    }
    return out;
}

}  // namespace

void AddInfoOptions(CLI::App& command)
{
    command.add_flag("--json", given.json, "one JSON object per line (JSON Lines)");
    AddQuietOption(command);
    AddInputOptions(command, given.inputs, "FILE", "puzzle or WAV files, or folders of them");
}

int RunInfo(const CLI::App& command, CliBackend&)
{
    if (!HasInputs(given.inputs)) return UsageError("FILE or --files-from is required", command);
    const InfoOptions& options = given;
    // Lines for a file or a pipe go out 64 KiB at a time rather than stdio's 4
    // KiB: a sixteenth of the writes for a large batch.
    static char outBuffer[1 << 16];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    size_t failed = 0;
    InputList inputs;
    // Arguments named like puzzles are opened before anything tells a folder from
    // a file: the first read says which.
    inputs.gather(options.inputs, IsPuzzleOrWavName, failed, true);
    const size_t gatherFailed = failed;
    size_t shown = 0;
    size_t read = 0;  // files looked at
    size_t ok = 0;
    size_t total = inputs.size();
    Progress progress(total, "read");
    std::vector<char> line;  // room for one JSON line, kept from file to file
    InputList::Reader reader(inputs);
    for (Input input; reader.next(input);) {
        const std::string& path = input.path;
        FileFacts facts;
        if (input.unresolved) {
            const int fd = OpenToInspect(path);
            bool folder = false;
            if (fd >= 0) facts = InspectOpen(fd, &folder);
            if (fd < 0 || folder) {
                struct stat st;
                const bool known = folder && fstat(fd, &st) == 0;
                const long found = reader.enterFolder(input, fd, known ? &st : nullptr, failed);
                if (found >= 0) {
                    // The folder's files in its place.
                    total += static_cast<size_t>(found);
                    --total;
                    progress.setTotal(total);
                    progress.update(read, failed);
                    continue;
                }
                if (fd < 0)
                    facts.error = std::strerror(errno);
                else
                    close(fd);
            }
        } else {
            facts = InspectFile(path);
        }
        ++read;
        if (facts.error) {
            ++failed;
            ReportError(path, *facts.error);
        } else {
            ++ok;
        }
        bool written = true;
        if (options.json) {
            progress.clear();
            written = WriteOutput(FactsAsJsonLine(path, facts, line));
        } else if (!facts.error) {
            progress.clear();
            written = WriteOutput((shown++ > 0 ? "\n" : "") + TextBlock(path, facts));
        }
        // Output that goes nowhere ends the run: CloseOutput tells why.
        if (!written) return 1;
        progress.update(read, failed);
    }
    progress.clear();
    const bool batch = inputs.size() + gatherFailed != 1 || inputs.expanded() || reader.entered();
    if (batch) ReportSummary(std::to_string(ok) + " read, " + std::to_string(failed) + " failed");
    return failed == 0 ? 0 : 1;
}
