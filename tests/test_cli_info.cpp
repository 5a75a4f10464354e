// brindlox-cli info, run as installed: the facts of puzzles and WAV files as text
// and as JSON Lines read back by a real JSON parser, errors per file, and reads
// bounded by the head of the sound.
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/cli_puzzles.h"
#include "support/cli_run.h"
#include "support/encoded_wav.h"
#include "support/files.h"
#include "support/isolation.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A folder of stored puzzle files whose path the build passes in as a macro. The first test takes
// its cut-off, soundless and long-titled puzzles from here; the other inputs are written into
// scratch folders as the tests run.
const std::string kFixtures = BRINDLOX_FIXTURES;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The keys each JSON line must have, in this order. A fact that is unknown still has its key, with
// null as the value, so a reader can rely on all eleven being there.
const std::vector<std::string> kKeys = {"path",        "kind",        "title",    "quote",
                                        "sound_bytes", "sample_rate", "accepted", "channels",
                                        "encoding",    "duration",    "error"};

// Turns the output into one object per line, checking the keys on the way. A line with wrong keys
// fails the test but is still added, so an index into the result stays the index of the output
// line.
std::vector<json> JsonLines(const std::string& out)
{
    std::vector<json> objects;
    // Each line is parsed twice because the plain json type sorts its keys and would hide the
    // order they were written in. The ordered parse is for the key check, the plain one for
    // comparing values.
    for (const std::string& line : Lines(out)) {
        // Either parse throws, and fails the test, on anything but JSON.
        const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& item : ordered.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, kKeys) << line;
        objects.push_back(json::parse(line));
    }
    return objects;
}

// A WAV image with a chunk of junk bytes of the given size before its "fmt ".
Bytes WithJunkFirst(Bytes wav, uint32_t junk)
{
    // A chunk is a four-letter name, a 32-bit little-endian size and its bytes. For 100 KiB the
    // size is 102400, or 0x19000, written as 00 90 01 00. No pad byte is added, so the size passed
    // in has to be even, as RIFF asks of chunks.
    Bytes chunk = {'J', 'U', 'N', 'K'};
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<unsigned char>(junk >> (8 * i)));
    chunk.resize(chunk.size() + junk, 0x11);
    // Offset 12 is just behind "RIFF", the file size and "WAVE", so the junk becomes the first
    // chunk. The RIFF size leaves out its own eight-byte header and has to be written anew after
    // the insertion, or it would still tell the old length.
    wav.insert(wav.begin() + 12, chunk.begin(), chunk.end());
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
    return wav;
}

// Whether the window's Load WAV keeps these bytes as its sound.
bool LoadWavAccepts(const ScratchDir& dir, const Bytes& wav)
{
    // The sound is kept only if a size is set and no message box came up. The answer is read
    // before DeleteSoundBuffer because the sound is state shared with the window's code and
    // outlives this call; clearing it last keeps one probe's sound out of the next.
    BoxRecorder boxes;
    WriteBytes(dir.file("probe.wav"), wav);
    UseFileName(dir.file("probe.wav"));
    LoadWavFile();
    const bool kept = dwSoundSize > 0 && boxes.boxes.empty();
    DeleteSoundBuffer();
    return kept;
}

// Eight files go into one run, three of them unreadable as sound or puzzle. The results are looked
// up by the file's place in the list, so a failed file must still give its own line and must not
// shift those behind it.
TEST(CliInfo, JsonLinesHoldEachFilesFactsAndItsError)
{
    ScratchDir dir;
    // The text is in the window's code page, where 0xE9 is é and 0x80 is €. JSON must give both as
    // UTF-8, and the CR LF in the quote as a single newline. The sound is 2205 frames of 4 bytes
    // plus a 44-byte header, 8864 bytes, and lasts 2205 / 44100 = 0.05 s.
    SaveWithWindow(dir.file("window.pzl"), "Caf\xe9", "LINE ONE\r\nLINE \x80", MakeWav(44100, 2, 16, 2205));
    // A rate Load WAV refuses is a fact and not an error: accepted is false while error stays
    // null. 800 frames of one byte plus the header make 844 bytes, and 800 / 8000 gives 0.1 s.
    WriteBytes(dir.file("low.wav"), MakeWav(8000, 1, 8, 800));
    WriteBytes(dir.file("ima.wav"), EncodedWav(SF_FORMAT_IMA_ADPCM, 22050, 1, 22050));
    WriteBytes(dir.file("text.txt"), {'h', 'e', 'l', 'l', 'o'});
    const std::vector<std::string> files = {
        dir.file("window.pzl"),         dir.file("low.wav"),           dir.file("ima.wav"),
        dir.file("text.txt"),           dir.file("missing.pzl"),       kFixtures + "/short-title.pzl",
        kFixtures + "/empty-sound.pzl", kFixtures + "/long-title.pzl",
    };
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    const CliResult r = RunCli(args);
    // One failure is enough for exit status 1, even though the other files were read and reported
    // in full.
    EXPECT_EQ(r.status, 1);
    const std::vector<json> got = JsonLines(r.out);
    ASSERT_EQ(got.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(got[i]["path"], files[i]);

    // Leaves out the path, which is checked above for all files at once, and the duration, a
    // floating-point value that needs its own comparison. What remains can be compared as a whole,
    // so an unexpected value in any other key fails too.
    const auto facts = [](const json& j) {
        json f = j;
        f.erase("path");
        f.erase("duration");
        return f;
    };
    const json nul = nullptr;
    // The parentheses around the json value are needed: the preprocessor does not treat braces as
    // grouping, so the commas inside would otherwise split it into several macro arguments.
    EXPECT_EQ(facts(got[0]), (json{{"kind", "puzzle"},
                                   {"title", "Café"},
                                   {"quote", "LINE ONE\nLINE €"},
                                   {"sound_bytes", 8864},
                                   {"sample_rate", 44100},
                                   {"accepted", true},
                                   {"channels", 2},
                                   {"encoding", "16-bit PCM"},
                                   {"error", nul}}));
    EXPECT_DOUBLE_EQ(got[0]["duration"].get<double>(), 0.05);
    EXPECT_EQ(facts(got[1]), (json{{"kind", "wav"},
                                   {"title", nul},
                                   {"quote", nul},
                                   {"sound_bytes", 844},
                                   {"sample_rate", 8000},
                                   {"accepted", false},
                                   {"channels", 1},
                                   {"encoding", "8-bit PCM"},
                                   {"error", nul}}));
    EXPECT_DOUBLE_EQ(got[1]["duration"].get<double>(), 0.1);
    EXPECT_EQ(got[2]["encoding"], "IMA ADPCM");
    EXPECT_EQ(got[2]["sample_rate"], 22050);
    EXPECT_EQ(got[2]["accepted"], true);
    // IMA ADPCM is stored in whole blocks, so the frame count can be a little above the 22050
    // written. The tolerance allows for that filling.
    EXPECT_NEAR(got[2]["duration"].get<double>(), 1.0, 0.03);
    // What the three failed files have in common. Here sound_bytes is null, unlike the 0 of a
    // puzzle that was read and has no sound, and accepted is false, not null.
    const json failed = {{"sound_bytes", nul},
                         {"sample_rate", nul},
                         {"accepted", false},
                         {"channels", nul},
                         {"encoding", nul}};
    // The numbers are places in files. The puzzle with the short title keeps its kind although
    // reading it fails, since it was recognised before the title broke off; the other two were
    // never recognised and have null.
    for (const auto& [i, kind, error] :
         std::vector<std::tuple<size_t, json, std::string>>{{3, nul, "neither a puzzle nor a WAV file"},
                                                            {4, nul, "No such file or directory"},
                                                            {5, "puzzle", "Error reading puzzle title!"}}) {
        json expected = failed;
        expected["kind"] = kind;
        expected["title"] = nul;
        expected["quote"] = nul;
        expected["error"] = error;
        EXPECT_EQ(facts(got[i]), expected) << files[i];
        EXPECT_EQ(got[i]["duration"], nul);
    }
    // A puzzle without sound is no failure; it just has no sound facts.
    EXPECT_EQ(facts(got[6]), (json{{"kind", "puzzle"},
                                   {"title", "NO SOUND"},
                                   {"quote", "NOTHING TO HEAR"},
                                   {"sound_bytes", 0},
                                   {"sample_rate", nul},
                                   {"accepted", false},
                                   {"channels", nul},
                                   {"encoding", nul},
                                   {"error", nul}}));
    // The title as the window would show it: its first 79 characters.
    EXPECT_EQ(got[7]["title"].get<std::string>().size(), 79u);
    // Only the title shown is cut. The sound behind the long title is still found and measured.
    EXPECT_EQ(got[7]["sound_bytes"], 2144);

    // Each failure is also a line on standard error, and a summary ends them.
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{"brindlox-cli: " + files[3] + ": neither a puzzle nor a WAV file",
                                        "brindlox-cli: " + files[4] + ": No such file or directory",
                                        "brindlox-cli: " + files[5] + ": Error reading puzzle title!",
                                        "5 read, 3 failed"}));
}

// Pins the layout to the character: values start in column 14, and a quote's further lines are
// indented to match. The 4454 bytes are 2205 frames of 2 bytes plus the 44-byte header. A single
// file that reads well leaves standard error empty, without a summary.
TEST(CliInfo, TextShowsTheSameFacts)
{
    ScratchDir dir;
    SaveWithWindow(dir.file("p.pzl"), "Caf\xe9", "ONE\r\nTWO", MakeWav(22050, 1, 16, 2205));
    const CliResult r = RunCli({"info", dir.file("p.pzl")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "File:        " + dir.file("p.pzl") +
                         "\n"
                         "Kind:        puzzle\n"
                         "Title:       Café\n"
                         "Quote:       ONE\n"
                         "             TWO\n"
                         "Sound:       4454 bytes\n"
                         "Sample rate: 22050 Hz\n"
                         "Load WAV:    accepts it\n"
                         "Channels:    1\n"
                         "Encoding:    16-bit PCM\n"
                         "Duration:    0.100 s\n");
}

TEST(CliInfo, TextSaysWhatConvertMakesOfAWavLoadWavRefuses)
{
    ScratchDir dir;
    struct Case {
        int rate;
        const char* convert;  // the line info ends with, or empty for none
    };
    for (const Case& c : {Case{96000, "Convert:     writes it at 44100 Hz\n"},
                          Case{48000, "Convert:     writes it at 44100 Hz\n"}, Case{22050, ""}}) {
        SCOPED_TRACE(c.rate);
        // A tenth of the rate in frames gives 0.100 s at each rate, for example 9600 frames at
        // 96000 Hz, so the same Duration line serves all cases.
        WriteBytes(dir.file("w.wav"), MakeWav(c.rate, 2, 16, c.rate / 10));
        const CliResult r = RunCli({"info", dir.file("w.wav")});
        EXPECT_EQ(r.status, 0) << r.err;
        // Comparing the very end of the output also proves the absence of a Convert line: for
        // 22050 Hz the Duration line has to be the last. The size check below comes first because
        // a shorter output would make the subtraction wrap round and substr throw.
        const std::string tail = "Duration:    0.100 s\n" + std::string(c.convert);
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    }
}

// Rate and verdict must agree with Load WAV even where the format lies too deep for info to decode
// the sound. The verdict is compared with what the window's own code does with the same bytes, not
// with a constant.
TEST(CliInfo, RateAndVerdictAreLoadWavsWhereverItsTagLies)
{
    ScratchDir dir;
    Bytes noFormat = MakeWav(44100, 1, 16, 100);
    // The 24 bytes from offset 12 are the chunk's 8-byte header and its 16 bytes of PCM format;
    // after the erase the data chunk follows "WAVE" directly.
    noFormat.erase(noFormat.begin() + 12, noFormat.begin() + 36);  // the "fmt " chunk
    struct Case {
        const char* what;
        Bytes wav;
        json rate;
        bool decoded;  // whether the format chunks lie within what info reads for them
    };
    // The 3 MiB case separates the two ways of reading: its rate is still found, but channels is
    // null. With no format chunk at all the rate is null too. None of the four counts as an error.
    const std::vector<Case> cases = {
        {"at the start", MakeWav(44100, 1, 16, 1000), 44100, true},
        {"behind 100 KiB", WithJunkFirst(MakeWav(11025, 1, 16, 1000), 100 << 10), 11025, true},
        {"behind 3 MiB", WithJunkFirst(MakeWav(22050, 2, 16, 1000), 3 << 20), 22050, false},
        {"nowhere", noFormat, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(dir.file("p.pzl"), PuzzleBytes("T", "Q", c.wav));
        const std::vector<json> got = JsonLines(RunCli({"info", "--json", dir.file("p.pzl")}).out);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["sample_rate"], c.rate);
        EXPECT_EQ(got[0]["accepted"].get<bool>(), LoadWavAccepts(dir, c.wav));
        // Channels comes from decoding the format, so null here stands for a format that was not
        // reached within the bounded read.
        EXPECT_EQ(got[0]["channels"].is_null(), !c.decoded);
        EXPECT_EQ(got[0]["error"], nullptr);
    }
}

TEST(CliInfo, ReadsTheHeadOfTheSoundNotAllOfIt)
{
    ScratchDir dir;
    // 8 Mi frames of 4 bytes. The size reported is the full 33554476 bytes, header included, so it
    // has to be learnt without reading them all.
    const Bytes wav = MakeWav(44100, 2, 16, 8 << 20);  // 32 MiB
    WriteBytes(dir.file("big.wav"), wav);
    WriteBytes(dir.file("big.pzl"), PuzzleBytes("T", "Q", wav));
    for (const char* name : {"big.wav", "big.pzl"}) {
        const CliResult r = RunCli({"info", "--json", dir.file(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(JsonLines(r.out).at(0)["sound_bytes"], wav.size());
        // What the program reads of its own libraries is in the count too.
        EXPECT_GT(r.readBytes, 0);
        // The limit of 1 MiB is a thirty-second of the sound. It leaves room for loading
        // libraries, yet a run that reads the whole file goes far over it.
        EXPECT_LT(r.readBytes, 1 << 20) << name;
    }
}

TEST(CliInfo, APathThatIsNotUtf8ComesBackAsItsBytes)
{
    ScratchDir dir;
    // Mixes bytes that are never valid UTF-8 (0xFF, 0xFE), a lone 0xE9 and a proper two-byte é.
    // The broken bytes have to survive and the valid pair must not be changed by the way they are
    // escaped.
    const std::string name = dir.file("\xff\xfe lat\xe9 \xc3\xa9.pzl");
    WriteBytes(name, PuzzleBytes("T", "Q", MakeWav(11025, 1, 8, 10)));
    const CliResult r = RunCli({"info", "--json", name});
    EXPECT_EQ(r.status, 0) << r.err;
    // Python reads the escapes back into the file system's bytes.
    ScratchDir py;
    WriteBytes(py.file("line.json"), Bytes(r.out.begin(), r.out.end()));
    // Python's fsencode turns a lone surrogate back into the byte it stands for, U+DCFF into 0xFF.
    // Such a surrogate is refused by the JSON parser used in the other tests, so JsonLines cannot
    // read this line. The result is written through the binary stream so that no text encoding
    // touches it.
    const std::string command =
        "python3 -c 'import json, os, sys; sys.stdout.buffer.write(os.fsencode(json.loads("
        "open(sys.argv[1]).read())[\"path\"]))' " +
        py.file("line.json") + " > " + py.file("path");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadBytes(py.file("path")), Bytes(name.begin(), name.end()));
}

// Checks which files are picked, in what order, and when a summary appears. A folder or a list is
// a batch even if it yields one file; one file named directly is not. Extensions match in either
// case, and notes.txt is passed over without an error.
TEST(CliInfo, TakesFoldersAListAndSubfoldersAsExtractDoes)
{
    ScratchDir dir;
    const std::string d = dir.file("d");
    fs::create_directories(d + "/sub");
    WriteBytes(d + "/a.pzl", PuzzleBytes("A", "Q", MakeWav(11025, 1, 8, 10)));
    WriteBytes(d + "/b.WAV", MakeWav(22050, 1, 8, 10));
    WriteBytes(d + "/notes.txt", {'x'});
    WriteBytes(d + "/sub/c.pzl", PuzzleBytes("C", "Q", MakeWav(44100, 1, 8, 10)));
    // A folder named as puzzles are: only the open tells it from one.
    const std::string e = dir.file("e.pzl");
    fs::create_directories(e + "/sub.pzl");
    WriteBytes(e + "/x.pzl", PuzzleBytes("X", "Q", MakeWav(11025, 1, 8, 10)));
    WriteBytes(e + "/sub.pzl/y.wav", MakeWav(11025, 1, 8, 10));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> paths;
        std::string err;
    };
    // The NUL separators are added as single chars because a "\0" literal would end at once and
    // add nothing. The -r case with a trailing slash also shows that no doubled slash gets into
    // the paths. Within a folder the order is by name, so sub.pzl/y.wav comes before x.pzl.
    const std::vector<Case> cases = {
        {"a folder", {d}, "", {d + "/a.pzl", d + "/b.WAV"}, "2 read, 0 failed\n"},
        {"-r", {"-r", d + "/"}, "", {d + "/a.pzl", d + "/b.WAV", d + "/sub/c.pzl"}, "3 read, 0 failed\n"},
        // A list is a batch even of one: how many it holds is not the user's count.
        {"a list", {"--files-from", "-"}, d + "/sub/c.pzl\n", {d + "/sub/c.pzl"}, "1 read, 0 failed\n"},
        {"-0 with a folder in it",
         {"--files-from", "-", "-0"},
         d + "/sub" + '\0' + d + "/a.pzl" + '\0',
         {d + "/sub/c.pzl", d + "/a.pzl"},
         "2 read, 0 failed\n"},
        {"-q", {"-q", d}, "", {d + "/a.pzl", d + "/b.WAV"}, ""},
        {"one file: no summary", {d + "/a.pzl"}, "", {d + "/a.pzl"}, ""},
        {"a folder named like a puzzle, in its place among files",
         {d + "/b.WAV", e, d + "/a.pzl"},
         "",
         {d + "/b.WAV", e + "/x.pzl", d + "/a.pzl"},
         "3 read, 0 failed\n"},
        {"one folder named like a puzzle is a batch", {e + "/"}, "", {e + "/x.pzl"}, "1 read, 0 failed\n"},
        {"-r into a folder named like a puzzle",
         {"-r", e},
         "",
         {e + "/sub.pzl/y.wav", e + "/x.pzl"},
         "2 read, 0 failed\n"},
        {"a list with a folder named like a puzzle",
         {"--files-from", "-"},
         d + "/a.pzl\n" + e + "\n" + d + "/sub/c.pzl\n",
         {d + "/a.pzl", e + "/x.pzl", d + "/sub/c.pzl"},
         "3 read, 0 failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliRun run;
        run.args = {"info", "--json"};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.input = c.input;
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> paths;
        for (const json& j : JsonLines(r.out)) paths.push_back(j["path"]);
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CliInfo, AFoldersLinesComeOnceEachInOrderHoweverManyGoOutTogether)
{
    // More lines than go out in one write to a pipe, one of them a file's error:
    // each comes once, in the folder's order, and the error's between its neighbours'.
    ScratchDir dir;
    const std::string d = dir.file("many");
    fs::create_directories(d);
    constexpr int kFiles = 700;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        // The zero padding makes the order by name the same as the order by number; unpadded, p10
        // would sort before p2 and the index i would no longer fit the output line.
        std::snprintf(name, sizeof name, "p%04d.pzl", i);
        if (i == 400)
            WriteBytes(d + "/" + name, {'n', 'o'});
        else
            WriteBytes(d + "/" + name,
                       PuzzleBytes("Title " + std::to_string(i), "Q", MakeWav(11025, 1, 8, 10)));
    }
    const CliResult r = RunCli({"info", "--json", d});
    EXPECT_EQ(r.status, 1);
    // Makes sure the output is really larger than 128 KiB. With less, the lines might go out in
    // one piece and the test would pass without trying what it is for.
    ASSERT_GT(r.out.size(), 1u << 17);
    const std::vector<json> got = JsonLines(r.out);
    ASSERT_EQ(got.size(), static_cast<size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%04d.pzl", i);
        SCOPED_TRACE(name);
        EXPECT_EQ(got[i]["path"], d + "/" + name);
        if (i == 400)
            EXPECT_EQ(got[i]["error"], "neither a puzzle nor a WAV file");
        else
            EXPECT_EQ(got[i]["title"], "Title " + std::to_string(i));
    }
    EXPECT_NE(r.err.find(d + "/p0400.pzl: neither a puzzle nor a WAV file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("699 read, 1 failed"), std::string::npos) << r.err;
}

TEST(CliInfo, AFolderNamedLikeAPuzzleThatCannotBeOpenedFailsAloneWithTheOpensReason)
{
    ScratchDir dir;
    // Opens the scratch folder to other users. As root the command runs under another user, who
    // has to reach the two files; the refusal must come from x.pzl itself and not from its parent.
    chmod(dir.path().c_str(), 0755);
    const std::string puzzle = dir.file("a.pzl"), folder = dir.file("x.pzl"), wav = dir.file("b.wav");
    WriteBytes(puzzle, PuzzleBytes("A", "Q", MakeWav(11025, 1, 8, 10)));
    WriteBytes(wav, MakeWav(22050, 1, 8, 10));
    for (const std::string& file : {puzzle, wav}) ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0), 0);
    for (const bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "--json" : "text");
        std::vector<std::string> args = {"info", puzzle, folder, wav};
        if (asJson) args.insert(args.begin() + 1, "--json");
        // Root opens any folder: the run is another user's.  Its status, its
        // standard error and its standard output, in that order.
        const auto run = [&] {
            const CliResult r = RunCli(args);
            return std::to_string(r.status) + '\n' + r.err + '\0' + r.out;
        };
        std::string ran;
        if (geteuid() == 0) {
            InstalledCli();  // installed as root, before the child becomes the user
            // The child can hand back only what it prints, so status, standard error and standard
            // output travel in one string. Without root the same lambda runs directly and gives
            // the same form, and one piece of parsing serves both.
            const Ran child = RunAs(Saver{kNobody, false}, run);
            ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
            ran = child.out;
        } else {
            ran = run();
        }
        // The status ends at the first newline and standard error at the first NUL, for example
        // "1", newline, the messages, NUL, the output. Standard error has newlines of its own, so
        // it needs a different end mark.
        const size_t line = ran.find('\n'), end = ran.find('\0');
        ASSERT_LT(line, end);
        const std::string err = ran.substr(line + 1, end - line - 1), out = ran.substr(end + 1);
        EXPECT_EQ(ran.substr(0, line), "1") << err;
        EXPECT_EQ(err, "brindlox-cli: " + folder + ": Permission denied\n2 read, 1 failed\n");
        std::vector<std::string> paths;
        if (asJson) {
            for (const json& j : JsonLines(out)) paths.push_back(j["path"]);
        } else {
            for (const std::string& l : Lines(out))
                if (l.rfind("File:", 0) == 0) paths.push_back(l.substr(l.find('/')));
        }
        EXPECT_EQ(paths, (std::vector<std::string>{puzzle, wav}));
    }
    // Gives the folder its permissions back so that an ordinary user can enter it again when the
    // scratch folder is cleared away.
    chmod(folder.c_str(), 0755);
}

// Text goes to a terminal, so control characters are shown as escapes: ESC as \033, BEL as \a, and
// the backslash doubled so that it cannot be taken for the start of one. Byte 0x81 becomes U+0081,
// whose UTF-8 bytes C2 81 show as \302\201. File names in error messages get the same treatment.
TEST(CliInfo, TextShowsControlCharactersEscapedAndJsonKeepsThem)
{
    ScratchDir dir;
    // A title that would retitle the terminal, a quote that would clear it and hide text.
    const std::string title = "\x1b]0;owned\x07 \\ x";
    const std::string quote = "A\x1b[2JB\r\nC\x1b[8mD\tE\x81";  // 0x81: the C1 control U+0081
    WriteBytes(dir.file("p.pzl"), PuzzleBytes(title, quote, MakeWav(11025, 1, 8, 10)));
    const std::string missing = dir.file("gone\x1b[2J.pzl");
    const CliResult text = RunCli({"info", dir.file("p.pzl"), missing});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.err.find('\x1b'), std::string::npos);
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Title:       \\033]0;owned\\a \\\\ x");
    EXPECT_EQ(lines[3], "Quote:       A\\033[2JB");
    EXPECT_EQ(lines[4], "             C\\033[8mD\\tE\\302\\201");
    EXPECT_EQ(Lines(text.err)[0],
              "brindlox-cli: " + dir.file("gone\\033[2J.pzl") + ": No such file or directory");

    // JSON has its own escapes, so after parsing the characters are back unchanged, apart from the
    // quote's CR LF, now a newline, and 0x81, now UTF-8.
    const CliResult j = RunCli({"info", "--json", dir.file("p.pzl")});
    const std::vector<json> got = JsonLines(j.out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["title"], title);
    EXPECT_EQ(got[0]["quote"], "A\x1b[2JB\nC\x1b[8mD\tE\xc2\x81");
}

TEST(CliInfo, AWriteErrorOnStandardOutputFailsTheRun)
{
    ScratchDir dir;
    // More than a stdio buffer, so that some writes fail on the way and the rest at the close.
    for (int i = 0; i < 200; ++i)
        WriteBytes(dir.file("p" + std::to_string(i) + ".pzl"),
                   PuzzleBytes("T", "Q", MakeWav(11025, 1, 8, 10)));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"info", dir.file("p1.pzl")},
                                               {"info", "--json", dir.path()},
                                               {"info", "-q", dir.path()},
                                               {"--help"},
                                               {"--version"},
                                               {"extract", "--help"}}) {
        SCOPED_TRACE(args.back());
        CliRun run;
        run.args = args;
        // Each write to /dev/full fails with "no space left". Short output such as --version sits
        // in the buffer until the end, so the error shows up only if the final flush or close is
        // checked as well.
        run.outFile = "/dev/full";
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.status, 1);
        // The message has to be the last line, after any summary, and has to appear with -q too.
        EXPECT_EQ(Lines(r.err).back(), "brindlox-cli: write error: No space left on device") << r.err;
    }
    // What reaches its file is no error.
    CliRun run;
    run.args = {"info", dir.path()};
    // The output file lies in the very folder being read, which does no harm because its .txt name
    // is not one that info picks from a folder.
    run.outFile = dir.file("out.txt");
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.status, 0) << r.err;
    // Each puzzle takes ten lines, File to Duration, as its quote has one line and 11025 Hz needs
    // no Convert line. One separating line between neighbours adds 199, making 2199.
    EXPECT_EQ(Lines(Text(ReadBytes(dir.file("out.txt")))).size(), 200u * 10 + 199);
}

}  // namespace
