// brindlox-cli in a locale whose encoding is not UTF-8: what it reads on its command
// line and writes to the terminal is in that encoding, JSON stays UTF-8, and the
// system's own reasons arrive in the locale's language and encoding.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "puzzle/puzzle.h"
#include "state/state.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"
#include "support/window_text.h"

namespace {

const char kLatin9[] = "de_DE.ISO-8859-15";  // '€' is 0xA4 there, 0x80 in Windows-1252
const char kLatin2[] = "pl_PL.ISO-8859-2";   // 'ł' is 0xB3 there, and no character of Windows-1252

class CliLocaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* spec : {"de_DE ISO-8859-15", "pl_PL ISO-8859-2"}) {
            const std::string input(spec, 5), charmap(spec + 6);
            const std::string name = input + "." + charmap;
            const std::string command =
                "localedef -i " + input + " -f " + charmap + " '" + locales_.file(name) + "' >/dev/null 2>&1";
            std::system(command.c_str());  // warns, and says so in its status, about things it still makes
            if (access((locales_.file(name) + "/LC_CTYPE").c_str(), F_OK) != 0)
                GTEST_SKIP() << "localedef made no " << name;
        }
    }

    CliResult Run(const std::vector<std::string>& args, const char* locale = kLatin9)
    {
        CliRun run;
        run.args = args;
        run.env = {{"LOCPATH", locales_.path()}, {"LC_ALL", locale}, {"LANGUAGE", ""}};
        return RunCli(run);
    }

    ScratchDir locales_;
    ScratchDir dir_;
};

TEST_F(CliLocaleTest, TextIsTheLocalesAndJsonIsUtf8)
{
    WriteBytes(dir_.file("in.wav"), MakeWav(22050, 1, 16, 100));
    // The title and quote as typed in Latin-9.
    CliResult r = Run({"make", "--title", "5 \xa4", "--quote", "gr\xfc\xdf", "--wav", dir_.file("in.wav"),
                       "-o", dir_.file("p.pzl")});
    ASSERT_EQ(r.status, 0) << r.err;
    {
        PuzzleFields fields;
        BoxRecorder boxes;
        UseFileName(dir_.file("p.pzl"));
        LoadPuzzleFile();
        EXPECT_EQ(WindowText(hTitleEdit), "5 \x80");
        EXPECT_EQ(WindowText(hQuoteEdit), "GR\xdc\xdf");
    }
    r = Run({"info", dir_.file("p.pzl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Title:       5 \xa4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Quote:       GR\xdc\xdf\n"), std::string::npos) << r.out;
    r = Run({"info", "--json", dir_.file("p.pzl")});
    EXPECT_NE(r.out.find("\"title\":\"5 \xe2\x82\xac\""), std::string::npos) << r.out;
    // A character Latin-2 has and Windows-1252 has not, named as typed.
    r = Run({"make", "--title",
             "\xb3\xf3"
             "d\xbc",
             "--quote", "q", "--wav", dir_.file("in.wav"), "-o", dir_.file("q.pzl")},
            kLatin2);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).at(0), "brindlox-cli: " + dir_.file("q.pzl") +
                                      ": the title holds '\xb3' (U+0142), which has no Windows-1252 form");
}

TEST_F(CliLocaleTest, TheSystemsReasonComesInTheLocalesEncoding)
{
    WriteBytes(dir_.file("in.wav"), MakeWav(22050, 1, 16, 100));
    const CliResult r = Run(
        {"make", "--title", "T", "--quote", "Q", "--wav", dir_.file("in.wav"), "-o", "/dev/full", "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).at(0),
              "brindlox-cli: /dev/full: Error writing puzzle file! Auf dem Ger\xe4t ist kein Speicherplatz "
              "mehr verf\xfcgbar");
}

}  // namespace
