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

#include "cli/backend.h"
#include "cli/commands.h"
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

}  // namespace

int main(int argc, char** argv)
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

    CLI::App app("Brindlox sound puzzles from the shell: facts, extraction, conversion, making and playing.",
                 kProgramName);
    app.set_version_flag("--version", std::string(kProgramName) + " " + BRINDLOX_VERSION);
    app.require_subcommand(1);
    app.footer("Run 'brindlox-cli COMMAND --help' for a command's options; see brindlox-cli(1).");

    InfoOptions info;
    CLI::App* infoCmd = app.add_subcommand("info", "Print each file's kind, title, quote and sound facts.");
    infoCmd->add_flag("--json", info.json, "one JSON object per line (JSON Lines)");
    infoCmd->add_option("FILE", info.files, "puzzle or WAV files")->required();

    ExtractOptions extract;
    CLI::App* extractCmd =
        app.add_subcommand("extract", "Write each puzzle's sound out as a WAV file, byte for byte.");
    extractCmd->add_option("-o,--output", extract.dir, "folder to write into (default: the current folder)")
        ->type_name("DIR");
    extractCmd
        ->add_option("--name", extract.name,
                     "output name; {stem} and {title} are filled in (default: {stem}.wav)")
        ->type_name("TEMPLATE");
    extractCmd->add_flag("--text", extract.text,
                         "also write {stem}.txt: the title, an empty line, the quote");
    extractCmd->add_flag("--force", extract.force, "replace outputs that exist");
    extractCmd->add_option("-j,--jobs", extract.jobs, "files worked on at once (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    extractCmd->add_flag("-r,--recursive", extract.inputs.recursive, "take the puzzles of subfolders too");
    CLI::Option* filesFrom = extractCmd
                                 ->add_option("--files-from", extract.inputs.filesFrom,
                                              "read more paths from LIST, one a line ('-': standard input)")
                                 ->type_name("LIST");
    extractCmd
        ->add_flag("-0,--null", extract.inputs.nulSeparated,
                   "the paths of LIST end with NUL, not a line break")
        ->needs(filesFrom);
    CLI::Option* puzzles = extractCmd->add_option("PUZZLE", extract.args, "puzzle files, or folders of them");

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

    ConvertOptions convert;
    std::string convertRate = "auto";
    double convertLoudness = 0;
    CLI::App* convertCmd =
        app.add_subcommand("convert", "Write recordings of any common kind as WAV files Load WAV accepts.");
    convertCmd->add_option("-o,--output", convert.dir, "folder to write into (default: the current folder)")
        ->type_name("DIR");
    convertCmd
        ->add_option("--name", convert.name,
                     "output name; {stem} and {title} are filled in (default: {stem}.wav)")
        ->type_name("TEMPLATE");
    convertCmd->add_option("--rate", convertRate, "sampling rate to write (default: auto)")
        ->type_name("auto|11025|22050|44100")
        ->check(CLI::IsMember({"auto", "11025", "22050", "44100"}));
    convertCmd->add_flag("--mono", convert.settings.mono, "average the channels into one");
    CLI::Option* loudness =
        convertCmd->add_option("--loudness", convertLoudness, "bring the integrated loudness to LUFS")
            ->type_name("LUFS")
            ->check(CLI::Range(-70.0, 0.0));
    convertCmd->add_flag("--force", convert.force, "replace outputs that exist");
    convertCmd->add_option("-j,--jobs", convert.jobs, "files worked on at once (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    convertCmd->add_flag("-r,--recursive", convert.inputs.recursive, "take the recordings of subfolders too");
    CLI::Option* convertList = convertCmd
                                   ->add_option("--files-from", convert.inputs.filesFrom,
                                                "read more paths from LIST, one a line ('-': standard input)")
                                   ->type_name("LIST");
    convertCmd
        ->add_flag("-0,--null", convert.inputs.nulSeparated,
                   "the paths of LIST end with NUL, not a line break")
        ->needs(convertList);
    CLI::Option* recordings = convertCmd->add_option("INPUT", convert.args, "recordings, or folders of them");

    std::string playFile;
    CLI::App* playCmd = app.add_subcommand("play", "Play a puzzle's or a WAV file's sound to its end.");
    playCmd->add_option("FILE", playFile, "a puzzle or a WAV file")->required();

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

    if (infoCmd->parsed()) return RunInfo(info);
    if (extractCmd->parsed()) {
        if (puzzles->count() == 0 && filesFrom->count() == 0)
            return UsageError("PUZZLE or --files-from is required", extractCmd);
        if (const std::string problem = CheckNameTemplate(extract.name); !problem.empty())
            return UsageError(problem, extractCmd);
        return RunExtract(extract);
    }
    if (convertCmd->parsed()) {
        if (recordings->count() == 0 && convertList->count() == 0)
            return UsageError("INPUT or --files-from is required", convertCmd);
        if (const std::string problem = CheckNameTemplate(convert.name); !problem.empty())
            return UsageError(problem, convertCmd);
        if (convertRate != "auto") convert.settings.rate = std::stoi(convertRate);
        if (loudness->count() != 0) convert.settings.loudness = convertLoudness;
        Cli();
        return RunConvert(convert);
    }
    if (makeCmd->parsed()) {
        if (quote->count() == 0 && quoteFile->count() == 0)
            return UsageError("--quote or --quote-file is required", makeCmd);
        return RunMake(make);
    }
    return RunPlay(playFile);
}
