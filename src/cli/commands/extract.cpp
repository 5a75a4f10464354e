// extract: each puzzle's sound written out by the window's own Load Puzzle and
// Save WAV, optionally its text beside it.  The batch is the runner's: the
// output names are planned first, in order, so that a name two inputs would
// write is an error for the second whatever order the workers finish in; the
// plan keeps 8 bytes an input, the input list 8 more.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/names.h"
#include "cli/outputs.h"
#include "cli/report.h"
#include "cli/runner.h"
#include "cli/text.h"
#include "conversion/conversion.h"
#include "platform/core/cp1252.h"
#include "platform/core/localetext.h"
#include "platform/fileio.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

struct ExtractOptions {
    std::string dir = ".";
    std::string name = "{stem}.wav";
    bool text = false;
    bool force = false;
    bool quiet = false;
    int jobs = 0;  // 0: one per processor
    InputOptions inputs;
};
ExtractOptions given;  // filled in by the parse

struct Job {
    std::string input;
    std::string wav;
    std::string txt;  // empty without --text
};

// Outputs in the current folder are named as they are, without "./".
std::string InDir(const std::string& dir, const std::string& name)
{
    return dir == "." ? name : JoinPath(dir, name);
}

// The title of a puzzle, made safe for a file name; or the reason there is none.
std::optional<std::string> TitleForName(const std::string& path, std::string& failure)
{
    const int fd = OpenForReading(path.c_str());
    if (fd < 0) {
        failure = std::strerror(errno);
        return std::nullopt;
    }
    PuzzleHead head;
    const LPCSTR error = ReadPuzzleHead(fd, &head);
    close(fd);
    if (error != nullptr) {
        failure = LocaleFromCp1252(error);
        return std::nullopt;
    }
    return TitleForFileName(szTitle);
}

// The outputs of input number i (0-based) of a batch of count; false, with the
// reason, when they cannot be named.
bool NameOutputs(const ExtractOptions& options, const Input& input, size_t i, size_t count, Job& job,
                 std::string& failure)
{
    NameFields fields;
    fields.stem = StemOf(input.path);
    fields.dir = input.dir;
    fields.number = i + 1;
    fields.width = NumberWidth(count);
    if (NameNeedsTitle(options.name)) {
        const std::optional<std::string> title = TitleForName(input.path, failure);
        if (!title) return false;
        fields.title = *title;
    }
    const std::string base = InDir(options.dir, ExpandName(options.name, fields));
    const std::string ext = TemplateExtension(options.name);
    job.input = input.path;
    job.wav = base + (ext.empty() ? ".wav" : ext);
    job.txt = options.text ? base + ".txt" : std::string();
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string WindowText(HWND hwnd, size_t size)
{
    std::string text(size, '\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(size))));
    return text;
}

Outcome Extract(const Job& job, bool force, CliBackend& cli)
{
    cli.takeMessages();
    if (!force) {
        for (const std::string* out : {&job.wav, &job.txt})
            if (!out->empty() && Exists(*out)) return Failure(*out, kAlreadyExists);
    }
    if (!SetFileName(job.input)) return Failure(job.input, std::strerror(errno));
    if (!HoldMemory(SoundBlockFor(job.input))) return Failure(job.input, szNoMemoryText);

    LoadPuzzleFile();
    std::vector<std::string> messages = cli.takeMessages();
    if (!messages.empty()) {
        // The loader says a file it cannot open is no puzzle; the system says why.
        const std::string unreadable = WhyUnreadable(job.input);
        return Failure(job.input, unreadable.empty() ? JoinedMessages(messages) : unreadable);
    }
    if (dwSoundSize == 0) return Failure(job.input, "holds no sound");

    Outcome outcome;
    std::string folder;
    if (!MakeFoldersFor(job.wav, folder)) {
        outcome = Failure(folder, PathFailure(errno, folder));
    } else if (!SetFileName(job.wav)) {
        outcome = Failure(job.wav, std::strerror(errno));
    } else {
        bSaveReplaces = force;
        SaveWavFile();
        messages = cli.takeMessages();
        if (!messages.empty())
            outcome =
                Failure(job.wav, nSaveError == EEXIST && !force ? kAlreadyExists : JoinedMessages(messages));
    }
    DeleteSoundBuffer();
    if (!outcome.ok || job.txt.empty()) return outcome;

    const std::string title = WindowText(hTitleEdit, sizeof szTitle);
    const std::string quote = WindowText(hQuoteEdit, sizeof szQuote);
    const std::string text = Utf8FromCp1252(title) + "\n\n" + ToLf(Utf8FromCp1252(quote)) + "\n";
    const SaveTarget target = force ? SaveTarget::MayReplace : SaveTarget::MustBeNew;
    const int err = WriteSafely(job.txt.c_str(), static_cast<int64_t>(text.size()), target, [&text](int fd) {
        return WriteAll(fd, text.data(), static_cast<long>(text.size())) >= 0;
    });
    if (err != 0) return Failure(job.txt, SaveFailure(err, force));
    return outcome;
}

}  // namespace

void AddExtractOptions(CLI::App& command)
{
    AddOutputNameOptions(command, given.dir, given.name);
    command.add_flag("--text", given.text,
                     "also write the output's name with .txt: the title, an empty line, the quote");
    command.add_flag("--force", given.force, "replace outputs that exist");
    AddJobsOption(command, given.jobs);
    AddQuietOption(command, given.quiet);
    AddInputOptions(command, given.inputs, "PUZZLE", "puzzle files, or folders of them");
}

int RunExtract(const CLI::App& command, CliBackend& cli)
{
    if (!HasInputs(given.inputs)) return UsageError("PUZZLE or --files-from is required", command);
    if (const std::string problem = CheckNameTemplate(given.name); !problem.empty())
        return UsageError(problem, command);
    if (given.text && TemplateExtension(given.name) == ".txt")
        return UsageError("the name template gives .txt, the name --text writes: " + given.name, command);
    const ExtractOptions& options = given;
    size_t failed = 0;
    InputList inputs;
    inputs.gather(options.inputs, IsPuzzleName, failed);
    const size_t count = inputs.size();
    InputsInOrder cursor(inputs);
    return RunBatchCommand({
        .verb = "extracted",
        .dir = options.dir,
        .count = count,
        .failed = failed,
        .summary = count + failed != 1 || inputs.expanded(),
        .quiet = options.quiet,
        .jobs = options.jobs,
        .name =
            [&](size_t i, std::string& name) {
                Job job;
                std::string failure;
                if (!NameOutputs(options, cursor.at(i), i, count, job, failure)) return false;
                name = job.wav;
                return true;
            },
        .who = [&](size_t j) { return inputs.at(j).path; },
        .work =
            [&](size_t i) {
                const Input input = inputs.at(i);
                Job job;
                std::string failure;
                if (!NameOutputs(options, input, i, count, job, failure)) return Failure(input.path, failure);
                return Extract(job, options.force, cli);
            },
        .line = [&](size_t i,
                    const Outcome& o) { return o.path.empty() ? Failure(inputs.at(i).path, o.message) : o; },
    });
}
