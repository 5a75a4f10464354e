// extract: each puzzle's sound written out by the window's own Load Puzzle and
// Save WAV, optionally its text beside it.  The output names are planned first,
// in order, so that a name two inputs would write is an error for the second
// whatever order the workers finish in.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/inspect.h"
#include "cli/names.h"
#include "cli/report.h"
#include "cli/text.h"
#include "platform/core/cp1252.h"
#include "platform/core/localetext.h"
#include "platform/fileio.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

// Writes the sound of each puzzle to a WAV file, and with --text its title and quote to a text
// file. RunExtract checks the options, collects the inputs, plans a Job for each and hands the
// jobs to RunBatch, which calls Extract for those without a planned failure. Extract works through
// the program's shared state: SetFileName chooses the file, LoadPuzzleFile and SaveWavFile act on
// it, and their failures are found by taking the messages they leave. The order of these calls
// therefore matters. Expand, InDir and CheckNameTemplate serve convert too.
struct ExtractOptions {
    std::string dir = ".";
    std::string name = "{stem}.wav";
    bool text = false;
    bool force = false;
    int jobs = 0;  // 0: one per processor
    InputOptions inputs;
    std::vector<std::string> args;
};
// Bound by reference in AddExtractOptions, so it must outlive the parse.
ExtractOptions given;  // filled in by the parse

// An input with its output names. A job whose title could not be read has only input and plan set;
// its names stay empty.
struct Job {
    std::string input;
    std::string wav;
    std::string txt;              // empty without --text
    std::optional<Outcome> plan;  // a failure found while planning
};

// Arrays, not pointers, because sizeof gives their lengths: 7 for "{stem}" with its ending zero,
// so sizeof less 1 is the 6 characters to compare.
const char kTitleKey[] = "{title}";
const char kStemKey[] = "{stem}";

}  // namespace

// Goes through the template once and never looks again at what it put in, so a stem that itself
// holds "{title}" is kept as it is. With the stem "a", "{stem}-x.wav" gives "a-x.wav". A null
// title fills in nothing.
std::string Expand(const std::string& name, const std::string& stem, const std::string* title)
{
    std::string out;
    for (size_t at = 0; at < name.size();) {
        if (name.compare(at, sizeof kStemKey - 1, kStemKey) == 0) {
            out += stem;
            at += sizeof kStemKey - 1;
        } else if (name.compare(at, sizeof kTitleKey - 1, kTitleKey) == 0) {
            out += title ? *title : std::string();
            at += sizeof kTitleKey - 1;
        } else {
            out += name[at++];
        }
    }
    return out;
}

// Outputs in the current folder are named as they are, without "./".
std::string InDir(const std::string& dir, const std::string& name)
{
    return dir == "." ? name : JoinPath(dir, name);
}

namespace {

// The title of a puzzle, made safe for a file name; or the reason there is none.
std::optional<std::string> TitleForName(const std::string& path, std::string& failure)
{
    // Unlike convert, which falls back to the stem, a title that cannot be read is a failure of
    // the input.
    const int fd = OpenForReading(path.c_str());
    if (fd < 0) {
        failure = std::strerror(errno);
        return std::nullopt;
    }
    PuzzleHead head;
    const LPCSTR error = ReadPuzzleHead(fd, &head);
    // Closed before the error is looked at, so that both ways out release the descriptor.
    close(fd);
    if (error != nullptr) {
        failure = LocaleFromCp1252(error);
        return std::nullopt;
    }
    return TitleForFileName(szTitle);
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// size includes room for the ending zero. GetWindowText returns the number of characters copied
// without it, and the text is cut to that.
std::string WindowText(HWND hwnd, size_t size)
{
    std::string text(size, '\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(size))));
    return text;
}

Outcome Extract(const Job& job, bool force, CliBackend& cli)
{
    // Throws away messages left from before, which would otherwise be taken for a failure of this
    // puzzle.
    cli.takeMessages();
    if (!force) {
        // Both outputs are checked before anything is loaded, so an existing text file also keeps
        // the WAV file from being written. An empty txt means that none was asked for.
        for (const std::string* out : {&job.wav, &job.txt})
            if (!out->empty() && Exists(*out)) return Failure(*out, "already exists (--force replaces it)");
    }
    if (!SetFileName(job.input)) return Failure(job.input, std::strerror(errno));

    // The call's result is its messages: none means that the puzzle was loaded.
    LoadPuzzleFile();
    std::vector<std::string> messages = cli.takeMessages();
    if (!messages.empty()) {
        // The loader says a file it cannot open is no puzzle; the system says why.
        const std::string unreadable = WhyUnreadable(job.input);
        return Failure(job.input, unreadable.empty() ? JoinedMessages(messages) : unreadable);
    }
    // A puzzle without sound is a failure, and its text is not written either.
    if (dwSoundSize == 0) return Failure(job.input, "holds no sound");

    Outcome outcome;
    // Replaces the puzzle's name with the output's, so it must follow the load. A failure is kept
    // in outcome, not returned, so that the sound buffer is still freed below.
    if (!SetFileName(job.wav)) {
        outcome = Failure(job.wav, std::strerror(errno));
    } else {
        SaveWavFile();
        messages = cli.takeMessages();
        if (!messages.empty()) outcome = Failure(job.wav, JoinedMessages(messages));
    }
    // Freed on success and on failure alike, once the save no longer needs it.
    DeleteSoundBuffer();
    if (!outcome.ok || job.txt.empty()) return outcome;

    // The loaded title and quote are read back from the edit controls, which do not depend on the
    // sound buffer just freed.
    const std::string title = WindowText(hTitleEdit, sizeof szTitle);
    const std::string quote = WindowText(hQuoteEdit, sizeof szQuote);
    // The title "A" and a quote of lines "B" and "C" give "A\n\nB\nC\n", in UTF-8.
    const std::string text = Utf8FromCp1252(title) + "\n\n" + ToLf(Utf8FromCp1252(quote)) + "\n";
    const int err = WriteSafely(job.txt.c_str(), static_cast<int64_t>(text.size()), [&text](int fd) {
        return WriteAll(fd, text.data(), static_cast<long>(text.size())) >= 0;
    });
    // The WAV file has been written by now and stays, though the puzzle is reported as failed.
    if (err != 0) return Failure(job.txt, std::strerror(err));
    return outcome;
}

}  // namespace

// Returns an empty string for a usable template, otherwise the message to show. Expand checks
// nothing itself, so both commands call this first.
std::string CheckNameTemplate(const std::string& name)
{
    if (name.empty()) return "the name template is empty";
    for (size_t at = 0; at < name.size(); ++at) {
        if (name[at] != '{' && name[at] != '}') continue;
        if (name.compare(at, sizeof kStemKey - 1, kStemKey) == 0) {
            // Moves to the key's closing brace, and the loop's own step then passes it: in
            // "{stem}.wav" at goes from 0 to 5, then to 6. Stopping short would leave that brace
            // to be refused as a stray one.
            at += sizeof kStemKey - 2;
        } else if (name.compare(at, sizeof kTitleKey - 1, kTitleKey) == 0) {
            at += sizeof kTitleKey - 2;
        } else {
            return "the name template may hold only {stem} and {title} in braces: " + name;
        }
    }
    return {};
}

// Only binds the options to given. The range on --jobs refuses an explicit 0, so 0 there means
// that the option was not given.
void AddExtractOptions(CLI::App& command)
{
    command.add_option("-o,--output", given.dir, "folder to write into (default: the current folder)")
        ->type_name("DIR");
    command
        .add_option("--name", given.name,
                    "output name; {stem} and {title} are filled in (default: {stem}.wav)")
        ->type_name("TEMPLATE");
    command.add_flag("--text", given.text, "also write {stem}.txt: the title, an empty line, the quote");
    command.add_flag("--force", given.force, "replace outputs that exist");
    command.add_option("-j,--jobs", given.jobs, "files worked on at once (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    command.add_flag("-r,--recursive", given.inputs.recursive, "take the puzzles of subfolders too");
    CLI::Option* filesFrom = command
                                 .add_option("--files-from", given.inputs.filesFrom,
                                             "read more paths from LIST, one a line ('-': standard input)")
                                 ->type_name("LIST");
    command
        .add_flag("-0,--null", given.inputs.nulSeparated, "the paths of LIST end with NUL, not a line break")
        ->needs(filesFrom);
    command.add_option("PUZZLE", given.args, "puzzle files, or folders of them");
}

int RunExtract(const CLI::App& command, CliBackend& cli)
{
    if (command.count("PUZZLE") == 0 && command.count("--files-from") == 0)
        return UsageError("PUZZLE or --files-from is required", command);
    if (const std::string problem = CheckNameTemplate(given.name); !problem.empty())
        return UsageError(problem, command);
    const ExtractOptions& options = given;
    // Starts with the inputs that CollectInputs could not take, and the failed jobs are added
    // later.
    size_t failed = 0;
    std::vector<std::string> inputs;
    CollectInputs(options.args, options.inputs, inputs, failed);

    struct stat st;
    if (stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ReportError(options.dir,
                    stat(options.dir.c_str(), &st) != 0 ? std::strerror(errno) : "is not a folder");
        ReportSummary("0 extracted, " + std::to_string(failed + inputs.size()) + " failed");
        return 1;
    }

    // Without {title} in the template no puzzle is opened while planning.
    const bool needsTitle = options.name.find(kTitleKey) != std::string::npos;
    std::vector<Job> jobs(inputs.size());
    std::map<std::string, std::string> writer;  // output name -> the input that writes it
    for (size_t i = 0; i < inputs.size(); ++i) {
        Job& job = jobs[i];
        job.input = inputs[i];
        const std::string stem = StemOf(job.input);
        std::optional<std::string> title;
        if (needsTitle) {
            std::string failure;
            title = TitleForName(job.input, failure);
            if (!title) {
                job.plan = Failure(job.input, failure);
                // Leaves before any name is entered in writer, so this input does not block
                // another from using its name.
                continue;
            }
        }
        job.wav = InDir(options.dir, Expand(options.name, stem, title ? &*title : nullptr));
        // Named by the stem whatever --name says. Two puzzles of the same stem from different
        // folders therefore clash here even when {title} gives their WAV files different names.
        if (options.text) job.txt = InDir(options.dir, stem + ".txt");
        for (const std::string* out : {&job.wav, &job.txt}) {
            // Once the WAV name has clashed the text name is not entered, and the first failure
            // stands.
            if (out->empty() || job.plan) continue;
            // One input can clash with itself: --name "{stem}.txt" with --text gives the same name
            // twice, and the second is refused.
            const auto [it, fresh] = writer.emplace(*out, job.input);
            if (!fresh) job.plan = Failure(job.input, "would write " + *out + ", as " + it->second + " does");
        }
    }

    const int jobsWanted = options.jobs > 0 ? options.jobs : ProcessorCount();
    Progress progress(jobs.size(), "extracted");
    size_t extracted = 0;
    const int stoppedBy = RunBatch(
        jobs.size(), jobsWanted,
        [&](size_t i) { return jobs[i].plan ? *jobs[i].plan : Extract(jobs[i], options.force, cli); },
        [&](size_t i, const Outcome& o) {
            if (o.ok) {
                ++extracted;
            } else {
                ++failed;
                // An Outcome without a path is reported under its input's name.
                ReportError(o.path.empty() ? jobs[i].input : o.path, o.message);
            }
            progress.update(extracted + failed, failed);
        });
    progress.clear();
    ReportSummary(std::to_string(extracted) + " extracted, " + std::to_string(failed) + " failed");
    if (stoppedBy != 0) EndBySignal(stoppedBy);
    // One failure is enough for a status of 1, even when the other puzzles were extracted.
    return failed == 0 ? 0 : 1;
}
