// brindlox-cli make, run as installed: the puzzle the window would save from the
// same title, quote and WAV, loaded back by the window's own Load Puzzle; what the
// window would cut or cannot hold refused; no overwriting.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/cli_puzzles.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"
#include "support/window_text.h"

namespace {

// What loading one puzzle left behind, taken as values so that a test can compare it after the
// window's state is gone. The texts are Windows-1252 bytes as the fields hold them, not UTF-8.
struct Made {
    std::string title, quote;
    Bytes sound;
    std::vector<RecordedBox> boxes;
};

// The puzzle at path, as the window's Load Puzzle sees it.
Made LoadInWindow(const std::string& path)
{
    PuzzleFields fields;
    BoxRecorder boxes;
    // LoadPuzzleFile takes no argument: the path reaches it through UseFileName, which therefore
    // has to come first.
    UseFileName(path);
    LoadPuzzleFile();
    // The sound is copied byte by byte out of the global buffer, dwSoundSize bytes from its start,
    // so this has to happen before DeleteSoundBuffer below. The boxes are copied too, because the
    // recorder ends with this function.
    Made m{WindowText(hTitleEdit), WindowText(hQuoteEdit), Bytes(lpSoundBuffer, lpSoundBuffer + dwSoundSize),
           boxes.boxes};
    DeleteSoundBuffer();
    return m;
}

// Each case is checked from three sides: the loaded fields and sound against the expected values,
// the file's bytes against the window's own save, and the extracted WAV against the input. The
// first would miss a difference in bytes that loading ignores, which the second catches.
TEST(CliMake, MakesThePuzzleTheWindowWouldMake)
{
    struct Case {
        const char* what;
        std::string title;  // as typed, UTF-8
        std::string quote;
        std::string fieldTitle;  // what the window's fields hold, Windows-1252
        std::string fieldQuote;
    };
    // The title keeps its case, while the quote is put in capitals within the code page: ÿ becomes
    // 0x9F and š 0x8A, but ß, µ and ƒ stay as they are. A lone LF and a CR LF both end up as CR
    // LF. The escape \x65 and the split literal after \x9f keep a following hex digit from being
    // taken into the escape before it. The last case fills both limits exactly: 78 + 1 = 79 bytes
    // of title, 4093 + 2 = 4095 of quote.
    const std::vector<Case> cases = {
        {"plain", "Rain", "it never rains", "Rain", "IT NEVER RAINS"},
        {"empty", "", "", "", ""},
        {"code page", "Caf\xc3\xa9 \xe2\x82\xac 5",
         "\xc3\xbf\x65s \xc3\x9f \xc2\xb5 \xc5\xa1 \xc5\x93 \xc6\x92", "Caf\xe9 \x80 5",
         "\x9f"
         "ES \xdf \xb5 \x8a \x8c \x83"},
        {"line breaks", "T", "one\ntwo\r\nthree\n", "T", "ONE\r\nTWO\r\nTHREE\r\n"},
        {"the longest", std::string(79, 'x'), std::string(4095, 'y'), std::string(79, 'x'),
         std::string(4095, 'Y')},
        // Counted in the code page: é is one byte there, a line break two.
        {"longest in the code page", std::string(78, 'x') + "\xc3\xa9", std::string(4093, 'y') + "\n",
         std::string(78, 'x') + "\xe9", std::string(4093, 'Y') + "\r\n"},
    };
    ScratchDir dir;
    const Bytes wav = MakeWav(44100, 2, 16, 3000);
    WriteBytes(dir.file("in.wav"), wav);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one output name, so from the second on the file already exists and make
        // would refuse it without --force.
        const CliResult r = RunCli({"make", "--title", c.title, "--quote", c.quote, "--wav",
                                    dir.file("in.wav"), "-o", dir.file("made.pzl"), "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // one puzzle: no summary
        const Made m = LoadInWindow(dir.file("made.pzl"));
        EXPECT_TRUE(m.boxes.empty());
        EXPECT_EQ(m.title, c.fieldTitle);
        EXPECT_EQ(m.quote, c.fieldQuote);
        EXPECT_EQ(m.sound, wav);
        // Byte for byte the window's own save of the same fields.
        SaveWithWindow(dir.file("window.pzl"), c.fieldTitle, c.fieldQuote, wav);
        EXPECT_EQ(ReadBytes(dir.file("made.pzl")), ReadBytes(dir.file("window.pzl")));
        // And extract gives back the WAV exactly.
        const CliResult x = RunCli({"extract", "--force", "-o", dir.path(), dir.file("made.pzl")});
        EXPECT_EQ(x.status, 0) << x.err;
        // The extracted file takes the puzzle's name with .wav in place of .pzl, inside the folder
        // given with -o. It too is left over from the case before, hence extract's --force.
        EXPECT_EQ(ReadBytes(dir.file("made.wav")), wav);
    }
}

TEST(CliMake, TakesTheQuoteFromAFileOrStandardInput)
{
    ScratchDir dir;
    WriteBytes(dir.file("in.wav"), MakeWav(11025, 1, 8, 100));
    // Only the final line break is dropped; the one inside becomes CR LF. A quote given with
    // --quote keeps its final break, as the "line breaks" case above expects.
    const std::string quote = "first line\nsecond line\n";
    WriteBytes(dir.file("quote.txt"), Bytes(quote.begin(), quote.end()));
    for (const bool fromStdin : {false, true}) {
        CliRun run;
        run.args = {
            "make",  "--title",          "T",  "--quote-file",    fromStdin ? "-" : dir.file("quote.txt"),
            "--wav", dir.file("in.wav"), "-o", dir.file("q.pzl"), "--force"};
        if (fromStdin) run.input = quote;
        const CliResult r = RunCli(run);
        ASSERT_EQ(r.status, 0) << r.err;
        // The line break that ends the file's last line is not part of the quote.
        EXPECT_EQ(LoadInWindow(dir.file("q.pzl")).quote, "FIRST LINE\r\nSECOND LINE");
    }
}

TEST(CliMake, RefusesWhatTheWindowWouldCutOrCannotHold)
{
    ScratchDir dir;
    WriteBytes(dir.file("ok.wav"), MakeWav(22050, 1, 16, 100));
    WriteBytes(dir.file("low.wav"), MakeWav(8000, 1, 16, 100));
    WriteBytes(dir.file("text.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
    const std::string out = dir.file("out.pzl");
    struct Case {
        std::string title, quote, wav;
        std::string error;  // after "brindlox-cli: "
    };
    // Each case has a single fault, so exactly one message is expected. Faults in the texts are
    // reported under the output's path, faults in the sound under the WAV's. The sizes sit one
    // past the limit: 80 against 79, 4096 against 4095, and 2048 line breaks of two bytes each
    // make 4096. Only the WAV with a real rate, 8000Hz, gets the hint about --convert; the nine
    // bytes of text, reported as 0Hz, do not.
    const std::vector<Case> cases = {
        {"A \xe2\x86\x92 B", "Q", "ok.wav",
         out + ": the title holds '\xe2\x86\x92' (U+2192), which has no Windows-1252 form"},
        {"T", "la \xf0\x9f\x8e\xb5", "ok.wav",
         out + ": the quote holds '\xf0\x9f\x8e\xb5' (U+1F3B5), which has no Windows-1252 form"},
        {"T\xff", "Q", "ok.wav", out + ": the title is not UTF-8 text (byte 0xFF at offset 1)"},
        {std::string(80, 't'), "Q", "ok.wav",
         out + ": the title is 80 bytes long in Windows-1252; at most 79 fit"},
        {"T", std::string(4096, 'q'), "ok.wav",
         out + ": the quote is 4096 bytes long in Windows-1252; at most 4095 fit"},
        // A line break is two bytes in the puzzle.
        {"T", std::string(2048, '\n'), "ok.wav",
         out + ": the quote is 4096 bytes long in Windows-1252; at most 4095 fit"},
        {"one\ntwo", "Q", "ok.wav", out + ": the title is one line: it cannot hold a line break"},
        {"T", "Q", "low.wav",
         dir.file("low.wav") + ": This WAV file does not have a standard WAV sampling rate of 11025Hz, "
                               "22050Hz or 44100Hz! This WAV "
                               "file has a sampling rate of 8000Hz and must be converted to one of the three "
                               "standard sampling rates "
                               "before it can be loaded. (--convert converts it)"},
        {"T", "Q", "text.wav",
         dir.file("text.wav") +
             ": Error reading waveformat tag in GetSamplesPerSec(); This WAV file does not have a standard "
             "WAV "
             "sampling rate of 11025Hz, 22050Hz or 44100Hz! This WAV file has a sampling rate of 0Hz and "
             "must be "
             "converted to one of the three standard sampling rates before it can be loaded."},
        {"T", "Q", "missing.wav", dir.file("missing.wav") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const CliResult r =
            RunCli({"make", "--title", c.title, "--quote", c.quote, "--wav", dir.file(c.wav), "-o", out});
        EXPECT_EQ(r.status, 1);
        // The whole list of lines is compared, so a summary or a second message would fail the
        // test as well.
        EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"brindlox-cli: " + c.error}));
        struct stat st;
        // All cases share this path and none may create it, so stat has to fail after every run.
        EXPECT_NE(stat(out.c_str(), &st), 0) << "a puzzle was written";
    }
}

TEST(CliMake, NeverOverwritesWithoutForce)
{
    ScratchDir dir;
    WriteBytes(dir.file("in.wav"), MakeWav(22050, 1, 16, 100));
    WriteBytes(dir.file("out.pzl"), {'o', 'l', 'd'});
    struct stat before;
    ASSERT_EQ(stat(dir.file("out.pzl").c_str(), &before), 0);
    std::vector<std::string> args = {"make",  "--title",          "T",  "--quote",          "Q",
                                     "--wav", dir.file("in.wav"), "-o", dir.file("out.pzl")};
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err)[0],
              "brindlox-cli: " + dir.file("out.pzl") + ": already exists (--force replaces it)");
    struct stat after;
    ASSERT_EQ(stat(dir.file("out.pzl").c_str(), &after), 0);
    // The inode tells whether the file was replaced by a new one, even one with the same bytes;
    // the contents, compared next, tell whether it was rewritten in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadBytes(dir.file("out.pzl")), (Bytes{'o', 'l', 'd'}));
    // The arguments are otherwise unchanged, so success now shows that the existing file was the
    // only reason for the refusal.
    args.push_back("--force");
    r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LoadInWindow(dir.file("out.pzl")).title, "T");
}

TEST(CliMake, AQuoteFileIsReadOnlyAsFarAsAQuoteCanReach)
{
    ScratchDir dir;
    WriteBytes(dir.file("in.wav"), MakeWav(22050, 1, 16, 100));
    // The longest quote there is in UTF-8: 4095 characters of three bytes each.
    std::string euros;
    // That makes 12285 bytes, well past 4095 but under the 24572 at which reading gives up: the
    // limit on the file must not refuse a quote that fits once converted.
    for (int i = 0; i < 4095; ++i) euros += "\xe2\x82\xac";
    WriteBytes(dir.file("euros.txt"), Bytes(euros.begin(), euros.end()));
    // 8 MiB, eight times what a refused run may read below, so reading the file whole before
    // refusing it would show in the count.
    WriteBytes(dir.file("big.txt"), Bytes(8 << 20, 'Q'));
    const std::string tooMuch = "holds more than 24572 bytes, more than a quote of 4095 characters can take";
    struct Case {
        std::string file;
        std::string error;  // empty: made
    };
    // /dev/zero has no end, so a reader that waited for one before checking the length would never
    // finish.
    for (const Case& c : std::vector<Case>{{dir.file("euros.txt"), ""},
                                           {dir.file("big.txt"), dir.file("big.txt") + ": " + tooMuch},
                                           {"/dev/zero", "/dev/zero: " + tooMuch}}) {
        SCOPED_TRACE(c.file);
        CliRun run;
        run.args = {"make",  "--title",          "T",  "--quote-file",    c.file,
                    "--wav", dir.file("in.wav"), "-o", dir.file("q.pzl"), "--force",
                    "-q"};
        run.env = {{"LC_ALL", "C.UTF-8"}};
        const CliResult r = RunCli(run);
        if (c.error.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            // Each three-byte euro sign becomes the single byte 0x80, which capitals leave alone,
            // so the quote is exactly as long as the longest allowed.
            EXPECT_EQ(LoadInWindow(dir.file("q.pzl")).quote, std::string(4095, '\x80'));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "brindlox-cli: " + c.error + "\n");
            // What it read of its own libraries is in the count too.
            EXPECT_LT(r.readBytes, 1 << 20);
        }
    }
}

}  // namespace
