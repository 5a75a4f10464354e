// The companion's commands, each in a file of its own that declares its options
// and checks them once the line is parsed.  A new command is one file and one
// row of main.cpp's table.
#pragma once

namespace CLI {
class App;
}
class CliBackend;

struct Command {
    const char* name;
    const char* summary;
    // Adds the command's options to its subcommand, bound to the file's own state.
    void (*addOptions)(CLI::App& command);
    // Runs it once the line is parsed: 0 when every file succeeded, 1 when some
    // failed, or UsageError's status for what the parser could not check.
    int (*run)(const CLI::App& command, CliBackend& backend);
};

void AddInfoOptions(CLI::App& command);
int RunInfo(const CLI::App& command, CliBackend& backend);

void AddExtractOptions(CLI::App& command);
int RunExtract(const CLI::App& command, CliBackend& backend);

void AddMakeOptions(CLI::App& command);
int RunMake(const CLI::App& command, CliBackend& backend);

void AddPlayOptions(CLI::App& command);
int RunPlay(const CLI::App& command, CliBackend& backend);

void AddConvertOptions(CLI::App& command);
int RunConvert(const CLI::App& command, CliBackend& backend);

void AddSheetOptions(CLI::App& command);
int RunSheet(const CLI::App& command, CliBackend& backend);
