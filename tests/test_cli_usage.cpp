// brindlox-cli's command line, run as installed: help, version, and usage
// errors with their exit status and their hint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_run.h"

namespace {

// Runs the command-line program through RunCli and judges it by exit status, standard output and
// standard error. The first test covers requests that succeed: the version, the general help and
// the help of each command. The second feeds it bad argument lists and expects the same shape of
// failure from every one. Both are driven by tables local to the test, and each row is a run of
// its own, so a new case is a new row.
TEST(CliUsage, HelpAndVersionGoToStandardOutput)
{
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, newline included, so a change of version number has to be made
    // here too.
    EXPECT_EQ(version.out, "brindlox-cli 2.1.0\n");
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"info", "extract", "convert", "make", "sheet", "play"})
        EXPECT_NE(help.out.find(command), std::string::npos);
    // The options are searched for as plain substrings of the help, which lets operands such as
    // PUZZLE and FILE stand in the same list.
    struct Case {
        const char* command;
        std::vector<const char*> options;
    };
    for (const Case& c : std::vector<Case>{
             {"info", {"--json", "--quiet", "--recursive", "--files-from", "--null"}},
             {"extract",
              {"--name", "--text", "--force", "--jobs", "--recursive", "--files-from", "--null", "--output"}},
             {"convert",
              {"--output", "--name", "--rate", "--mono", "--loudness", "--start", "--length", "--end",
               "--fade-in", "--fade-out", "--force", "--jobs", "--quiet", "--recursive", "--files-from",
               "--null"}},
             {"make",
              {"--title", "--quote", "--quote-file", "--wav", "--output", "--force", "--convert", "--start",
               "--length", "--end", "--fade-in", "--fade-out", "--from", "--name", "--jobs", "--quiet"}},
             {"sheet",
              {"PUZZLE", "--output", "--from", "--title", "--players", "--force", "--recursive",
               "--files-from", "--null"}},
             {"play", {"FILE", "--pause", "--titles", "--quiet", "--recursive", "--files-from"}}}) {
        const CliResult r = RunCli({c.command, "--help"});
        EXPECT_EQ(r.status, 0) << c.command;
        EXPECT_EQ(r.err, "");
        for (const char* option : c.options)
            EXPECT_NE(r.out.find(option), std::string::npos) << c.command << option;
        // -j is one option, with one help text, wherever a command takes it.
        if (r.out.find("--jobs") != std::string::npos) {
            // The output itself decides whether this applies, so a command that gains --jobs is
            // held to the wording without a change to the table.
            EXPECT_NE(r.out.find("files worked on at once (default: one per processor)"), std::string::npos)
                << c.command;
        }
    }
}

TEST(CliUsage, UsageErrorsExitWithTwoAndAHint)
{
    struct Case {
        std::vector<std::string> args;
        std::string hint;       // the command whose --help the hint names
        std::string says = {};  // where given, the first line past "brindlox-cli: "
    };
    // The hint names the bare program until a known command has been read, then that command:
    // "frobnicate" gives "brindlox-cli", while "extract -j 0 x.pzl" gives "brindlox-cli extract".
    // In the last row the hex escape ends at '[', so the argument holds one ESC byte.
    const std::vector<Case> cases = {
        {{}, "brindlox-cli"},
        {{"frobnicate"}, "brindlox-cli"},
        {{"--bogus"}, "brindlox-cli"},
        {{"info"}, "brindlox-cli info"},
        {{"extract", "--bogus", "x.pzl"}, "brindlox-cli extract"},
        {{"extract", "x.pzl", "-o"}, "brindlox-cli extract"},
        {{"extract"}, "brindlox-cli extract"},
        {{"extract", "-j", "0", "x.pzl"}, "brindlox-cli extract"},
        {{"extract", "-j", "many", "x.pzl"}, "brindlox-cli extract"},
        {{"extract", "-0", "x.pzl"}, "brindlox-cli extract"},
        {{"extract", "--name", "{nope}.wav", "x.pzl"}, "brindlox-cli extract"},
        {{"make", "--title", "T", "--wav", "a.wav", "-o", "b.pzl"}, "brindlox-cli make"},
        {{"make", "--title", "T", "--quote", "Q", "--quote-file", "q", "--wav", "a.wav", "-o", "b.pzl"},
         "brindlox-cli make"},
        {{"make", "--quote", "Q", "--wav", "a.wav", "-o", "b.pzl"}, "brindlox-cli make"},
        {{"make", "--jobs", "2", "--title", "T", "--quote", "Q", "--wav", "a.wav", "-o", "b.pzl"},
         "brindlox-cli make",
         "--jobs goes with --from"},
        {{"play"}, "brindlox-cli play"},
        {{"play", "--pause", "-1", "a.pzl"}, "brindlox-cli play"},
        {{"play", "--pause", "soon", "a.pzl"}, "brindlox-cli play"},
        {{"play", "--pause", "inf", "a.pzl"}, "brindlox-cli play"},  // no wait a clock can hold
        {{"sheet", "a.pzl"}, "brindlox-cli sheet", "-o is required"},
        {{"sheet", "-o", "s.html"}, "brindlox-cli sheet", "PUZZLE, --files-from or --from is required"},
        {{"sheet", "a.pzl", "--from", "m.csv", "-o", "s.html"},
         "brindlox-cli sheet",
         "--from cannot go with PUZZLE or --files-from: the rows name the sounds"},
        {{"info", "-0", "a.pzl"}, "brindlox-cli info"},
        {{"extract", "--text", "--name", "{stem}.txt", "x.pzl"}, "brindlox-cli extract"},
        {{"info", "--\x1b[2J.pzl"}, "brindlox-cli info"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> lines = Lines(r.err);
        // An assertion that stops the test, because both lines are indexed below.
        ASSERT_EQ(lines.size(), 2u) << r.err;
        // Searching backwards from position 0 can match only there, so this is a test for the
        // prefix.
        EXPECT_EQ(lines[0].rfind("brindlox-cli: ", 0), 0u) << lines[0];
        // Matters for the row with the ESC byte: a terminal would act on it if the message
        // repeated it raw.
        EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
        if (!c.says.empty()) {
            // Compares the full line, so "sheet a.pzl" must give exactly "brindlox-cli: -o is
            // required".
            EXPECT_EQ(lines[0], "brindlox-cli: " + c.says);
        }
        // For the hint "brindlox-cli info" this is "Try 'brindlox-cli info --help' for more
        // information."
        EXPECT_EQ(lines[1], "Try '" + c.hint + " --help' for more information.");
    }
}

}  // namespace
