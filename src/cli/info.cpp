// info: each file's kind, text and sound facts, as text for people or as one JSON
// object a line for programs.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <cerrno>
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

// A UTF-8 text as a JSON string, escaped as nlohmann::json's dump escapes it;
// the runs that need no escape are appended whole.
void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

bool IsAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A stored text as a JSON string: most are ASCII, which is the same in
// Windows-1252 and in UTF-8 and has no line ends to change.
void AppendStoredText(std::string& out, const std::string& text, bool lines)
{
    if (IsAscii(text) && (!lines || text.find('\r') == std::string::npos))
        AppendJsonString(out, text);
    else if (lines)
        AppendJsonString(out, ToLf(Utf8FromCp1252(text)));
    else
        AppendJsonString(out, Utf8FromCp1252(text));
}

template <class T>
void AppendNumber(std::string& out, const std::optional<T>& v)
{
    if (!v) {
        out += "null";
        return;
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *v).ptr;
    out.append(digits, end);
}

}  // namespace

// Written out key by key: a JSON library's object and dump for each of a
// hundred thousand files cost as much as reading them.
void AppendFactsAsJson(std::string& out, const std::string& path, const FileFacts& f)
{
    out += "{\"path\":"sv;
    // A plain ASCII name, as most are, needs no look for bytes that are not UTF-8.
    if (IsAscii(path))
        AppendJsonString(out, path);
    else
        out += JsonStringOfBytes(path);
    out += ",\"kind\":"sv;
    const char* kind = KindName(f.kind);
    if (kind != nullptr)
        AppendJsonString(out, kind);
    else
        out += "null"sv;
    out += ",\"title\":"sv;
    if (f.title)
        AppendStoredText(out, *f.title, false);
    else
        out += "null"sv;
    out += ",\"quote\":"sv;
    if (f.quote)
        AppendStoredText(out, *f.quote, true);
    else
        out += "null"sv;
    out += ",\"sound_bytes\":"sv;
    AppendNumber(out, f.soundBytes);
    out += ",\"sample_rate\":"sv;
    AppendNumber(out, f.sampleRate);
    out += f.accepted ? ",\"accepted\":true"sv : ",\"accepted\":false"sv;
    out += ",\"channels\":"sv;
    AppendNumber(out, f.channels);
    out += ",\"encoding\":"sv;
    if (f.encoding)
        AppendJsonString(out, *f.encoding);
    else
        out += "null"sv;
    // The library's own shortest form of a double, the routine its dump calls,
    // without the dump's object and locale look-up around it.
    out += ",\"duration\":"sv;
    if (f.duration && std::isfinite(*f.duration)) {
        char digits[64];
        out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, *f.duration));
    } else {
        out += "null"sv;
    }
    out += ",\"error\":"sv;
    if (f.error)
        AppendJsonString(out, IsAscii(*f.error) ? *f.error : Utf8FromLocale(*f.error));
    else
        out += "null"sv;
    out += '}';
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
    std::string line;  // one JSON line, its room kept from file to file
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
            line.clear();
            AppendFactsAsJson(line, path, facts);
            line += '\n';
            written = WriteOutput(line);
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
