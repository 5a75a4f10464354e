// extract: each puzzle's sound written out by the window's own Load Puzzle and
// Save WAV, optionally its text beside it.  The output names are planned first,
// in order, so that a name two inputs would write is an error for the second
// whatever order the workers finish in.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/inspect.h"
#include "cli/report.h"
#include "cli/text.h"
#include "platform/core/cp1252.h"
#include "platform/core/fileio.h"
#include "platform/core/localetext.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

struct Job {
    std::string input;
    std::string wav;
    std::string txt;              // empty without --text
    std::optional<Outcome> plan;  // a failure found while planning
};

const char kTitleKey[] = "{title}";
const char kStemKey[] = "{stem}";

}  // namespace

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

std::string InDir(const std::string& dir, const std::string& name)
{
    if (dir == ".") return name;
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

namespace {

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

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

Outcome Fail(const std::string& path, const std::string& message) { return Outcome{false, path, message}; }

// Writes text through the layer's safe save; 0 or an errno value.
int SaveText(const std::string& path, const std::string& text)
{
    const int fd = OpenForSaving(path.c_str(), static_cast<int64_t>(text.size()));
    if (fd < 0) return errno;
    const int err = WriteAll(fd, text.data(), static_cast<long>(text.size())) < 0 ? errno : 0;
    const int finished = FinishSaving(fd, err == 0);
    return err != 0 ? err : finished;
}

std::string WindowText(HWND hwnd, size_t size)
{
    std::string text(size, '\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(size))));
    return text;
}

Outcome Extract(const Job& job, bool force)
{
    CliBackend& cli = Cli();
    cli.takeMessages();
    if (!force) {
        for (const std::string* out : {&job.wav, &job.txt})
            if (!out->empty() && Exists(*out)) return Fail(*out, "already exists (--force replaces it)");
    }
    if (!UseFileName(job.input)) return Fail(job.input, std::strerror(errno));

    LoadPuzzleFile();
    std::vector<std::string> messages = cli.takeMessages();
    if (!messages.empty()) {
        // The loader says a file it cannot open is no puzzle; the system says why.
        const int probe = OpenForReading(job.input.c_str());
        if (probe < 0) return Fail(job.input, std::strerror(errno));
        close(probe);
        return Fail(job.input, OneLine(messages));
    }
    if (dwSoundSize == 0) return Fail(job.input, "holds no sound");

    Outcome outcome;
    if (!UseFileName(job.wav)) {
        outcome = Fail(job.wav, std::strerror(errno));
    } else {
        SaveWavFile();
        messages = cli.takeMessages();
        if (!messages.empty()) outcome = Fail(job.wav, OneLine(messages));
    }
    DeleteSoundBuffer();
    if (!outcome.ok || job.txt.empty()) return outcome;

    const std::string title = WindowText(hTitleEdit, sizeof szTitle);
    const std::string quote = WindowText(hQuoteEdit, sizeof szQuote);
    const std::string text = Utf8FromCp1252(title) + "\n\n" + ToLf(Utf8FromCp1252(quote)) + "\n";
    if (const int err = SaveText(job.txt, text)) return Fail(job.txt, std::strerror(err));
    return outcome;
}

}  // namespace

std::string CheckNameTemplate(const std::string& name)
{
    if (name.empty()) return "the name template is empty";
    for (size_t at = 0; at < name.size(); ++at) {
        if (name[at] != '{' && name[at] != '}') continue;
        if (name.compare(at, sizeof kStemKey - 1, kStemKey) == 0) {
            at += sizeof kStemKey - 2;
        } else if (name.compare(at, sizeof kTitleKey - 1, kTitleKey) == 0) {
            at += sizeof kTitleKey - 2;
        } else {
            return "the name template may hold only {stem} and {title} in braces: " + name;
        }
    }
    return {};
}

int RunExtract(const ExtractOptions& options)
{
    Cli();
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
                job.plan = Fail(job.input, failure);
                continue;
            }
        }
        job.wav = InDir(options.dir, Expand(options.name, stem, title ? &*title : nullptr));
        if (options.text) job.txt = InDir(options.dir, stem + ".txt");
        for (const std::string* out : {&job.wav, &job.txt}) {
            if (out->empty() || job.plan) continue;
            const auto [it, fresh] = writer.emplace(*out, job.input);
            if (!fresh) job.plan = Fail(job.input, "would write " + *out + ", as " + it->second + " does");
        }
    }

    const int jobsWanted = options.jobs > 0 ? options.jobs : ProcessorCount();
    Progress progress(jobs.size(), "extracted");
    size_t extracted = 0;
    const int stoppedBy = RunBatch(
        jobs.size(), jobsWanted,
        [&](size_t i) { return jobs[i].plan ? *jobs[i].plan : Extract(jobs[i], options.force); },
        [&](size_t i, const Outcome& o) {
            if (o.ok) {
                ++extracted;
            } else {
                ++failed;
                ReportError(o.path.empty() ? jobs[i].input : o.path, o.message);
            }
            progress.update(extracted + failed, failed);
        });
    progress.clear();
    ReportSummary(std::to_string(extracted) + " extracted, " + std::to_string(failed) + " failed");
    if (stoppedBy != 0) EndBySignal(stoppedBy);
    return failed == 0 ? 0 : 1;
}
