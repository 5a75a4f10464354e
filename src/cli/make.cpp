// make: a puzzle built as the window builds one: Load WAV with its rate check,
// the title and the quote set into the two fields, Save Puzzle.  Unlike the
// fields, it never cuts: text too long, or not in the code page, is an error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/report.h"
#include "cli/text.h"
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
};
MakeOptions given;  // filled in by the parse

// The field's text in the code page, or what is wrong with it.
bool FieldText(const char* field, const std::string& text, size_t limit, std::string& out,
               std::string& problem)
{
    if (text.find('\0') != std::string::npos) {
        problem = std::string("the ") + field + " holds a zero byte";
        return false;
    }
    if (!Cp1252FromLocaleText(text, out, problem)) {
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

}  // namespace

void AddMakeOptions(CLI::App& command)
{
    command.add_option("--title", given.title, "the puzzle's title")->type_name("TEXT")->required();
    CLI::Option* quote =
        command.add_option("--quote", given.quote, "the quote (made capitals)")->type_name("TEXT");
    CLI::Option* quoteFile =
        command.add_option("--quote-file", given.quoteFile, "read the quote from FILE ('-': standard input)")
            ->type_name("FILE");
    quote->excludes(quoteFile);
    command.add_option("--wav", given.wav, "the sound")->type_name("WAV")->required();
    command.add_option("-o,--output", given.out, "the puzzle file to write")->type_name("OUT")->required();
    command.add_flag("--force", given.force, "replace OUT if it exists");
}

namespace {

Outcome Make(const MakeOptions& options, CliBackend& cli)
{
    std::string quoteText = options.quote;
    if (!options.quoteFile.empty()) {
        quoteText.clear();
        if (!ReadFileOrInput(options.quoteFile, quoteText))
            return Failure(options.quoteFile == "-" ? "standard input" : options.quoteFile,
                           std::strerror(errno));
        // A text file's last line ends with a line break that is not part of the quote.
        if (quoteText.size() >= 2 && quoteText.compare(quoteText.size() - 2, 2, "\r\n") == 0)
            quoteText.resize(quoteText.size() - 2);
        else if (!quoteText.empty() && quoteText.back() == '\n')
            quoteText.pop_back();
    }

    std::string title, quote, problem;
    if (options.title.find_first_of("\r\n") != std::string::npos)
        return Failure(options.out, "the title is one line: it cannot hold a line break");
    if (!FieldText("title", options.title, sizeof szTitle - 1, title, problem) ||
        !FieldText("quote", ToCrLf(quoteText), sizeof szQuote - 1, quote, problem))
        return Failure(options.out, problem);
    quote = UppercaseCp1252(quote);

    struct stat st;
    if (!options.force && lstat(options.out.c_str(), &st) == 0)
        return Failure(options.out, "already exists (--force replaces it)");
    if (options.out.size() >= sizeof szFileName) return Failure(options.out, std::strerror(ENAMETOOLONG));

    if (const std::string unreadable = WhyUnreadable(options.wav); !unreadable.empty())
        return Failure(options.wav, unreadable);
    if (!SetFileName(options.wav)) return Failure(options.wav, std::strerror(errno));
    cli.takeMessages();
    LoadWavFile();
    std::vector<std::string> messages = cli.takeMessages();
    if (!messages.empty()) return Failure(options.wav, JoinedMessages(messages));

    SetWindowText(hTitleEdit, title.c_str());
    SetWindowText(hQuoteEdit, quote.c_str());
    SetFileName(options.out);
    SavePuzzleFile();
    DeleteSoundBuffer();
    messages = cli.takeMessages();
    if (!messages.empty()) return Failure(options.out, JoinedMessages(messages));
    return {};
}

}  // namespace

int RunMake(const CLI::App& command, CliBackend& cli)
{
    if (command.count("--quote") == 0 && command.count("--quote-file") == 0)
        return UsageError("--quote or --quote-file is required", command);
    const Outcome made = Make(given, cli);
    if (!made.ok) ReportError(made.path, made.message);
    ReportSummary(made.ok ? "1 made" : "0 made");
    return made.ok ? 0 : 1;
}
