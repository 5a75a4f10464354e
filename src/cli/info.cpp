// info: each file's kind, text and sound facts, as text for people or as one JSON
// object a line for programs.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/inspect.h"
#include "cli/report.h"
#include "cli/text.h"
#include "platform/core/cp1252.h"
#include "platform/core/localetext.h"

namespace {

using Json = nlohmann::ordered_json;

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

template <class T>
Json OrNull(const std::optional<T>& v)
{
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

std::string FactsAsJson(const std::string& path, const FileFacts& f)
{
    // One object for every line: its keys are made once, in their order.
    static Json j = [] {
        Json keys;
        for (const char* key : {"path", "kind", "title", "quote", "sound_bytes", "sample_rate", "accepted",
                                "channels", "encoding", "duration", "error"})
            keys[key] = nullptr;  // the path is filled in below: a file name need not be UTF-8
        return keys;
    }();
    const char* kind = KindName(f.kind);
    j["kind"] = kind ? Json(kind) : Json(nullptr);
    j["title"] = f.title ? Json(Utf8FromCp1252(*f.title)) : Json(nullptr);
    j["quote"] = f.quote ? Json(ToLf(Utf8FromCp1252(*f.quote))) : Json(nullptr);
    j["sound_bytes"] = OrNull(f.soundBytes);
    j["sample_rate"] = OrNull(f.sampleRate);
    j["accepted"] = f.accepted;
    j["channels"] = OrNull(f.channels);
    j["encoding"] = OrNull(f.encoding);
    j["duration"] = OrNull(f.duration);
    j["error"] = f.error ? Json(Utf8FromLocale(*f.error)) : Json(nullptr);
    const std::string rest = j.dump();
    static const std::string placeholder = "{\"path\":null";
    return "{\"path\":" + JsonStringOfBytes(path) + rest.substr(placeholder.size());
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
    size_t failed = 0;
    InputList inputs;
    inputs.gather(options.inputs, IsPuzzleOrWavName, failed);
    const bool batch = inputs.size() + failed != 1 || inputs.expanded();
    size_t shown = 0;
    size_t read = 0;  // files looked at
    size_t ok = 0;
    Progress progress(inputs.size(), "read");
    InputList::Reader reader(inputs);
    for (Input input; reader.next(input);) {
        const std::string& path = input.path;
        const FileFacts facts = InspectFile(path);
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
            written = WriteOutput(FactsAsJson(path, facts) + "\n");
        } else if (!facts.error) {
            progress.clear();
            written = WriteOutput((shown++ > 0 ? "\n" : "") + TextBlock(path, facts));
        }
        // Output that goes nowhere ends the run: CloseOutput tells why.
        if (!written) return 1;
        progress.update(read, failed);
    }
    progress.clear();
    if (batch) ReportSummary(std::to_string(ok) + " read, " + std::to_string(failed) + " failed");
    return failed == 0 ? 0 : 1;
}
