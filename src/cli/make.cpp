// make: a puzzle built as the window builds one: Load WAV with its rate check,
// the title and the quote set into the two fields, Save Puzzle.  Unlike the
// fields, it never cuts: text too long, or not in the code page, is an error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/backend.h"
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/report.h"
#include "cli/text.h"
#include "platform/core/fileio.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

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

int Failed(const std::string& path, const std::string& message)
{
    ReportError(path, message);
    ReportSummary("0 made");
    return 1;
}

}  // namespace

int RunMake(const MakeOptions& options)
{
    CliBackend& cli = Cli();
    std::string quoteText = options.quote;
    if (!options.quoteFile.empty()) {
        quoteText.clear();
        if (!ReadFileOrInput(options.quoteFile, quoteText))
            return Failed(options.quoteFile == "-" ? "standard input" : options.quoteFile,
                          std::strerror(errno));
        // A text file's last line ends with a line break that is not part of the quote.
        if (quoteText.size() >= 2 && quoteText.compare(quoteText.size() - 2, 2, "\r\n") == 0)
            quoteText.resize(quoteText.size() - 2);
        else if (!quoteText.empty() && quoteText.back() == '\n')
            quoteText.pop_back();
    }

    std::string title, quote, problem;
    if (options.title.find_first_of("\r\n") != std::string::npos)
        return Failed(options.out, "the title is one line: it cannot hold a line break");
    if (!FieldText("title", options.title, sizeof szTitle - 1, title, problem) ||
        !FieldText("quote", ToCrLf(quoteText), sizeof szQuote - 1, quote, problem))
        return Failed(options.out, problem);
    quote = UppercaseCp1252(quote);

    struct stat st;
    if (!options.force && lstat(options.out.c_str(), &st) == 0)
        return Failed(options.out, "already exists (--force replaces it)");
    if (options.out.size() >= sizeof szFileName) return Failed(options.out, std::strerror(ENAMETOOLONG));

    const int probe = OpenForReading(options.wav.c_str());
    if (probe < 0) return Failed(options.wav, std::strerror(errno));
    close(probe);
    if (!UseFileName(options.wav)) return Failed(options.wav, std::strerror(errno));
    cli.takeMessages();
    LoadWavFile();
    std::vector<std::string> messages = cli.takeMessages();
    if (!messages.empty()) return Failed(options.wav, OneLine(messages));

    SetWindowText(hTitleEdit, title.c_str());
    SetWindowText(hQuoteEdit, quote.c_str());
    UseFileName(options.out);
    bSaveReplaces = options.force;
    SavePuzzleFile();
    DeleteSoundBuffer();
    messages = cli.takeMessages();
    if (!messages.empty() && nSaveError == EEXIST && !options.force)
        return Failed(options.out, "already exists (--force replaces it)");
    if (!messages.empty()) return Failed(options.out, OneLine(messages));
    ReportSummary("1 made");
    return 0;
}
