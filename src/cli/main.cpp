// brindlox-cli: puzzles from the shell, without a display.  Each command lives in
// a file of its own, with its options; this file holds the table of them.
#include <langinfo.h>

#include <CLI/CLI.hpp>

#include <clocale>
#include <csignal>
#include <cstring>
#include <string>

#include "cli/backend.h"
#include "cli/commands.h"
#include "cli/report.h"

namespace {

const Command kCommands[] = {
    {"info", "Print each file's kind, title, quote and sound facts.", AddInfoOptions, RunInfo},
    {"extract", "Write each puzzle's sound out as a WAV file, byte for byte.", AddExtractOptions, RunExtract},
    {"convert", "Write recordings of any common kind as WAV files Load WAV accepts.", AddConvertOptions,
     RunConvert},
    {"make", "Make a puzzle from a title, a quote and a WAV file.", AddMakeOptions, RunMake},
    {"sheet", "Write the answer sheet of a round as one HTML page, to print or show.", AddSheetOptions,
     RunSheet},
    {"play", "Play each puzzle's or WAV file's sound to its end, in order.", AddPlayOptions, RunPlay},
};

// The command whose options were being read when parsing stopped.
const CLI::App& Current(const CLI::App& app)
{
    for (const CLI::App* sub : app.get_subcommands()) return *sub;
    return app;
}

int Run(int argc, char** argv)
{
    // Text on the command line, in files and on the terminal is the locale's.  One
    // that knows only ASCII (C, POSIX) could write no other character: such a
    // locale is taken as UTF-8, as Python and others take it.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    // A full disk or a file-size limit must fail the write (EFBIG), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that goes away (| head) ends the output, not with a signal.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app("Brindlox sound puzzles from the shell: facts, extraction, making and playing.",
                 kProgramName);
    app.set_version_flag("--version", std::string(kProgramName) + " " + BRINDLOX_VERSION);
    app.require_subcommand(1);
    app.footer("Run 'brindlox-cli COMMAND --help' for a command's options; see brindlox-cli(1).");
    for (const Command& command : kCommands)
        command.addOptions(*app.add_subcommand(command.name, command.summary));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what(), Current(app));
    }

    for (const Command& command : kCommands) {
        const CLI::App& parsed = *app.get_subcommand(command.name);
        if (parsed.parsed()) return command.run(parsed, InstallCliBackend());
    }
    return 0;  // require_subcommand leaves no other way
}

}  // namespace

int main(int argc, char** argv)
{
    // Every write to standard output is checked, the final close too.
    CheckStandardOutput();
    return CloseOutput(Run(argc, argv));
}
