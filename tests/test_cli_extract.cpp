// brindlox-cli extract, run as installed: sounds out byte for byte, folders,
// lists and name templates, one bad file among good ones, no overwriting, and
// batches that are killed or interrupted.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "puzzle/puzzle.h"
#include "support/cli_puzzles.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"

namespace fs = std::filesystem;

namespace {

// The build gives this folder as a string literal; the puzzles that end too early are taken from
// it.
const std::string kFixtures = BRINDLOX_FIXTURES;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The names in a folder that are not a save's temporary (dot) files.
std::set<std::string> Outputs(const std::string& dir)
{
    // A set sorts the names, so comparisons do not depend on the order in which the folder lists
    // them. Subfolders count as names too.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.') names.insert(name);
    }
    return names;
}

// A round trip: puzzles saved through the window's own code must give their sounds back unchanged,
// with one worker and with three.
TEST(CliExtract, GivesBackTheSoundsOfPuzzlesTheWindowMadeByteForByte)
{
    // The text is the title, an empty line, the quote and a line end, so two empty fields still
    // give three line feeds. In Windows-1252 the byte E9 is é and 80 is the euro sign; both must
    // come out as UTF-8.
    struct Case {
        const char* stem;
        Bytes wav;
        std::string title;  // Windows-1252, as the fields hold it
        std::string quote;
        std::string text;  // the .txt expected: UTF-8, LF line ends
    };
    // Sizes on both sides of the 1024-byte block, and a sound of some size.
    const std::vector<Case> cases = {
        {"tiny", MakeWav(11025, 1, 8, 10), "", "", "\n\n\n"},
        {"block", MakeWav(22050, 1, 16, 490), "Block", "ONE", "Block\n\nONE\n"},
        {"block+1", MakeWav(44100, 1, 8, 981), "Caf\xe9 \x80",
         "\xc7"
         "A VA\r\nOUI",
         "Café €\n\nÇA VA\nOUI\n"},
        {"long", MakeWav(22050, 2, 16, 300000), std::string(79, 'T'), std::string(4095, 'Q'),
         std::string(79, 'T') + "\n\n" + std::string(4095, 'Q') + "\n"},
    };
    // The 44-byte header and 490 samples of two bytes make 1024; 981 samples of one byte make
    // 1025. Were MakeWav to change, these stop the test before it passes without trying the
    // block's edge.
    ASSERT_EQ(cases[1].wav.size(), 1024u);
    ASSERT_EQ(cases[2].wav.size(), 1025u);
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("out"));
    for (const Case& c : cases) SaveWithWindow(dir.file("in/") + c.stem + ".pzl", c.title, c.quote, c.wav);

    // The second round writes the same names again, which is why --force is given.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const CliResult r =
            RunCli({"extract", "-o", dir.file("out"), "--text", "-j", jobs, "--force", dir.file("in")});
        EXPECT_EQ(r.status, 0) << r.err;
        // Not a terminal: the summary alone.
        EXPECT_EQ(r.err, "4 extracted, 0 failed\n");
        for (const Case& c : cases) {
            EXPECT_EQ(ReadBytes(dir.file("out/") + c.stem + ".wav"), c.wav) << c.stem;
            EXPECT_EQ(Text(ReadBytes(dir.file("out/") + c.stem + ".txt")), c.text) << c.stem;
        }
        // One .wav and one .txt for each puzzle and nothing else, 8 names in all.
        EXPECT_EQ(Outputs(dir.file("out")).size(), 2 * cases.size());
    }
}

// Mixes two good puzzles with five inputs that fail in different ways. The good ones stand first
// and last by name, so a run that stopped at a failure would lose z-good.
TEST(CliExtract, OneBadFileNeverStopsTheOthers)
{
    ScratchDir dir;
    const std::string in = dir.file("in");
    fs::create_directory(in);
    const Bytes wav = MakeWav(44100, 2, 16, 1000);
    SaveWithWindow(in + "/a-good.pzl", "A", "A", wav);
    SaveWithWindow(in + "/z-good.pzl", "Z", "Z", wav);
    WriteBytes(in + "/b-wav.pzl", wav);
    // A well-formed puzzle without a sound: it reads without error, yet there is nothing to
    // extract.
    WriteBytes(in + "/c-silent.pzl", PuzzleBytes("T", "Q", {}));
    fs::copy_file(kFixtures + "/short-title.pzl", in + "/d-cut.pzl");
    fs::copy_file(kFixtures + "/short-quote.pzl", in + "/e-cut.pzl");

    const CliResult r = RunCli({"extract", "-j", "2", "-o", dir.path(), in, dir.file("missing.pzl")});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.err);
    // The last line is the summary and is left out. With two workers the errors may come in a
    // different order, so they are compared as a set.
    const std::set<std::string> errors(lines.begin(), lines.end() - 1);
    EXPECT_EQ(errors, (std::set<std::string>{
                          "brindlox-cli: " + in + "/b-wav.pzl: This is not a valid Brindlox Puzzle!",
                          "brindlox-cli: " + in + "/c-silent.pzl: holds no sound",
                          "brindlox-cli: " + in + "/d-cut.pzl: Error reading puzzle title!",
                          "brindlox-cli: " + in + "/e-cut.pzl: Error reading puzzle Quote!",
                          "brindlox-cli: " + dir.file("missing.pzl") + ": No such file or directory",
                      }));
    // Six puzzles in the folder and the missing one make seven.
    EXPECT_EQ(lines.back(), "2 extracted, 5 failed");
    // The output folder is the parent of the input folder, so "in" itself is listed beside the two
    // sounds.
    EXPECT_EQ(Outputs(dir.path()), (std::set<std::string>{"a-good.wav", "in", "z-good.wav"}));
    EXPECT_EQ(ReadBytes(dir.file("z-good.wav")), wav);
}

TEST(CliExtract, TakesFoldersListsAndNameTemplates)
{
    ScratchDir dir;
    const std::string d = dir.file("d");
    fs::create_directories(d + "/sub");
    // The three spellings of the extension show that its case does not matter. The first title
    // holds a slash and a tab, both unfit for a file name.
    const std::map<std::string, std::string> titles = {
        {"d/a.pzl", "Tea/Time\tTwo"}, {"d/B.PZL", "Caf\xe9"}, {"d/c.Pzl", "C"}, {"d/sub/e.pzl", "E"}};
    for (const auto& [path, title] : titles)
        SaveWithWindow(dir.file(path), title, "Q", MakeWav(11025, 1, 8, 64));
    // Not a puzzle, and in none of the expected sets: a folder gives its puzzles and passes over
    // the rest without an error.
    WriteBytes(d + "/notes.txt", {'x'});
    fs::create_directory_symlink(d, d + "/sub/loop");  // never entered

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::set<std::string> made;
    };
    // Without -r the subfolder is left alone. In the -0 case the NUL is added as a character,
    // since inside a literal it would end the C string that is appended.
    const std::vector<Case> cases = {
        {"a folder", {d}, "", {"a.wav", "B.wav", "c.wav"}},
        {"-r", {"-r", d}, "", {"a.wav", "B.wav", "c.wav", "e.wav"}},
        {"a list", {"--files-from", dir.file("list")}, "", {"a.wav", "e.wav"}},
        {"standard input", {"--files-from", "-"}, d + "/c.Pzl\n" + d + "/sub\n", {"c.wav", "e.wav"}},
        {"-0", {"--files-from", "-", "-0"}, d + "/a.pzl" + '\0' + d + "/B.PZL" + '\0', {"a.wav", "B.wav"}},
        {"{title}", {"--name", "{title}.wav", d}, "", {"Tea_Time_Two.wav", "Café.wav", "C.wav"}},
        {"{stem} and {title}", {"--name", "{stem}-{title}.snd", d + "/c.Pzl"}, "", {"c-C.snd"}},
    };
    // The empty line between the two entries is skipped when a list is read by lines.
    const std::string list = d + "/a.pzl\n\n" + d + "/sub/e.pzl\n";
    WriteBytes(dir.file("list"), Bytes(list.begin(), list.end()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The difference of addresses is the case's index, which holds because c is a reference
        // into the vector; a copy would have an unrelated address. A folder for each case keeps
        // its outputs apart.
        const std::string out = dir.file(std::string("out-") + std::to_string(&c - cases.data()));
        fs::create_directory(out);
        CliRun run;
        run.args = {"extract", "-o", out};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.input = c.input;
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Outputs(out), c.made);
    }
}

// The claim to a name goes by the order of the inputs, so d/a.pzl keeps out/a.wav with one worker
// or two.
TEST(CliExtract, ANameTwoInputsWouldWriteIsAnErrorForTheSecond)
{
    ScratchDir dir;
    fs::create_directories(dir.file("d/sub"));
    // The two sounds differ in their rate, so the bytes of the output tell which puzzle wrote it.
    const Bytes first = MakeWav(11025, 1, 8, 100), second = MakeWav(22050, 1, 8, 100);
    SaveWithWindow(dir.file("d/a.pzl"), "Same", "1", first);
    SaveWithWindow(dir.file("d/sub/a.pzl"), "Same", "2", second);
    fs::create_directory(dir.file("out"));
    for (int jobs = 1; jobs <= 2; ++jobs) {
        const CliResult r = RunCli(
            {"extract", "-r", "--force", "-j", std::to_string(jobs), "-o", dir.file("out"), dir.file("d")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"brindlox-cli: " + dir.file("d/sub/a.pzl") +
                                                              ": would write " + dir.file("out/a.wav") +
                                                              ", as " + dir.file("d/a.pzl") + " does",
                                                          "1 extracted, 1 failed"}));
        // With --force the second puzzle could have replaced the first one's output; between two
        // inputs of one run that is still refused.
        EXPECT_EQ(ReadBytes(dir.file("out/a.wav")), first);
    }
    // Through the title as well.
    const CliResult r =
        RunCli({"extract", "-r", "--name", "{title}.wav", "-o", dir.file("out"), dir.file("d")});
    // This run has no --force and needs none: Same.wav is a new name in a folder that already
    // holds a.wav.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).back(), "1 extracted, 1 failed");
    EXPECT_EQ(ReadBytes(dir.file("out/Same.wav")), first);
}

// Every file under dir, by its path relative to dir.
std::set<std::string> Tree(const std::string& dir)
{
    std::set<std::string> files;
    // Folders are left out, so an empty one does not show in the result.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) files.insert(fs::relative(e.path(), dir).string());
    return files;
}

// Runs name templates inside a fresh working folder and compares the whole tree that results, so
// that a file too many is found as well as one missing.
TEST(CliExtract, NamesNumberTheBatchKeepTheTreeAndMakeTheirFolders)
{
    ScratchDir dir;
    fs::create_directories(dir.file("d/sub/deep"));
    fs::create_directory(dir.file("many"));
    std::map<std::string, Bytes> sounds;
    const auto save = [&](const std::string& path, const std::string& title) {
        Bytes wav = MakeWav(11025, 1, 8, 64);
        // Byte 50 lies past the 44-byte header, among the samples. The mark is the number of
        // sounds saved before this one, so it has to be taken before the map grows.
        wav[50] = static_cast<unsigned char>(sounds.size());  // each sound its own
        SaveWithWindow(dir.file(path), title, "Q", wav);
        sounds[path] = wav;
    };
    save("d/a.pzl", "Tea");
    save("d/sub/b.pzl", "Bee");
    save("d/sub/deep/c.pzl", "Sea");
    save("x.pzl", "Ex");
    // Eleven puzzles, so that the numbers need two digits. The names p10 to p20 sort alike as text
    // and as numbers, which fixes the order they are counted in.
    for (int i = 0; i < 11; ++i) save("many/p" + std::to_string(10 + i) + ".pzl", "T");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> made;  // output -> the puzzle whose sound it holds
    };
    std::map<std::string, std::string> numbered;
    for (int i = 0; i < 11; ++i) {
        char name[16];
        // The expected names run from 01-p10.wav to 11-p20.wav.
        std::snprintf(name, sizeof name, "%02d-p%d.wav", i + 1, 10 + i);
        numbered[name] = "many/p" + std::to_string(10 + i) + ".pzl";
    }
    // {dir} is the path below the folder that was given, with or without its final slash. For
    // a.pzl directly in it and for x.pzl, given by itself, it is empty, and the slash after it
    // goes too.
    const std::vector<Case> cases = {
        {"{dir} keeps the tree, -o is made",
         {"-r", "--name", "{dir}/{stem}.wav", "-o", "new/deeper", dir.file("d"), dir.file("x.pzl")},
         {{"new/deeper/a.wav", "d/a.pzl"},
          {"new/deeper/sub/b.wav", "d/sub/b.pzl"},
          {"new/deeper/sub/deep/c.wav", "d/sub/deep/c.pzl"},
          {"new/deeper/x.wav", "x.pzl"}}},
        {"{dir} of a folder given with a slash",
         {"-r", "--name", "w/{dir}/{stem}.wav", dir.file("d/sub/")},
         {{"w/b.wav", "d/sub/b.pzl"}, {"w/deep/c.wav", "d/sub/deep/c.pzl"}}},
        {"{n} padded to the batch's width, .wav added", {"--name", "{n}-{stem}", dir.file("many")}, numbered},
        {"one input: {n} is 1", {"--name", "{n}", dir.file("x.pzl")}, {{"1.wav", "x.pzl"}}},
        {"{title} with no extension: .wav and .txt",
         {"--name", "{title}", "--text", dir.file("d/a.pzl")},
         {{"Tea.wav", "d/a.pzl"}, {"Tea.txt", ""}}},
        {"--text beside a sound in its folder",
         {"-r", "--text", "--name", "{dir}/{stem}.snd", dir.file("d/sub")},
         {{"b.snd", "d/sub/b.pzl"}, {"b.txt", ""}, {"deep/c.snd", "d/sub/deep/c.pzl"}, {"deep/c.txt", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file("out-" + std::to_string(&c - cases.data()));
        fs::create_directory(out);
        CliRun run;
        run.args = {"extract"};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        // Relative outputs land here, so Tree sees the folders made by the template and by -o.
        run.cwd = out;
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected;
        for (const auto& [made, from] : c.made) {
            expected.insert(made);
            // An empty source marks a .txt output: its name is expected below, but it holds no
            // sound to compare.
            if (!from.empty()) {
                EXPECT_EQ(ReadBytes(out + "/" + made), sounds[from]) << made;
            }
        }
        EXPECT_EQ(Tree(out), expected);
    }
    // The text of a {title} output, read back.
    EXPECT_EQ(Text(ReadBytes(dir.file("out-4/Tea.txt"))), "Tea\n\nQ\n");
}

TEST(CliExtract, ATitleNeverNamesAFolderAboveNothingOrAHiddenFile)
{
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    // Titles that would mean a folder, nothing or a hidden file if used as they are. An empty one,
    // "." and ".." become "_"; in the others the slash or the first dot is replaced, so "..."
    // gives "_..".
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"p1", ".."}, {"p2", "."}, {"p3", ""}, {"p4", ".hidden"}, {"p5", "a/b"}, {"p6", "..."}};
    for (const auto& [stem, title] : titles)
        SaveWithWindow(dir.file("in/" + stem + ".pzl"), title, "Q", MakeWav(11025, 1, 8, 64));
    // The output folder lies inside top and the tree is listed from top, so a file that climbed
    // out of it would show.
    fs::create_directories(dir.file("top/out"));

    CliResult r =
        RunCli({"extract", "--name", "{title}/{stem}.wav", "-o", dir.file("top/out"), dir.file("in")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tree(dir.file("top")),
              (std::set<std::string>{"out/_/p1.wav", "out/_/p2.wav", "out/_/p3.wav", "out/_hidden/p4.wav",
                                     "out/a_b/p5.wav", "out/_../p6.wav"}));
    // Starts the second run without the first one's files; the folder is made again.
    fs::remove_all(dir.file("top/out"));
    // The same rule where the title is the file's own name and not that of a folder.
    r = RunCli({"extract", "--name", "{title}.wav", "-o", dir.file("top/out"), dir.file("in/p3.pzl"),
                dir.file("in/p4.pzl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tree(dir.file("top")), (std::set<std::string>{"out/_.wav", "out/_hidden.wav"}));
}

TEST(CliExtract, ManyInputsOfOneNameLeaveTheFirstOnesOutputWhateverFinishesFirst)
{
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    std::vector<Bytes> sounds;
    for (int i = 0; i < 40; ++i) {
        // The first the largest, so that the others finish before it.
        Bytes wav = MakeWav(22050, 1, 16, i == 0 ? 400000 : 64);
        // Byte 60 is a sample, past the 44-byte header, and i tells the forty sounds apart. The
        // names p100 to p139 sort in the order of i, so sounds[0] is the one that must win.
        wav[60] = static_cast<unsigned char>(i);
        sounds.push_back(wav);
        SaveWithWindow(dir.file("in/p" + std::to_string(100 + i) + ".pzl"), "Same", "Q", wav);
    }
    // And one of another name among them.
    SaveWithWindow(dir.file("in/p150.pzl"), "Other", "Q", MakeWav(11025, 1, 8, 64));
    fs::create_directory(dir.file("out"));
    const CliResult r =
        RunCli({"extract", "-j", "4", "--name", "{title}.wav", "-o", dir.file("out"), dir.file("in")});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.err);
    // 39 refusals and the summary.
    ASSERT_EQ(lines.size(), 40u) << r.err;
    std::set<std::string> refused;
    // Stops before the last line, which is the summary.
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        const std::string tail =
            ": would write " + dir.file("out/Same.wav") + ", as " + dir.file("in/p100.pzl") + " does";
        // The subtraction below is unsigned, and a shorter line would make it wrap round.
        ASSERT_GT(lines[k].size(), tail.size());
        EXPECT_EQ(lines[k].substr(lines[k].size() - tail.size()), tail);
        refused.insert(lines[k]);
    }
    // 39 different lines, so no input was refused twice and none was passed over.
    EXPECT_EQ(refused.size(), 39u);
    EXPECT_EQ(lines.back(), "2 extracted, 39 failed");
    // The large first sound is there whole, although the small ones had less to do.
    EXPECT_EQ(ReadBytes(dir.file("out/Same.wav")), sounds[0]);
    EXPECT_EQ(Outputs(dir.file("out")), (std::set<std::string>{"Other.wav", "Same.wav"}));
}

TEST(CliExtract, WhatTheWalkCannotReadIsAFailureWithItsReason)
{
    ScratchDir dir;
    const std::string d = dir.file("d");
    fs::create_directories(d + "/sub");
    SaveWithWindow(d + "/sub/ok.pzl", "T", "Q", MakeWav(11025, 1, 8, 64));
    // A link whose target does not exist: it is listed as a puzzle, and opening it fails.
    fs::create_symlink(d + "/nowhere", d + "/gone.pzl");
    // A folder so deep that its path is past PATH_MAX: made step by step from
    // the one above, as no path could reach it.
    const std::string step(200, 'x');
    // The work goes by folder descriptors: each step gives the kernel one name of 200 bytes and
    // not the growing path.
    int at = open(d.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    // 25 steps of 201 bytes, slash included, are 5025 bytes, past the 4096 of PATH_MAX.
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(mkdirat(at, step.c_str(), 0755), 0);
        const int next = openat(at, step.c_str(), O_RDONLY | O_DIRECTORY);
        // Closed before the check, so that a failed open does not leave it behind.
        close(at);
        ASSERT_GE(next, 0);
        at = next;
    }
    close(at);

    const CliResult r = RunCli({"extract", "-r", "-o", dir.path(), d});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "brindlox-cli: " + d + "/gone.pzl: No such file or directory");
    // rfind from position 0 is a test for a prefix. The full path is not compared, as it depends
    // on where the walk gave up.
    EXPECT_EQ(lines[1].rfind("brindlox-cli: " + d + "/" + step + "/", 0), 0u);
    // ": File name too long" is 20 characters long.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 20), ": File name too long") << lines[1].size();
    EXPECT_EQ(lines[2], "1 extracted, 2 failed");
    EXPECT_TRUE(fs::exists(dir.file("ok.wav")));

    // Taken apart from the bottom, by names relative to each folder.
    std::vector<int> folders = {open(d.c_str(), O_RDONLY | O_DIRECTORY)};
    // The 26 descriptors stay open together, because the deep folders cannot be reached again by a
    // path.
    for (int i = 0; i < 25; ++i)
        folders.push_back(openat(folders.back(), step.c_str(), O_RDONLY | O_DIRECTORY));
    // A folder must be empty to be removed, so the deepest goes first, by its name in the one
    // above. Stopping at 1 leaves d itself and keeps i - 1 from wrapping.
    for (size_t i = folders.size() - 1; i > 0; --i) {
        close(folders[i]);
        EXPECT_EQ(unlinkat(folders[i - 1], step.c_str(), AT_REMOVEDIR), 0);
    }
    close(folders[0]);
}

// The list is handled as it arrives: entries before the bad one are still extracted, and the
// broken list counts as one failure.
TEST(CliExtract, AListIsReadAsAStreamAndAnEntryNoPathCouldBeEndsIt)
{
    ScratchDir dir;
    SaveWithWindow(dir.file("a.pzl"), "T", "Q", MakeWav(11025, 1, 8, 64));
    fs::create_directory(dir.file("out"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string error;
    };
    // A path of 4095 bytes and its closing NUL just fill PATH_MAX, so 4096 bytes cannot be a path.
    const std::string longest(4095, 'n'), tooLong(4096, 'n');
    // Read with -0, /dev/zero is an endless row of empty entries, so there an empty entry ends the
    // list, where an empty line would be skipped. The last case passes the list's own limit and is
    // refused later by the file system, as an ordinary failed input.
    const std::vector<Case> cases = {
        // Without -0, /dev/zero is one line that never ends.
        {"/dev/zero",
         {"--files-from", "/dev/zero"},
         "",
         "/dev/zero: line 1 is longer than a path can be (4095 bytes): File name too long; the rest of the "
         "list "
         "is not read"},
        {"a NUL list read by lines",
         {"--files-from", "-"},
         dir.file("a.pzl") + "\n" + tooLong + '\0' + "x\n",
         "standard input: line 2 is longer than a path can be (4095 bytes): File name too long; the rest of "
         "the "
         "list is not read"},
        {"-0",
         {"--files-from", "-", "-0"},
         dir.file("a.pzl") + '\0' + tooLong + '\0',
         "standard input: entry 2 is longer than a path can be (4095 bytes): File name too long; the rest of "
         "the "
         "list is not read"},
        {"/dev/zero, NUL-ended",
         {"--files-from", "/dev/zero", "-0"},
         "",
         "/dev/zero: entry 1 is empty; the rest of the list is not read"},
        {"an empty NUL-ended entry",
         {"--files-from", "-", "-0"},
         dir.file("a.pzl") + '\0' + '\0' + "x" + '\0',
         "standard input: entry 2 is empty; the rest of the list is not read"},
        {"the longest entry is a path",
         {"--files-from", "-"},
         dir.file("a.pzl") + "\n" + longest + "\n",
         longest + ": File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These runs have no --force, so the output of the case before would make a.pzl fail.
        // Removing a file that is not there is no error.
        fs::remove(dir.file("out/a.wav"));
        CliRun run;
        run.args = {"extract", "-o", dir.file("out")};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.input = c.input;
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "brindlox-cli: " + c.error);
        // Each case starts with --files-from, so args[1] is the list's name. /dev/zero gives no
        // entry before it fails, while the other lists begin with a.pzl.
        const bool none = c.args[1] == "/dev/zero";
        EXPECT_EQ(lines.back(), std::string(none ? "0" : "1") + " extracted, 1 failed");
        EXPECT_EQ(fs::exists(dir.file("out/a.wav")), !none);
    }
}

// The peak memory of an extract of count inputs named in a list: long paths of
// puzzles that are not there, so the run is all planning and error lines.
long PeakKiBOfABatchOf(const ScratchDir& dir, size_t count)
{
    std::string list;
    for (size_t i = 0; i < count; ++i) list += dir.file(std::string(180, 'x') + std::to_string(i) + ".pzl\n");
    WriteBytes(dir.file("list"), Bytes(list.begin(), list.end()));
    CliRun run;
    run.args = {
        "extract",       "-j", "2", "--text", "--name", "{n}-{stem}", "-o", dir.file("out"), "--files-from",
        dir.file("list")};
    // AddressSanitizer keeps what is freed aside for a while: it would look like growth.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Added to the options already set, which are kept.
    run.env = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=0"}};
    // Its own high-water mark, read while it runs (a fork's peak, which wait4
    // would give, still counts this test's memory from before the exec).
    CliProcess cli(run);
    // Read by the watching thread while this one sets it, hence atomic. peak needs no such care:
    // the thread alone writes it, and it is read after the join.
    std::atomic<bool> ended{false};
    long peak = 0;
    std::thread watch([&] {
        while (!ended) {
            // Opened anew for each look. Once the process has gone there is nothing to read, and
            // peak keeps its last value.
            std::ifstream status("/proc/" + std::to_string(cli.pid()) + "/status");
            // Reads the file word by word; the word after the key is the number, in KiB. It is a
            // high-water mark, so a look need not hit the moment of the peak.
            for (std::string key; status >> key;)
                if (key == "VmHWM:") status >> peak;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const CliResult r = cli.wait();
    // Set after the wait and before the join, or the thread would go on looking and the join would
    // not return.
    ended = true;
    watch.join();
    EXPECT_EQ(r.status, 1);
    // The count shows that the whole list was taken in, so the memory measured is that of the full
    // plan.
    EXPECT_EQ(Lines(r.err).back(), "0 extracted, " + std::to_string(count) + " failed");
    return peak;
}

TEST(CliExtract, APlanHoldsAFewBytesForEachInputNotItsNames)
{
    ScratchDir dir;
    // The difference between the two batches removes what the program takes in any case. 80,000
    // inputs at 32 bytes are 2500 KiB, which leaves room below the 4096.
    const long small = PeakKiBOfABatchOf(dir, 10000), large = PeakKiBOfABatchOf(dir, 90000);
    // 16 bytes an input, twice that while a vector grows: 80,000 inputs more take
    // under 4 MiB (their names alone are 17 MiB; the whole plan was 0.5 KiB each).
    EXPECT_LT(large - small, 4096) << small << " KiB, then " << large << " KiB";
}

TEST(CliExtract, AnOutputFolderThatCannotBeOneFailsEveryFile)
{
    ScratchDir dir;
    SaveWithWindow(dir.file("a.pzl"), "A", "Q", MakeWav(11025, 1, 8, 64));
    SaveWithWindow(dir.file("b.pzl"), "B", "Q", MakeWav(11025, 1, 8, 64));
    WriteBytes(dir.file("file"), {'x'});
    struct Case {
        std::string out;
        std::vector<std::string> lines;
    };
    // Where -o itself is refused, one message stands for the batch, yet both files count as
    // failed. Below a plain file the trouble appears when the folder is made, once for each
    // output.
    for (const Case& c : std::vector<Case>{
             {dir.file("file"),
              {"brindlox-cli: " + dir.file("file") + ": is not a folder", "0 extracted, 2 failed"}},
             {"", {"brindlox-cli: : No such file or directory", "0 extracted, 2 failed"}},
             // Below a file, the folder cannot be made: each output says so.
             {dir.file("file/sub"),
              {"brindlox-cli: " + dir.file("file/sub") + ": Not a directory",
               "brindlox-cli: " + dir.file("file/sub") + ": Not a directory", "0 extracted, 2 failed"}}}) {
        SCOPED_TRACE(c.out);
        const CliResult r = RunCli({"extract", "-j", "1", "-o", c.out, dir.file("a.pzl"), dir.file("b.pzl")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), c.lines);
        // The folder is as it was: no output and no temporary file.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.pzl", "b.pzl", "file"}));
    }
}

TEST(CliExtract, NeverOverwritesWithoutForce)
{
    ScratchDir dir;
    const Bytes wav = MakeWav(44100, 1, 16, 300);
    SaveWithWindow(dir.file("p.pzl"), "T", "Q", wav);
    // Either output being there refuses the puzzle as a whole, so its sound is not written when
    // just the text is in the way.
    for (const char* existing : {"p.wav", "p.txt"}) {
        SCOPED_TRACE(existing);
        // The --force run at the end of the first round leaves both outputs, and the second round
        // must start with one.
        fs::remove(dir.file("p.wav"));
        fs::remove(dir.file("p.txt"));
        WriteBytes(dir.file(existing), {'o', 'l', 'd'});
        struct stat before;
        ASSERT_EQ(stat(dir.file(existing).c_str(), &before), 0);
        CliRun run;
        run.args = {"extract", "--text", "p.pzl"};
        run.cwd = dir.path();
        CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 1);
        // One file: the error alone, no summary.
        EXPECT_EQ(Lines(r.err), (std::vector<std::string>{std::string("brindlox-cli: ") + existing +
                                                          ": already exists (--force replaces it)"}));
        struct stat after;
        ASSERT_EQ(stat(dir.file(existing).c_str(), &after), 0);
        // The same inode shows that the file was not replaced by a new one with equal contents.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(ReadBytes(dir.file(existing)), (Bytes{'o', 'l', 'd'}));
        // Nothing else was written either.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"p.pzl", existing}));

        // The same command with --force must now succeed, which shows that the existing file was
        // the one obstacle.
        run.args.push_back("--force");
        r = RunCli(run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBytes(dir.file("p.wav")), wav);
    }
}

// Puzzles of 512 KiB sounds, and the sounds they hold.
std::vector<Bytes> ManyPuzzles(const std::string& dir, int count)
{
    std::vector<Bytes> sounds;
    for (int i = 0; i < count; ++i) {
        // 131072 frames of four bytes are 524288 bytes, 512 KiB: large enough that a run can be
        // caught between files.
        Bytes wav = MakeWav(44100, 2, 16, 131072);
        // A sample byte, past the header. It tells up to 256 puzzles apart; the callers make 150.
        wav[100] = static_cast<unsigned char>(i);  // each sound its own
        sounds.push_back(wav);
        WriteBytes(dir + "/p" + std::to_string(1000 + i) + ".pzl", PuzzleBytes("T", "Q", wav));
    }
    return sounds;
}

// Every output present is whole: exactly the sound its puzzle holds.
void ExpectOnlyWholeFiles(const std::string& out, const std::vector<Bytes>& sounds, size_t& whole)
{
    // The count goes out through a parameter because ASSERT_EQ needs a function that returns void.
    whole = 0;
    for (const std::string& name : Outputs(out)) {
        ASSERT_EQ(name.substr(name.size() - 4), ".wav") << name;
        // The number in the name leads back to the sound: "p1007.wav" without its first letter is
        // read as 1007, up to the dot, and gives index 7.
        const int i = std::stoi(name.substr(1)) - 1000;
        EXPECT_EQ(ReadBytes(out + "/" + name), sounds[static_cast<size_t>(i)]) << name;
        ++whole;
    }
}

// Looks every 5 ms, for about ten seconds at least, and then gives up with false, so a run that
// hangs fails the test instead of blocking it.
bool WaitForOutputs(const std::string& out, size_t n)
{
    for (int i = 0; i < 2000; ++i) {
        if (Outputs(out).size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(CliExtract, ARunKilledMidBatchLeavesOnlyWholeFiles)
{
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("out"));
    const std::vector<Bytes> sounds = ManyPuzzles(dir.file("in"), 150);
    CliRun run;
    run.args = {"extract", "-j", "4", "-o", dir.file("out"), dir.file("in")};
    CliProcess cli(run);
    // Eight of 150 outputs are enough to know that the batch is under way, with many still to
    // come.
    ASSERT_TRUE(WaitForOutputs(dir.file("out"), 8));
    kill(cli.pid(), SIGKILL);
    const CliResult r = cli.wait();
    EXPECT_EQ(r.signal, SIGKILL);
    // Its workers went with it: nothing more appears.
    const std::set<std::string> atKill = Outputs(dir.file("out"));
    // Time for a worker that had outlived the program to write another file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Outputs(dir.file("out")), atKill);
    size_t whole = 0;
    ExpectOnlyWholeFiles(dir.file("out"), sounds, whole);
    // Were the batch already complete, the kill would have shown nothing.
    EXPECT_LT(whole, sounds.size());
}

TEST(CliExtract, AnInterruptedBatchFinishesTheFilesUnderWayAndStops)
{
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("out"));
    const std::vector<Bytes> sounds = ManyPuzzles(dir.file("in"), 150);
    CliRun run;
    run.args = {"extract", "-j", "4", "-o", dir.file("out"), dir.file("in")};
    run.ownGroup = true;  // Ctrl+C reaches the whole job: the program and its workers
    CliProcess cli(run);
    ASSERT_TRUE(WaitForOutputs(dir.file("out"), 8));
    // A negative number addresses the process group, whose id is the program's pid because it was
    // started in a group of its own.
    kill(-cli.pid(), SIGINT);
    const CliResult r = cli.wait();
    // The program finishes its files and its summary, and still ends by the signal, so that its
    // caller sees an interruption and not an ordinary exit.
    EXPECT_EQ(r.signal, SIGINT);
    size_t whole = 0;
    ExpectOnlyWholeFiles(dir.file("out"), sounds, whole);
    EXPECT_LT(whole, sounds.size());
    // The summary has to agree with the whole files found on disk, so none was left uncounted and
    // none was counted early.
    EXPECT_EQ(r.err, std::to_string(whole) + " extracted, 0 failed\n");
    // No save was left half done: no temporary file either.
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir.file("out")), {})), whole);
}

TEST(CliExtract, ShowsABarOnlyOnATerminalASummaryForABatchAndNeitherWhenQuiet)
{
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    for (int i = 0; i < 30; ++i)
        WriteBytes(dir.file("in/p" + std::to_string(i) + ".pzl"),
                   PuzzleBytes("T", "Q", MakeWav(11025, 1, 8, 64)));
    CliRun run;
    // The same outputs are written by all three runs, hence --force.
    run.args = {"extract", "--force", "-o", dir.path(), dir.file("in")};
    run.stderrTerminal = true;
    const CliResult onTerminal = RunCli(run);
    EXPECT_EQ(onTerminal.status, 0);
    // The bar's last state, which has to reach the full count.
    EXPECT_NE(onTerminal.err.find("30/30 extracted, 0 failed"), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("files/s"), std::string::npos);
    // The bar is taken away before the summary.
    const size_t summary = onTerminal.err.rfind("30 extracted, 0 failed");
    // The bar's own "30/30 extracted, 0 failed" contains the same words, so the search above goes
    // from the end to find the summary.
    ASSERT_NE(summary, std::string::npos);
    // Four characters: back to the start of the line, then the terminal's sequence that erases to
    // its end.
    EXPECT_EQ(onTerminal.err.substr(summary - 4, 4), "\r\033[K") << onTerminal.err;

    run.stderrTerminal = false;
    const CliResult piped = RunCli(run);
    EXPECT_EQ(piped.err, "30 extracted, 0 failed\n");

    // -q: neither, even on a terminal; an error still shows.
    run.stderrTerminal = true;
    // After the word "extract", which has to stay first.
    run.args.insert(run.args.begin() + 1, "-q");
    run.args.push_back(dir.file("missing.pzl"));
    const CliResult quiet = RunCli(run);
    EXPECT_EQ(quiet.status, 1);
    // The terminal turns the line feed into a carriage return and a line feed; the piped run above
    // shows a plain one.
    EXPECT_EQ(quiet.err, "brindlox-cli: " + dir.file("missing.pzl") + ": No such file or directory\r\n");
}

TEST(CliExtract, NamesThatAreNotUtf8AreTheFileSystemsBytes)
{
    ScratchDir dir;
    // FF and FE cannot occur in UTF-8, and E9 at the end lacks the bytes that should follow it. A
    // program that decoded names would change them or fail.
    const std::string name = "\xff\xfe lat\xe9";  // Latin-1 bytes, not UTF-8
    const Bytes wav = MakeWav(22050, 1, 16, 200);
    SaveWithWindow(dir.file(name + ".pzl"), "T", "Q", wav);
    fs::create_directory(dir.file("out"));
    CliResult r = RunCli({"extract", "-o", dir.file("out"), dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir.file("out/" + name + ".wav")), wav);
    // In a message too, the name is the bytes it is.
    r = RunCli({"extract", "-o", dir.file("out"), dir.file(name + ".pzl")});
    // The second run meets the first one's output, which gives a message holding the name. It must
    // show the raw bytes, neither replaced nor escaped.
    EXPECT_EQ(Lines(r.err)[0],
              "brindlox-cli: " + dir.file("out/" + name + ".wav") + ": already exists (--force replaces it)");
}

}  // namespace
