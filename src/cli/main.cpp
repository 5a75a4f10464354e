// brindlox-cli: puzzles from the shell, without a display.  The options are
// parsed here; each command lives in a file of its own.
#include <langinfo.h>

#include <CLI/CLI.hpp>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/names.h"
#include "cli/report.h"

namespace {

constexpr int USAGE_ERROR = 2;

int UsageError(const std::string& message, const CLI::App* command)
{
    std::string help = kProgramName;
    if (command != nullptr && command->get_parent() != nullptr) help += " " + command->get_name();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, message.c_str(),
                 help.c_str());
    return USAGE_ERROR;
}

// The command whose options were being read when parsing stopped.
const CLI::App* Current(const CLI::App& app)
{
    for (const CLI::App* sub : app.get_subcommands()) return sub;
    return &app;
}

// The inputs every command that takes files takes: paths, folders, -r and a list.
void AddInputOptions(CLI::App* command, InputOptions& inputs, const char* name, const char* what)
{
    command->add_flag("-r,--recursive", inputs.recursive, "take the files of subfolders too");
    CLI::Option* filesFrom = command
                                 ->add_option("--files-from", inputs.filesFrom,
                                              "read more paths from LIST, one a line ('-': standard input)")
                                 ->type_name("LIST");
    command->add_flag("-0,--null", inputs.nulSeparated, "the paths of LIST end with NUL, not a line break")
        ->needs(filesFrom);
    command->add_option(name, inputs.args, what);
}

void AddQuiet(CLI::App* command)
{
    command->add_flag_callback(
        "-q,--quiet", [] { SetQuiet(true); }, "no progress line and no summary");
}

// A command that takes files needs some.
bool HasInputs(const InputOptions& inputs) { return !inputs.args.empty() || !inputs.filesFrom.empty(); }

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv)
{
    CheckStandardOutput();
    return CloseOutput(Run(argc, argv));
}

namespace {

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

    InfoOptions info;
    CLI::App* infoCmd = app.add_subcommand("info", "Print each file's kind, title, quote and sound facts.");
    infoCmd->add_flag("--json", info.json, "one JSON object per line (JSON Lines)");
    AddQuiet(infoCmd);
    AddInputOptions(infoCmd, info.inputs, "FILE", "puzzle or WAV files, or folders of them");

    ExtractOptions extract;
    CLI::App* extractCmd =
        app.add_subcommand("extract", "Write each puzzle's sound out as a WAV file, byte for byte.");
    extractCmd->add_option("-o,--output", extract.dir, "folder to write into (default: the current folder)")
        ->type_name("DIR");
    extractCmd
        ->add_option("--name", extract.name,
                     "output name; {stem}, {title}, {n} and {dir} are filled in (default: {stem}.wav)")
        ->type_name("TEMPLATE");
    extractCmd->add_flag("--text", extract.text,
                         "also write the output's name with .txt: the title, an empty line, the quote");
    extractCmd->add_flag("--force", extract.force, "replace outputs that exist");
    extractCmd->add_option("-j,--jobs", extract.jobs, "files worked on at once (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    AddQuiet(extractCmd);
    AddInputOptions(extractCmd, extract.inputs, "PUZZLE", "puzzle files, or folders of them");

    MakeOptions make;
    CLI::App* makeCmd = app.add_subcommand("make", "Make a puzzle from a title, a quote and a WAV file.");
    makeCmd->add_option("--title", make.title, "the puzzle's title")->type_name("TEXT")->required();
    CLI::Option* quote =
        makeCmd->add_option("--quote", make.quote, "the quote (made capitals)")->type_name("TEXT");
    CLI::Option* quoteFile =
        makeCmd->add_option("--quote-file", make.quoteFile, "read the quote from FILE ('-': standard input)")
            ->type_name("FILE");
    quote->excludes(quoteFile);
    makeCmd->add_option("--wav", make.wav, "the sound")->type_name("WAV")->required();
    makeCmd->add_option("-o,--output", make.out, "the puzzle file to write")->type_name("OUT")->required();
    makeCmd->add_flag("--force", make.force, "replace OUT if it exists");
    AddQuiet(makeCmd);

    PlayOptions play;
    CLI::App* playCmd =
        app.add_subcommand("play", "Play each puzzle's or WAV file's sound to its end, in order.");
    playCmd->add_option("--pause", play.pause, "wait SECONDS between two sounds")
        ->type_name("SECONDS")
        ->check(CLI::NonNegativeNumber);
    AddQuiet(playCmd);
    AddInputOptions(playCmd, play.inputs, "FILE", "puzzles or WAV files, or folders of them");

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

    if (infoCmd->parsed()) {
        if (!HasInputs(info.inputs)) return UsageError("FILE or --files-from is required", infoCmd);
        return RunInfo(info);
    }
    if (extractCmd->parsed()) {
        if (!HasInputs(extract.inputs)) return UsageError("PUZZLE or --files-from is required", extractCmd);
        if (const std::string problem = CheckNameTemplate(extract.name); !problem.empty())
            return UsageError(problem, extractCmd);
        if (extract.text && TemplateExtension(extract.name) == ".txt")
            return UsageError("the name template gives .txt, the name --text writes: " + extract.name,
                              extractCmd);
        return RunExtract(extract);
    }
    if (makeCmd->parsed()) {
        if (quote->count() == 0 && quoteFile->count() == 0)
            return UsageError("--quote or --quote-file is required", makeCmd);
        return RunMake(make);
    }
    if (!HasInputs(play.inputs)) return UsageError("FILE or --files-from is required", playCmd);
    return RunPlay(play);
}

}  // namespace
