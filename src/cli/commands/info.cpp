// info: each file's kind, text and sound facts, as text for people or as one JSON
// object a line for programs.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/factsjson.h"
#include "cli/inputs.h"
#include "cli/inspectahead.h"
#include "cli/report.h"
#include "cli/text.h"
#include "platform/core/cp1252.h"
#include "platform/core/localetext.h"

namespace {

struct InfoOptions {
    bool json = false;
    bool loudness = false;
    bool quiet = false;
    InputOptions inputs;
};
InfoOptions given;  // filled in by the parse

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

// A figure of --loudness, or what stands in its place.
std::string Figure(const std::optional<double>& v, const char* unit)
{
    if (!v) return "none (silent, or shorter than 0.4 s)";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", *v, unit);
    return text;
}

std::string LoudnessLines(const SoundLoudness& l)
{
    std::string out = "Loudness:    " + Figure(l.loudness, "LUFS");
    if (l.range) out += ", range " + Figure(l.range, "LU");
    return out + "\nTrue peak:   " + Figure(l.truePeak, "dBTP") + "\n";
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
    char seconds[32];
    if (f.recording) {
        line("Kind", "recording");
        line("Format", EscapeControls(*f.format));
        line("Sample rate", std::to_string(*f.sampleRate) + " Hz");
        line("Channels", std::to_string(*f.channels));
        if (f.duration) std::snprintf(seconds, sizeof seconds, "%.3f s", *f.duration);
        line("Duration", f.duration ? seconds : "not given");
        line("Load WAV", "refuses it");
        line("Convert", "writes it at " + std::to_string(AutoRate(*f.sampleRate)) + " Hz");
        return out;
    }
    line("Kind", f.kind == FileType::Puzzle ? "puzzle" : "WAV");
    if (f.title) line("Title", EscapeControls(LocaleFromCp1252(*f.title)));
    if (f.quote) line("Quote", EscapeControls(ToLf(LocaleFromCp1252(*f.quote)), true));
    line("Sound", std::to_string(*f.soundBytes) + " bytes");
    line("Sample rate", f.sampleRate ? std::to_string(*f.sampleRate) + " Hz" : "none found");
    line("Load WAV", f.accepted ? "accepts it" : "refuses it");
    if (f.channels) {
        line("Channels", std::to_string(*f.channels));
        line("Encoding", *f.encoding);
        std::snprintf(seconds, sizeof seconds, "%.3f s", *f.duration);
        line("Duration", seconds);
        // A WAV file Load WAV refuses for its rate is what convert is for: say what it would make.
        if (f.kind == FileType::Wav && !f.accepted && f.sampleRate && *f.sampleRate > 0)
            line("Convert", "writes it at " + std::to_string(AutoRate(*f.sampleRate)) + " Hz");
    } else {
        line("Format", "not readable by libsndfile");
    }
    return out;
}

}  // namespace

void AddInfoOptions(CLI::App& command)
{
    command.add_flag("--json", given.json, "one JSON object per line (JSON Lines)");
    command.add_flag("--loudness", given.loudness,
                     "measure each sound's loudness, loudness range and true peak (reads it whole)");
    AddQuietOption(command, given.quiet);
    AddInputOptions(command, given.inputs, "FILE",
                    "puzzles, WAV files or other recordings, or folders of them");
}

int RunInfo(const CLI::App& command, CliBackend&)
{
    if (!HasInputs(given.inputs)) return UsageError("FILE or --files-from is required", command);
    const InfoOptions& options = given;
    // Lines for a file or a pipe go out 64 KiB at a time rather than stdio's 4
    // KiB: a sixteenth of the writes for a large batch.
    static char outBuffer[1 << 16];
    const bool batched = !isatty(STDOUT_FILENO);
    if (batched) std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    // JSON lines are gathered as many as that buffer holds, and written together.
    const size_t linesAt = batched ? sizeof outBuffer : 0;
    size_t failed = 0;
    InputList inputs;
    // Arguments named like what info reports are opened before anything tells a
    // folder from a file: the first read says which.
    inputs.gather(options.inputs, IsInfoName, failed, true);
    const size_t gatherFailed = failed;
    size_t shown = 0;
    size_t read = 0;  // files looked at
    size_t ok = 0;
    size_t total = inputs.size();
    Progress progress(total, "read", options.quiet);
    std::vector<char> lines;  // JSON lines not yet written, and room kept from file to file
    size_t pending = 0;
    InputList::Reader reader(inputs);
    // A file found in a folder is opened by name against it.
    InspectAhead ahead(reader);
    Input* inputAt = nullptr;
    FileFacts* factsAt = nullptr;
    while (ahead.next(inputAt, factsAt)) {
        Input& input = *inputAt;
        FileFacts& facts = *factsAt;
        const std::string& path = input.path;
        if (input.unresolved) {
            const int fd = OpenToInspect(path);
            bool folder = false;
            if (fd >= 0) facts = InspectOpen(fd, &folder, path.c_str());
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
        }
        ++read;
        SoundLoudness loudness;
        if (options.loudness && !facts.error) {
            std::string problem;
            if (!MeasureLoudness(path, loudness, problem))
                facts.error = "its loudness cannot be measured: " + problem;
        }
        if (facts.error) {
            ++failed;
            ReportError(path, *facts.error);
        } else {
            ++ok;
        }
        bool written = true;
        if (options.json) {
            progress.clear();
            pending = FactsAsJsonLine(path, facts, lines, pending, options.loudness ? &loudness : nullptr);
            if (pending > linesAt) {
                written = WriteOutput({lines.data(), pending});
                pending = 0;
            }
        } else if (!facts.error) {
            progress.clear();
            written = WriteOutput((shown++ > 0 ? "\n" : "") + TextBlock(path, facts) +
                                  (options.loudness ? LoudnessLines(loudness) : ""));
        }
        // Output that goes nowhere ends the run: CloseOutput tells why.
        if (!written) return 1;
        progress.update(read, failed);
    }
    progress.clear();
    if (pending > 0 && !WriteOutput({lines.data(), pending})) return 1;
    const bool batch = inputs.size() + gatherFailed != 1 || inputs.expanded() || reader.entered();
    if (batch)
        ReportSummary(std::to_string(ok) + " read, " + std::to_string(failed) + " failed", options.quiet);
    return failed == 0 ? 0 : 1;
}
