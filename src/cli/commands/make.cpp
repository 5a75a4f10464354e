// make: a puzzle built as the window builds one: Load WAV with its rate check,
// the title and the quote set into the two fields, Save Puzzle.  Unlike the
// fields, it never cuts: text too long, or not in the code page, is an error.
// With --convert the sound is what convert would write for the WAV instead,
// made in memory and held as Load WAV holds a sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/commands/convert.h"
#include "cli/commands/make.h"
#include "cli/inputs.h"
#include "cli/names.h"
#include "cli/outputs.h"
#include "cli/report.h"
#include "cli/text.h"
#include "conversion/conversion.h"
#include "platform/fileio.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

struct MakeOptions {
    std::string title;
    std::string quote;
    std::string quoteFile;  // read instead of quote when set ("-": standard input)
    std::string wav;
    std::string out;
    bool force = false;
    bool convert = false;
    ConversionOptions conversion;
    std::string from;                 // a manifest
    std::string name = "{stem}.pzl";  // with --from
    int jobs = 0;                     // 0: one per processor
    bool quiet = false;
};
MakeOptions given;  // filled in by the parse

// The field's text in the code page, or what is wrong with it.
bool FieldText(const char* field, const std::string& text, bool utf8, size_t limit, std::string& out,
               std::string& problem)
{
    if (text.find('\0') != std::string::npos) {
        problem = std::string("the ") + field + " holds a zero byte";
        return false;
    }
    if (!(utf8 ? Cp1252FromUtf8Text(text, out, problem) : Cp1252FromLocaleText(text, out, problem))) {
        problem = std::string("the ") + field + " " + problem;
        return false;
    }
    if (out.size() > limit) {
        problem = std::string("the ") + field + " is " + std::to_string(out.size()) +
                  " bytes long in Windows-1252; at most " + std::to_string(limit) + " fit";
        return false;
    }
    return true;
}

// The most a quote file can hold and still fit the field: each of its
// characters at its longest in the locale, and the line break that ends it.
size_t QuoteFileLimit() { return (sizeof szQuote - 1) * MB_CUR_MAX + 2; }

// The sound convert would write for wav, held as Load WAV holds one.  Empty, or
// what went wrong; the loudness line, if any, into note.
std::string HoldConverted(const std::string& wav, const ConvertSettings& settings, std::string& note)
{
    DeleteSoundBuffer();
    Conversion conversion;
    std::string problem;
    if (!conversion.open(wav, settings, problem)) return problem;
    if (conversion.outputSize() > UINT32_MAX) return szTooLargeText;
    const DWORD size = static_cast<DWORD>(conversion.outputSize());
    if (!HoldMemory(size)) return szNoMemoryText;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == 0) return szNoMemoryText;
    char* bytes = static_cast<char*>(GlobalLock(block));
    DWORD have = 0;
    const bool ok = conversion.write(
        [&](const char* data, size_t count) {
            if (count > size - have) {
                errno = EFBIG;
                return false;
            }
            std::memcpy(bytes + have, data, count);
            have += static_cast<DWORD>(count);
            return true;
        },
        problem);
    HoldSound(block, bytes, size, ok ? have : 0);
    if (!ok) return problem;
    if (conversion.loudness()) note = LoudnessLine(wav, *conversion.loudness());
    return {};
}

// The hint a refusal of Load WAV ends with where convert would make the file one
// it takes: a WAV file at another rate, or a recording that is no WAV file.
std::string ConvertHint(const std::string& wav)
{
    const FileFacts facts = InspectFile(wav);
    const bool otherRate = facts.kind == FileType::Wav && facts.channels &&
                           !(facts.sampleRate && IsAcceptedRate(*facts.sampleRate));
    return otherRate || facts.recording ? " (--convert converts it)" : "";
}

// Empty when --name can name a row's puzzle, else what is wrong with it: a row
// has no folder to fill {dir} with.
std::string CheckFromName(const std::string& name)
{
    const std::string problem = CheckNameTemplate(name);
    if (!name.empty() && (!problem.empty() || name.find("{dir}") != std::string::npos))
        return "the name template of make --from may hold only {stem}, {title} and {n} in braces: " + name;
    return problem;
}

// The folder a save of path names its file in, as the save splits the path.
std::string FolderPathOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void AddMakeOptions(CLI::App& command)
{
    command.add_option("--title", given.title, "the puzzle's title")->type_name("TEXT");
    CLI::Option* quote =
        command.add_option("--quote", given.quote, "the quote (made capitals)")->type_name("TEXT");
    CLI::Option* quoteFile =
        command.add_option("--quote-file", given.quoteFile, "read the quote from FILE ('-': standard input)")
            ->type_name("FILE");
    quote->excludes(quoteFile);
    command.add_option("--wav", given.wav, "the sound")->type_name("WAV");
    command.add_option("-o,--output", given.out, "the puzzle file to write (with --from: the folder)")
        ->type_name("OUT");
    command.add_flag("--force", given.force, "replace OUT if it exists");
    command.add_flag(
        "--convert", given.convert,
        "put the sound through what convert does first (the options from --rate to --fade-out imply it)");
    AddConversionOptions(command, given.conversion);
    command
        .add_option("--from", given.from,
                    "make one puzzle a row of MANIFEST (CSV or JSON Lines; '-': standard input)")
        ->type_name("MANIFEST");
    command
        .add_option("--name", given.name,
                    "with --from: the puzzle of a row that names no output; {stem}, {title} and {n} are "
                    "filled in, .pzl added if it gives no extension (default: {stem}.pzl)")
        ->type_name("TEMPLATE");
    AddJobsOption(command, given.jobs);
    AddQuietOption(command, given.quiet);
}

Outcome MakeOne(const MakeJob& job, CliBackend& cli)
{
    std::string title, quote, problem;
    if (job.title.find_first_of("\r\n") != std::string::npos)
        return Failure(job.out, "the title is one line: it cannot hold a line break");
    if (!FieldText("title", job.title, job.utf8, sizeof szTitle - 1, title, problem) ||
        !FieldText("quote", ToCrLf(job.quote), job.utf8, sizeof szQuote - 1, quote, problem))
        return Failure(job.out, problem);
    quote = UppercaseCp1252(quote);

    // An output that exists, when it is not to be replaced, fails the puzzle
    // before anything else is looked at.  A row's lean way spares the look: the
    // save's link, which never replaces, finds it, and a failure on the way is
    // told as that refusal where the output is there.  A conversion, too dear
    // to make in vain, looks first.
    const bool lean = job.row && !job.convert;
    if (!lean) {
        if (const std::string refused = RefuseOutput(job.out, job.force); !refused.empty())
            return Failure(job.out, refused);
    }
    const auto fail = [&](std::string path, std::string message) {
        if (lean && !RefuseOutput(job.out, job.force).empty()) return Failure(job.out, kAlreadyExists);
        return Failure(std::move(path), std::move(message));
    };
    if (job.out.size() >= sizeof szFileName) return fail(job.out, std::strerror(ENAMETOOLONG));

    Outcome made;
    cli.takeMessages();
    if (!lean) {
        if (const std::string unreadable = WhyUnreadable(job.wav); !unreadable.empty())
            return Failure(job.wav, unreadable);
    }
    if (job.convert) {
        if (SameFile(job.wav, job.out)) return Failure(job.out, "is the input itself");
        const std::string failed = HoldConverted(job.wav, *job.convert, made.message);
        if (!failed.empty()) return Failure(job.wav, failed);
    } else if (!lean) {
        if (!SetFileName(job.wav)) return Failure(job.wav, std::strerror(errno));
        if (!HoldMemory(SoundBlockFor(job.wav))) return Failure(job.wav, szNoMemoryText);
        LoadWavFile();
        const std::vector<std::string> messages = cli.takeMessages();
        if (!messages.empty()) return Failure(job.wav, JoinedMessages(messages) + ConvertHint(job.wav));
    } else {
        // The WAV opened once: its size, and then its sound, from the one descriptor.
        int64_t size = 0;
        const int wav = OpenForReading(job.wav.c_str(), &size);
        if (wav < 0) return fail(job.wav, std::strerror(errno));
        if (!SetFileName(job.wav)) {
            const int err = errno;
            close(wav);
            return fail(job.wav, std::strerror(err));
        }
        if (!HoldMemory(size > 0 ? static_cast<uint64_t>(size) : 0)) {
            close(wav);
            return fail(job.wav, szNoMemoryText);
        }
        LoadWavFrom(wav, size);
        close(wav);
        const std::vector<std::string> messages = cli.takeMessages();
        if (!messages.empty()) return fail(job.wav, JoinedMessages(messages) + ConvertHint(job.wav));
    }

    SetWindowText(hTitleEdit, title.c_str());
    SetWindowText(hQuoteEdit, quote.c_str());
    // A folder kept from an earlier save that is gone by now, or renamed, is
    // made again, as the first save into it made it, and the puzzle saved again.
    for (int attempt = 0;; ++attempt) {
        std::string folder;
        if (job.makeFolders && !MakeFoldersFor(job.out, folder)) {
            const int err = errno;
            DeleteSoundBuffer();
            return fail(folder, PathFailure(err, folder));
        }
        SetFileName(job.out);
        bSaveReplaces = job.force;
        bWritePuzzleWhole = job.row;
        SavePuzzleFile();
        bWritePuzzleWhole = FALSE;
        std::vector<std::string> messages = cli.takeMessages();
        if (!messages.empty() && job.makeFolders && attempt == 0 &&
            ForgetMovedSaveFolder(FolderPathOf(job.out)))
            continue;
        DeleteSoundBuffer();
        if (!messages.empty() && nSaveError == EEXIST && !job.force) return Failure(job.out, kAlreadyExists);
        if (!messages.empty()) return Failure(job.out, JoinedMessages(messages));
        return made;
    }
}

int RunMake(const CLI::App& command, CliBackend& cli)
{
    const MakeOptions& options = given;
    std::optional<ConvertSettings> convert;
    if (options.convert || AnyConversionOption(command)) convert = SettingsFrom(command, options.conversion);
    if (!options.from.empty()) {
        for (const char* one : {"--title", "--quote", "--quote-file", "--wav"})
            if (command.count(one) != 0)
                return UsageError(std::string(one) + " cannot go with --from: the rows of MANIFEST give them",
                                  command);
        if (const std::string problem = CheckFromName(options.name); !problem.empty())
            return UsageError(problem, command);
        return RunMakeFrom({.manifest = options.from,
                            .dir = command.count("--output") != 0 ? options.out : ".",
                            .name = options.name,
                            .jobs = options.jobs,
                            .force = options.force,
                            .quiet = options.quiet,
                            .convert = convert},
                           cli);
    }
    for (const char* one : {"--title", "--wav", "--output"})
        if (command.count(one) == 0) return UsageError(std::string(one) + " is required", command);
    for (const char* one : {"--jobs", "--name"})
        if (command.count(one) != 0) return UsageError(std::string(one) + " goes with --from", command);
    if (command.count("--quote") == 0 && command.count("--quote-file") == 0)
        return UsageError("--quote or --quote-file is required", command);

    MakeJob job{.title = options.title,
                .quote = options.quote,
                .wav = options.wav,
                .out = options.out,
                .force = options.force,
                .convert = convert};
    if (!options.quoteFile.empty()) {
        job.quote.clear();
        const std::string from = options.quoteFile == "-" ? "standard input" : options.quoteFile;
        if (!ReadFileOrInput(options.quoteFile, job.quote, QuoteFileLimit())) {
            if (errno == EFBIG)
                ReportError(from, "holds more than " + std::to_string(QuoteFileLimit()) +
                                      " bytes, more than a quote of " + std::to_string(sizeof szQuote - 1) +
                                      " characters can take");
            else
                ReportError(from, std::strerror(errno));
            return 1;
        }
        // A text file's last line ends with a line break that is not part of the quote.
        if (job.quote.size() >= 2 && job.quote.compare(job.quote.size() - 2, 2, "\r\n") == 0)
            job.quote.resize(job.quote.size() - 2);
        else if (!job.quote.empty() && job.quote.back() == '\n')
            job.quote.pop_back();
    }
    const Outcome made = MakeOne(job, cli);
    // One puzzle: its error or its loudness line, if any, and no summary.
    if (!made.ok) ReportError(made.path, made.message);
    if (made.ok && !made.message.empty()) ReportNote(made.message, options.quiet);
    return made.ok ? 0 : 1;
}
