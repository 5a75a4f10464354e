// brindlox-cli make --convert and make --from, run as installed: the puzzle holds
// the bytes convert writes; each manifest row gives the puzzle a single make
// with the same fields gives; hostile manifests are told row by row.
#include <sndfile.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recordings.h"

namespace {

// The expected puzzle is built here from the WAV that a separate convert run leaves behind, so
// make is held to convert's output byte for byte without a stored sample. The quote goes in as "q"
// and is expected as "Q", since make stores it in capitals.
TEST(CliMakeConvert, ThePuzzleHoldsWhatConvertWrites)
{
    ScratchDir dir;
    WriteRecording(dir.file("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2,
                   Tone(600, 0.4, 48000, 2, 1.0));
    WriteBytes(dir.file("b.wav"), MakeWav(22050, 1, 16, 3000));
    // The options go to both commands, with --convert the one exception; the first of them also
    // labels the trace, so the list must not be empty.
    struct Case {
        const char* input;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"a.flac", {"--convert"}},
        {"a.flac", {"--rate", "22050"}},  // implies --convert
        {"a.flac", {"--mono", "--loudness", "-18"}},
        {"b.wav", {"--convert"}},  // kept by Load WAV: copied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.options[0]);
        // Each case writes c.wav and p.pzl over those of the case before, which is why both
        // commands carry --force.
        std::vector<std::string> convert = {"convert", "--force", "-o", dir.path(), "--name", "c.wav"};
        std::vector<std::string> make = {"make", "--force", "--title",         "T",  "--quote",
                                         "q",    "--wav",   dir.file(c.input), "-o", dir.file("p.pzl")};
        for (const std::string& o : c.options) {
            // The flag belongs to make; convert gets the other options. For {"--rate", "22050"}
            // both lists grow by the same two words, and make must work out for itself that it has
            // to convert.
            if (o != "--convert") convert.push_back(o);
            make.push_back(o);
        }
        convert.push_back(dir.file(c.input));
        const CliResult converted = RunCli(convert);
        // A failed convert has to stop the test here: the comparison below would otherwise read a
        // c.wav that is absent or left over from the case before.
        ASSERT_EQ(converted.status, 0) << converted.err;
        const CliResult made = RunCli(make);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(ReadBytes(dir.file("p.pzl")), PuzzleBytes("T", "Q", ReadBytes(dir.file("c.wav"))));
        // The loudness line comes as convert's does; one puzzle has no summary.
        EXPECT_EQ(made.err, converted.err);
    }
    // Without it, make keeps Load WAV's rules.
    const CliResult r = RunCli(
        {"make", "--title", "T", "--quote", "q", "--wav", dir.file("a.flac"), "-o", dir.file("no.pzl")});
    EXPECT_EQ(r.status, 1);
    // A refused sound must not leave an empty or half-written puzzle under the output name.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no.pzl")));
}

// The tests compare output with the name found on disk, so a row that leaves its output blank
// still needs the derived name here.
struct Puzzle {
    std::string title, quote, wav, output;  // as the row gives them
};

// Writes a.wav, b.wav and c.wav in dir/sounds.
void WriteSounds(const ScratchDir& dir)
{
    // The three sounds differ in rate, channels and sample format, so a row paired with the wrong
    // sound shows up in the bytes. The float file at 48000 can be made into a puzzle only with
    // --convert; rows run without that option can count on a.wav and b.wav alone.
    mkdir(dir.file("sounds").c_str(), 0777);
    WriteBytes(dir.file("sounds/a.wav"), MakeWav(44100, 2, 16, 2000));
    WriteBytes(dir.file("sounds/b.wav"), MakeWav(11025, 1, 8, 1500));
    WriteRecording(dir.file("sounds/c.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                   Tone(440, 0.3, 48000, 1, 0.5));
}

TEST(CliMakeFrom, EachRowIsThePuzzleOfASingleMake)
{
    ScratchDir dir;
    WriteSounds(dir);
    // One manifest packs in the forms a CSV reader must take: a byte order mark before the header,
    // CRLF line ends, an extra column, doubled quotes and a line break inside a quoted field, and
    // a blank line that is no row. The spaces around "  spaced  " and " kept " belong to the
    // fields. The second row's output is empty, so its puzzle takes the name of its wav, b.pzl.
    const std::string csv =
        "\xEF\xBB\xBF"
        "title,notes,quote,wav,output\r\n"
        "Rain,x,\"it never, \"\"ever\"\"\r\nrains\",a.wav,first.pzl\r\n"
        "\r\n"
        "Caf\xC3\xA9 \xE2\x82\xAC,y,\"the\nend\",b.wav,\r\n"
        "  spaced  ,z, kept ,c.wav,sub/third.pzl\r\n";
    WriteBytes(dir.file("sounds/quiz.csv"), Bytes(csv.begin(), csv.end()));
    // The same three rows as JSON lines: keys in another order, an unknown key, a blank line, an
    // output left out instead of empty, and no line feed after the last object. Equal results from
    // both forms show that the fields are read alike.
    const std::string jsonl =
        "{\"title\":\"Rain\",\"quote\":\"it never, "
        "\\\"ever\\\"\\r\\nrains\",\"wav\":\"a.wav\",\"output\":\"first.pzl\"}\n"
        "\n"
        "{\"wav\":\"b.wav\",\"quote\":\"the\\nend\",\"title\":\"Caf\xC3\xA9 \xE2\x82\xAC\",\"other\":1}\n"
        "{\"title\":\"  spaced  \",\"quote\":\" kept \",\"wav\":\"c.wav\",\"output\":\"sub/third.pzl\"}";
    WriteBytes(dir.file("sounds/quiz.jsonl"), Bytes(jsonl.begin(), jsonl.end()));
    // The fields as they should stand once the quoting and escapes are undone. They feed the
    // single makes below, so a parsing slip in either manifest form turns into a difference in
    // bytes.
    const std::vector<Puzzle> rows = {
        {"Rain", "it never, \"ever\"\r\nrains", "a.wav", "first.pzl"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", "the\nend", "b.wav", "b.pzl"},
        {"  spaced  ", " kept ", "c.wav", "sub/third.pzl"},
    };
    // What a single make writes from the same fields, in a UTF-8 locale.
    mkdir(dir.file("single").c_str(), 0777);
    // The single puzzles are named after their sounds, such as single/a.wav.pzl, which keeps them
    // apart because no two rows share a sound.
    for (const Puzzle& p : rows) {
        const CliResult r = RunCli({"make", "--convert", "--title", p.title, "--quote", p.quote, "--wav",
                                    dir.file("sounds/" + p.wav), "-o", dir.file("single/" + p.wav + ".pzl")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    for (const char* manifest : {"quiz.csv", "quiz.jsonl", "-"}) {
        SCOPED_TRACE(manifest);
        // A folder for each manifest keeps one run's puzzles from standing in for those of the
        // next, or from being refused as already there.
        const std::string out = dir.file(std::string("out-") + (manifest[0] == '-' ? "stdin" : manifest));
        mkdir(out.c_str(), 0777);
        mkdir((out + "/sub").c_str(), 0777);
        CliRun run;
        // Relative paths are the manifest's folder's; standard input's are the current folder's.
        run.args = {"make", "--from", manifest[0] == '-' ? "-" : dir.file(std::string("sounds/") + manifest),
                    "-o",   out,      "--convert",
                    "-j",   "3"};
        // For a manifest file the current folder is the one above sounds, where no a.wav lies, so
        // the run succeeds only if paths are taken from the manifest's folder. With "-" there is
        // no such folder, and the run has to start in sounds.
        run.cwd = manifest[0] == '-' ? dir.file("sounds") : dir.path();
        if (manifest[0] == '-') run.input = csv;
        const CliResult r = RunCli(run);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "3 made, 0 failed\n");
        for (const Puzzle& p : rows)
            EXPECT_EQ(ReadBytes(out + "/" + p.output), ReadBytes(dir.file("single/" + p.wav + ".pzl")))
                << p.output;
    }
}

TEST(CliMakeFrom, HostileManifestsAreToldRowByRow)
{
    ScratchDir dir;
    WriteSounds(dir);
    // The first message follows a prefix the loop adds; later messages in err must spell out the
    // prefix themselves. The names in made must be in sorted order, as the folder's listing is
    // sorted before the two are compared.
    struct Case {
        const char* what;
        std::string manifest;
        std::vector<std::string> made;  // the puzzles that are written
        std::string err;                // after "brindlox-cli: M:"
        int status;
    };
    const std::vector<Case> cases = {
        {"unclosed quote",
         "title,quote,wav\nA,a,a.wav\nB,\"never closed,b.wav\nC,c,c.wav\n",
         {"a.pzl"},
         "3: not CSV: a quoted field is never closed\n1 made, 1 failed\n",
         1},
        {"stray quote",
         "title,quote,wav\nA,a,a.wav\nB,x\"y,b.wav\nC,c,c.wav\n",
         {"a.pzl"},
         "3: not CSV: a quote inside an unquoted field, or text after a closing quote\n1 made, 1 failed\n",
         1},
        {"short and long rows",
         "title,quote,wav\r\nA,a\r\nB,b,b.wav\r\nC,c,c.wav,more\r\n",
         {"b.pzl"},
         "2: the row has 2 fields; the header has 3\nbrindlox-cli: M:4: the row has 4 fields; the header has "
         "3\n"
         "1 made, 2 failed\n",
         1},
        {"a row across lines",
         "title,quote,wav\nA,\"one\n\ntwo\",zzz.wav\nC,c,yyy.wav\n",
         {},
         "2: zzz.wav: No such file or directory\nbrindlox-cli: M:5: yyy.wav: No such file or directory\n"
         "0 made, 2 failed\n",
         1},
        {"not UTF-8",
         "title,quote,wav\nA\xE9,a,a.wav\nB,b,b.wav\n",
         {"b.pzl"},
         "2: the title is not UTF-8 (byte 0xE9 at offset 1)\n1 made, 1 failed\n",
         1},
        {"two rows, one puzzle",
         "title,quote,wav,output\nA,a,a.wav,x.pzl\nB,b,b.wav,x.pzl\n",
         {"x.pzl"},
         "3: would write OUT/x.pzl, as the row of line 2 does\n1 made, 1 failed\n",
         1},
        {"outputs outside",
         "title,quote,wav,output\nA,a,a.wav,../x.pzl\nB,b,b.wav,/tmp/x.pzl\nC,c,c.wav,.x.pzl\n",
         {},
         "2: the output ../x.pzl is no name inside the output folder (no '/' in front, no empty, '.' or '..' "
         "part, nothing hidden)\nbrindlox-cli: M:3: the output /tmp/x.pzl is no name inside the output "
         "folder (no '/' in front, no empty, '.' or '..' part, nothing hidden)\nbrindlox-cli: M:4: the "
         "output "
         ".x.pzl is no name inside the output folder (no '/' in front, no empty, '.' or '..' part, nothing "
         "hidden)\n0 made, 3 failed\n",
         1},
        {"no wav column",
         "title,quote,sound\nA,a,a.wav\n",
         {},
         "1: the header names no column wav (it needs title, quote and wav; output, start, length, end, "
         "fade_in "
         "and fade_out are optional)\n",
         1},
        {"JSON lines",
         "{\"title\":\"A\",\"quote\":\"a\",\"wav\":\"a.wav\"}\n[1]\n{\"title\":2,\"quote\":\"b\",\"wav\":\"b."
         "wav\"}\n"
         "{\"title\":\"C\",\"wav\":\"c.wav\"}\n{\"title\":\"C\",\"quote\":\"\xff\",\"wav\":\"c.wav\"}\n",
         {"a.pzl"},
         "2: the line is not a JSON object\nbrindlox-cli: M:3: the object's title is not a string\n"
         "brindlox-cli: M:4: the object has no quote\nbrindlox-cli: M:5: the line is not a JSON object\n"
         "1 made, 4 failed\n",
         1},
        {"a quote the code page lacks",
         "title,quote,wav\nA,\xE2\x9C\x93,a.wav\n",
         {},
         "2: OUT/a.pzl: the quote holds '\xE2\x9C\x93' (U+2713), which has no Windows-1252 form\n0 made, 1 "
         "failed\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index in the vector numbers its folder, out-0, out-1 and so on. This needs c
        // to be a reference into cases, not a copy.
        const std::string out = dir.file(std::string("out-") + std::to_string(&c - cases.data()));
        mkdir(out.c_str(), 0777);
        WriteBytes(dir.file("sounds/M"), Bytes(c.manifest.begin(), c.manifest.end()));
        CliRun run;
        run.args = {"make", "--from", "M", "-o", out, "-j", "2"};
        // Running inside sounds lets the manifest be given as plain M, so messages begin with "M:"
        // and name sounds as the rows do, without the scratch path.
        run.cwd = dir.file("sounds");
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, c.status);
        std::string err = "brindlox-cli: M:" + c.err;
        // OUT stands for a path known only at run time. The replacement repeats until the key is
        // gone, so it ends only if the path put in does not contain the key itself.
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"SOUNDS", dir.file("sounds")},
                                         std::pair<std::string, std::string>{"OUT", out}})
            for (size_t at; (at = err.find(key)) != std::string::npos;) err.replace(at, key.size(), value);
        // Whichever worker finishes first, the lines come in the rows' order.
        EXPECT_EQ(r.err, err);
        // Directory order is unspecified, hence the sort. Comparing the whole listing also catches
        // leftover temporary files and puzzles of rows that were reported as failed.
        std::vector<std::string> written;
        for (const auto& e : std::filesystem::directory_iterator(out)) written.push_back(e.path().filename());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.made);
    }
}

TEST(CliMakeFrom, TakesNoFieldsOfItsOwn)
{
    // No m.csv exists, so status 2 with this message shows that the clash of options is found
    // before the manifest is opened. Status 1, by contrast, is for rows or sounds that fail.
    for (const char* field : {"--title", "--quote", "--wav", "--quote-file"}) {
        const CliResult r = RunCli({"make", "--from", "m.csv", field, "x"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Lines(r.err).at(0), std::string("brindlox-cli: ") + field +
                                          " cannot go with --from: the rows of MANIFEST give them");
    }
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"-j", "2"}, "--jobs goes with --from"},
        {{"--name", "{n}"}, "--name goes with --from"},
    };
    for (const Case& c : cases) {
        // These arguments form a complete single make, so the added option is the only thing to
        // complain about. The short -j is reported under its long name, --jobs.
        std::vector<std::string> args = {"make",  "--title", "T",  "--quote", "q",
                                         "--wav", "a.wav",   "-o", "p.pzl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Lines(r.err).at(0), "brindlox-cli: " + c.error);
    }
    // Three ways to be wrong: a placeholder that is not offered beside one that is, an unknown one
    // alone, and a brace never closed. They share one message, which ends with the template as
    // given.
    for (const std::string name : {"{dir}/{stem}", "{nope}", "{n"}) {
        const CliResult r = RunCli({"make", "--from", "m.csv", "--name", name});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Lines(r.err).at(0),
                  "brindlox-cli: the name template of make --from may hold only {stem}, {title} and {n} in "
                  "braces: " +
                      name);
    }
    const CliResult empty = RunCli({"make", "--from", "m.csv", "--name", ""});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(Lines(empty.err).at(0), "brindlox-cli: the name template is empty");
}

// --name gives a row that names no output its puzzle: {n} its place among the
// rows, {title} its title made fit for a file name, {stem} its wav's stem.
TEST(CliMakeFrom, NamesFollowTheTemplateInTheRowsOrder)
{
    ScratchDir dir;
    WriteSounds(dir);
    // Ten rows of one clip, so that {n} takes two digits; the fourth names its own.
    std::string csv = "title,quote,wav,output\n";
    for (int k = 1; k <= 10; ++k)
        csv += (k == 7 ? std::string("a/b") : "T" + std::to_string(k)) + ",q" + std::to_string(k) +
               ",sounds/a.wav," + (k == 4 ? "own.pzl" : "") + "\n";
    WriteBytes(dir.file("m.csv"), Bytes(csv.begin(), csv.end()));
    const Bytes wav = ReadBytes(dir.file("sounds/a.wav"));
    struct Case {
        const char* name;
        std::vector<std::string> files;  // rows 1 to 10
    };
    // Row 4 keeps own.pzl but still uses up its number, so 05 follows it. A slash in the template
    // makes a folder while the one in the title becomes "a_b"; .pzl is added unless the template
    // brings its own ending, as .puz does.
    const std::vector<Case> cases = {
        {"{n} {title}",
         {"01 T1.pzl", "02 T2.pzl", "03 T3.pzl", "own.pzl", "05 T5.pzl", "06 T6.pzl", "07 a_b.pzl",
          "08 T8.pzl", "09 T9.pzl", "10 T10.pzl"}},
        {"{stem}-{n}.puz",
         {"a-01.puz", "a-02.puz", "a-03.puz", "own.pzl", "a-05.puz", "a-06.puz", "a-07.puz", "a-08.puz",
          "a-09.puz", "a-10.puz"}},
        {"round/{n}",
         {"round/01.pzl", "round/02.pzl", "round/03.pzl", "own.pzl", "round/05.pzl", "round/06.pzl",
          "round/07.pzl", "round/08.pzl", "round/09.pzl", "round/10.pzl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string("out-") + std::to_string(&c - cases.data()));
        const CliResult r =
            RunCli({"make", "--from", dir.file("m.csv"), "-o", out, "--name", c.name, "-j", "4"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "10 made, 0 failed\n");
        // Here k counts from 0, so k == 6 is row 7. Its puzzle must hold the title "a/b"
        // unchanged, as only the file name is altered.
        for (size_t k = 0; k < c.files.size(); ++k) {
            const std::string title = k == 6 ? "a/b" : "T" + std::to_string(k + 1);
            EXPECT_EQ(ReadBytes(out + "/" + c.files[k]), PuzzleBytes(title, "Q" + std::to_string(k + 1), wav))
                << c.files[k];
        }
    }
    // Without a template that tells them apart, the second row of a clip is refused.
    const CliResult r = RunCli({"make", "--from", dir.file("m.csv"), "-o", dir.file("plain"), "-j", "4"});
    EXPECT_EQ(r.status, 1);
    std::string want;
    for (int line = 3; line <= 11; ++line)
        if (line != 5)
            want += "brindlox-cli: " + dir.file("m.csv") + ":" + std::to_string(line) + ": would write " +
                    dir.file("plain/a.pzl") + ", as the row of line 2 does\n";
    EXPECT_EQ(r.err, want + "2 made, 8 failed\n");
}

// A manifest is read as it comes: a two-row one costs what its rows cost, not
// the most a manifest may hold.
TEST(CliMakeFrom, ASmallManifestTakesLittleMemory)
{
    ScratchDir dir;
    WriteSounds(dir);
    const std::string csv = "title,quote,wav\nA,one,sounds/a.wav\nB,two,sounds/b.wav\n";
    WriteBytes(dir.file("m.csv"), Bytes(csv.begin(), csv.end()));
    CliRun run;
    run.args = {"make", "--from", dir.file("m.csv"), "-j", "1", "-o", dir.file("out")};
    // The peak counts resident memory, so the limit of 160 MiB leaves room above the sanitizers'
    // 60 yet is passed if a buffer of the full 256 is filled for two short rows.
    run.measurePeak = true;
    const CliResult r = RunCli(run);
    ASSERT_EQ(r.status, 0) << r.err;
    // The sanitizers' own share is some 60 MiB; a manifest's whole bound is 256.
    EXPECT_LT(r.peakResidentKiB, 160 * 1024);
}

}  // namespace
