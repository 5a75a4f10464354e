// Puzzle files through the real functions, real files and real edit widgets.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/file_gate.h"
#include "support/files.h"
#include "support/held_sound.h"
#include "support/messages.h"
#include "support/program_test.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"
#include "support/window_text.h"

namespace {

// BRINDLOX_FIXTURES must be defined as a string by the build. Tests append "/" and a file name to
// it, so it is written without a trailing slash.
const std::string kFixtures = BRINDLOX_FIXTURES;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// n characters counting up from first and wrapping after span of them.
std::string Cycle(char first, int span, size_t n)
{
    // The index is taken modulo span before it is added, so the sum never leaves the range:
    // Cycle('A', 26, 28) runs from A to Z and ends in AB. The changing characters make a text cut
    // at the wrong place or joined wrongly compare unequal, which a run of one letter would hide.
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + static_cast<int>(i % span));
    return s;
}

Bytes Pattern(size_t n)
{
    Bytes b(n);
    // Seven times 256 is a multiple of 256, so without the i / 256 term the bytes would repeat
    // every 256 and a lost or doubled 1024-byte block would go unnoticed. With it, byte 0 is 0,
    // byte 256 is 1 and byte 1024 is 4.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + i / 256);
    return b;
}

// The caller must keep from within b.size(). Equal to it gives an empty result, as for a puzzle
// that ends with its quote.
Bytes Tail(const Bytes& b, size_t from) { return Bytes(b.begin() + static_cast<long>(from), b.end()); }

// Drives the load and save functions, which take no arguments: the path goes in through
// UseFileName, and the title, quote and sound pass through the edit widgets and the global sound
// buffer. A test therefore sets those up first and reads the outcome back from the same places.
class PuzzleTest : public ProgramTest {
protected:
    void Load(const std::string& path)
    {
        UseFileName(path);
        LoadPuzzleFile();
    }
    void Save(const std::string& path)
    {
        UseFileName(path);
        SavePuzzleFile();
    }

    // Replaces all three parts of a puzzle. Tests also call it with throwaway values between a
    // save and a load, so that what is found afterwards must have come from the file.
    void Fill(const std::string& title, const std::string& quote, const Bytes& sound)
    {
        SetWindowText(hTitleEdit, title.c_str());
        SetWindowText(hQuoteEdit, quote.c_str());
        UseSound(sound);
    }

    // What a refused load has to leave alone. The handle and the pointer are kept beside a copy of
    // the sound's bytes, because a load that put equal bytes into a new block would pass a
    // comparison of contents.
    struct State {
        std::string title, quote;
        HGLOBAL handle;
        const char* bytes;
        Bytes sound;
    };
    static State Now()
    {
        return {WindowText(hTitleEdit), WindowText(hQuoteEdit), hSoundBuffer, lpSoundBuffer, Held()};
    }
    // Reads everything afresh and compares field by field with a State taken before the call under
    // test, so a failure names the part that changed.
    static void ExpectUnchanged(const State& before)
    {
        const State now = Now();
        EXPECT_EQ(now.title, before.title);
        EXPECT_EQ(now.quote, before.quote);
        EXPECT_EQ(now.handle, before.handle);
        EXPECT_EQ(now.bytes, before.bytes);
        EXPECT_EQ(now.sound, before.sound);
    }
};

TEST_F(PuzzleTest, SavedFileIsThePlainLayoutObfuscated)
{
    const unsigned char K = kPuzzleKey;
    // XOR with the key turns a plain byte into its stored form. A zero terminator becomes the key
    // itself, which is why K stands bare in the expected bytes: the empty puzzle is the four magic
    // bytes and two of them.
    auto k = [K](char c) { return static_cast<unsigned char>(c ^ K); };
    // The empty puzzle and the 13-byte one, byte by byte.
    Fill("", "", {});
    Save(dir.file("empty.pzl"));
    EXPECT_EQ(ReadBytes(dir.file("empty.pzl")), (Bytes{k('Z'), k('O'), k('R'), k('V'), K, K}));

    // Four bytes of magic, "AB" and "CD" with a terminator each, and three of sound: 4 + 3 + 3 + 3
    // = 13.
    Fill("AB", "CD", {1, 2, 3});
    Save(dir.file("13.pzl"));
    EXPECT_EQ(ReadBytes(dir.file("13.pzl")), (Bytes{k('Z'), k('O'), k('R'), k('V'), k('A'), k('B'), K, k('C'),
                                                    k('D'), K, k(1), k(2), k(3)}));
    // Other texts and another sound go in before the load, so the bytes held afterwards cannot be
    // left over from the save. The cursor record is cleared as well, so that it covers the load
    // alone.
    Fill("X", "Y", {9});
    recorder.cursors.clear();
    Load(dir.file("13.pzl"));
    EXPECT_EQ(Held(), (Bytes{1, 2, 3}));
    EXPECT_EQ(dwSoundSize, 3u);
    EXPECT_TRUE(recorder.boxes.empty());
    recorder.expectCursorPutBack();  // the load
}

TEST(FileType, ToldByTheFirstBytesAlone)
{
    // The magic as it stands in a file, spelled out here with its own key bytes rather than built
    // by the helpers. The plain letters "ZORV" are among the cases and must not be recognised.
    const std::string magic = {'Z' ^ '\xB3', 'O' ^ '\xB3', 'R' ^ '\xB3', 'V' ^ '\xB3'};
    const struct Case {
        std::string bytes;
        FileType type;
    } cases[] = {
        {magic, FileType::Puzzle},
        {magic + "RIFF\0\0\0\0WAVE", FileType::Puzzle},
        {magic.substr(0, 3), FileType::Unknown},
        {"ZORV", FileType::Unknown},
        {std::string("RIFF\x24\0\0\0WAVE", 12), FileType::Wav},
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), FileType::Wav},
        {std::string("RIFF\x24\0\0\0WAV", 11), FileType::Unknown},
        {std::string("RIFX\x24\0\0\0WAVE", 12), FileType::Unknown},
        {std::string("RIFF\x24\0\0\0AVI ", 12), FileType::Unknown},
        {"", FileType::Unknown},
    };
    for (const Case& c : cases) {
        // The cases hold zero and unprintable bytes; PrintToString escapes them so that a failure
        // message shows the whole string.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // The length is passed along because the header bytes contain zeros. Eleven bytes of a WAV
        // header are too few to decide on, twelve are enough.
        EXPECT_EQ(FileTypeOf(c.bytes.data(), c.bytes.size()), c.type);
    }
}

TEST_F(PuzzleTest, SaveThenLoadGivesBackTitleQuoteAndSound)
{
    const struct Case {
        std::string title, quote;
        Bytes sound;
    } cases[] = {
        {"", "", {}},
        {"A", "B", Pattern(1024)},
        {"A", "B", Pattern(1025)},
        {"A", "B", Pattern(2049)},
        // Both fields full, a sound beyond 64 KiB.
        {Cycle('a', 26, 79), Cycle('A', 26, 4095), MakeWav(44100, 2, 16, 30000)},
    };
    // Sounds of 1024, 1025 and 2049 bytes sit at or just past multiples of the 1024-byte transfer
    // piece, where a last short piece could be dropped or written twice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " / " + std::to_string(c.sound.size()));
        Fill(c.title, c.quote, c.sound);
        recorder.cursors.clear();
        Save(dir.file("p.pzl"));
        recorder.expectCursorPutBack();
        const Bytes file = ReadBytes(dir.file("p.pzl"));
        // For "A", "B" and 1025 bytes of sound this is 4 + 1 + 1 + 1 + 1 + 1025 = 1033. The sound
        // has no terminator and no stored length: it runs to the end of the file.
        EXPECT_EQ(file.size(), 4 + c.title.size() + 1 + c.quote.size() + 1 + c.sound.size());
        EXPECT_EQ(Obfuscated(file), PuzzleLayout(c.title, c.quote, c.sound));

        Fill("OTHER", "OTHER", {1});
        Load(dir.file("p.pzl"));
        recorder.expectCursorPutBack();
        EXPECT_EQ(WindowText(hTitleEdit), c.title);
        EXPECT_EQ(WindowText(hQuoteEdit), c.quote);
        EXPECT_EQ(Held(), c.sound);
        if (c.sound.empty()) {
            EXPECT_TRUE(NothingHeld());
        }
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PuzzleTest, FixturesLoadWithFieldsCutToTheirBuffers)
{
    const std::string longTitle = Cycle('A', 26, 100);
    const std::string longQuote = Cycle('0', 10, 5000);
    const struct Case {
        const char* file;
        std::string title, quote;  // as stored
    } cases[] = {
        {"valid.pzl", "A TITLE", "A QUOTE TYPED IN CAPITALS"},  // an 8000 Hz sound: no rate check
        {"short-sound.pzl", "A TITLE", "A QUOTE TYPED IN CAPITALS"},
        {"empty-sound.pzl", "NO SOUND", "NOTHING TO HEAR"},
        {"empty-fields.pzl", "", ""},
        {"long-title.pzl", longTitle, "Q"},
        {"long-quote.pzl", "T", longQuote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes plain = Obfuscated(ReadBytes(kFixtures + "/" + c.file));
        // Counted from the texts as stored, not as cut: in long-title.pzl the sound starts at 4 +
        // 100 + 1 + 1 + 1 = 107, although the title field keeps 79 characters.
        const size_t soundAt = 4 + c.title.size() + 1 + c.quote.size() + 1;
        // Checks the fixture before the program. If its texts differed from the table, the
        // expectations below would be measured from the wrong offset, so the test stops here.
        ASSERT_EQ(Bytes(plain.begin(), plain.begin() + static_cast<long>(soundAt)),
                  PuzzleLayout(c.title, c.quote, {}));

        Fill("OLD", "OLD", MakeWav(44100));
        recorder.cursors.clear();
        Load(kFixtures + "/" + c.file);
        EXPECT_TRUE(recorder.boxes.empty());
        recorder.expectCursorPutBack();
        // The title keeps at most 79 characters and the quote 4095. For a shorter text substr
        // returns the whole of it, so one line serves both kinds of case.
        EXPECT_EQ(WindowText(hTitleEdit), c.title.substr(0, 79));
        EXPECT_EQ(WindowText(hQuoteEdit), c.quote.substr(0, 4095));
        // A text longer than its field must still be read through to its terminator. Were the rest
        // skipped over wrongly, it would turn up at the front of the sound.
        EXPECT_EQ(Held(), Tail(plain, soundAt));
        EXPECT_EQ(dwSoundSize, plain.size() - soundAt);
        // With nothing after the quote, the old sound must be gone rather than kept, and saving a
        // WAV then gives a file of no bytes.
        if (plain.size() == soundAt) {
            EXPECT_TRUE(NothingHeld());
            UseFileName(dir.file("out.wav"));
            SaveWavFile();
            EXPECT_EQ(ReadBytes(dir.file("out.wav")), Bytes{});
        }
    }
}

TEST_F(PuzzleTest, TextsEndingAtBlockEdgesLeaveTheSoundWhole)
{
    // The texts are read in 1024-byte blocks from offset 4: terminators on either
    // side of a block's end, sounds that start in, fill or pass the block holding
    // the quote's terminator, fields longer than their buffers.
    const struct Case {
        size_t title, quote, sound;
    } cases[] = {
        {1022, 1, 3},   {1023, 1, 3},   {1024, 1, 3},    {0, 1021, 0},
        {0, 1021, 1},   {0, 1022, 0},   {0, 1022, 2000}, {0, 1023, 5},
        {10, 1000, 12}, {10, 1000, 13}, {0, 5000, 10},   {3000, 3000, (1 << 20) + 7},
    };
    const std::string path = dir.file("edges.pzl");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.title) + ", " + std::to_string(c.quote) + ", " +
                     std::to_string(c.sound));
        const std::string title = Cycle('A', 26, c.title);
        const std::string quote = Cycle('a', 26, c.quote);
        const Bytes sound = Pattern(c.sound);
        WriteBytes(path, PuzzleBytes(title, quote, sound));
        // A one-byte sound is held before each load, so the cases without a sound show that it is
        // let go.
        Fill("OLD", "OLD", {1});
        Load(path);
        EXPECT_TRUE(recorder.boxes.empty());
        EXPECT_EQ(WindowText(hTitleEdit), title.substr(0, 79));
        EXPECT_EQ(WindowText(hQuoteEdit), quote.substr(0, 4095));
        EXPECT_EQ(dwSoundSize, c.sound);
        EXPECT_EQ(Held(), sound);
        if (sound.empty()) {
            EXPECT_TRUE(NothingHeld());
        }
    }
}

TEST(PuzzleHeadReader, AKnownSizeGivesWhatReadingToTheEndGives)
{
    // Whole puzzles with texts on either side of a block's end, puzzles cut short
    // in their magic, title or quote, an empty file and a file that is no puzzle.
    struct Case {
        size_t title, quote, sound, cut;  // cut: bytes kept, or SIZE_MAX for all
    };
    const size_t all = SIZE_MAX;
    const Case cases[] = {
        {0, 0, 0, all},       {1, 1, 512, all},  {1022, 1, 3, all},  {1023, 1, 3, all},
        {1019, 1, 0, all},    {0, 1021, 1, all}, {0, 1022, 0, all},  {10, 1000, 5000, all},
        {3000, 3000, 7, all}, {5, 5, 9, 0},      {5, 5, 9, 3},       {5, 5, 9, 4},
        {5, 5, 9, 8},         {5, 5, 9, 11},     {2000, 5, 9, 1500}, {5, 2000, 9, 1028},
    };
    ScratchDir dir;
    const std::string path = dir.file("head.pzl");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.title) + ", " + std::to_string(c.quote) + ", " +
                     std::to_string(c.sound) + ", " + std::to_string(c.cut));
        Bytes bytes = PuzzleBytes(Cycle('A', 26, c.title), Cycle('a', 26, c.quote), Pattern(c.sound));
        if (c.cut < bytes.size()) bytes.resize(c.cut);
        WriteBytes(path, bytes);
        // Opens the file anew for each reading, so both start at offset 0. The texts arrive in the
        // globals szTitle and szQuote and are copied out before the next reading overwrites them;
        // the head is zeroed so that nothing carries over.
        const auto read = [&](int64_t size, PuzzleHead& head, std::string& title, std::string& quote) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_GE(fd, 0);
            std::memset(&head, 0, sizeof head);
            const LPCSTR failure = ReadPuzzleHead(fd, &head, size);
            title = szTitle;
            quote = szQuote;
            close(fd);
            return failure;
        };
        PuzzleHead toEnd, sized;
        std::string title1, quote1, title2, quote2;
        // A size of -1 means that none is known and the reading goes on to the end of the file.
        const LPCSTR failure1 = read(-1, toEnd, title1, quote1);
        const LPCSTR failure2 = read(static_cast<int64_t>(bytes.size()), sized, title2, quote2);
        // EXPECT_STREQ takes two null pointers as equal, so this covers success, which is null, as
        // well as the same message from both.
        EXPECT_STREQ(failure1, failure2);
        if (failure1 != nullptr) continue;
        EXPECT_EQ(title1, title2);
        EXPECT_EQ(quote1, quote2);
        EXPECT_EQ(toEnd.soundStart, sized.soundStart);
        // An assertion, because the memcmp below takes its length from this count and must not run
        // past the shorter of the two sounds.
        ASSERT_EQ(toEnd.soundHave, sized.soundHave);
        EXPECT_EQ(std::memcmp(toEnd.sound, sized.sound, static_cast<size_t>(toEnd.soundHave)), 0);
    }
}

TEST(PuzzleHeadReader, FirstBytesThatHoldTheTextsGiveWhatReadingGives)
{
    // Texts that end well inside the first bytes, at their very end and past it,
    // texts longer than the fields keep, first bytes cut in the magic, the title
    // or the quote, and bytes that are no puzzle's.
    struct Case {
        size_t title, quote, sound, first;
    };
    const Case cases[] = {
        {0, 0, 0, 4096},    {1, 1, 512, 4096},  {200, 5000, 9, 4096}, {100, 3, 9, 4096}, {5, 5, 9, 16},
        {5, 5, 9, 15},      {5, 5, 9, 12},      {5, 5, 9, 9},         {5, 5, 9, 3},      {4084, 5, 3, 4096},
        {4089, 0, 3, 4096}, {4090, 0, 3, 4096}, {10, 4080, 9, 4096},  {0, 0, 0, 0},
    };
    ScratchDir dir;
    const std::string path = dir.file("first.pzl");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.title) + ", " + std::to_string(c.quote) + ", " +
                     std::to_string(c.sound) + ", " + std::to_string(c.first));
        const Bytes bytes = PuzzleBytes(Cycle('A', 26, c.title), Cycle('a', 26, c.quote), Pattern(c.sound));
        WriteBytes(path, bytes);
        // A puzzle shorter than the first bytes asked for gives all it has, so have never exceeds
        // the file.
        const size_t have = std::min(c.first, bytes.size());
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        PuzzleHead head{};
        const std::string first(reinterpret_cast<const char*>(bytes.data()), have);
        const LPCSTR failure =
            ReadPuzzleHead(fd, &head, static_cast<int64_t>(bytes.size()), first.data(), have);
        close(fd);
        const std::string title = szTitle, quote = szQuote;
        // The fields are overwritten with a marker once the texts read have been copied. That
        // tells a TakePuzzleHead that filled them from one that left them as ReadPuzzleHead did.
        std::strcpy(szTitle, "before");
        std::strcpy(szQuote, "before");
        // A copy, because TakePuzzleHead gets a writable pointer. The untouched first is what a
        // refusal is compared with.
        std::string taken = first;
        size_t soundStart = 0;
        const bool took = TakePuzzleHead(taken.data(), taken.size(), &soundStart);
        // Taken exactly when the texts end within the first bytes.
        EXPECT_EQ(took, failure == nullptr && head.soundStart <= static_cast<int64_t>(have));
        // A refusal has to be complete: neither the bytes nor the two fields may be half changed,
        // so that the caller can still go on from the same first bytes.
        if (!took) {
            EXPECT_EQ(taken, first);
            EXPECT_STREQ(szTitle, "before");
            EXPECT_STREQ(szQuote, "before");
            continue;
        }
        EXPECT_EQ(szTitle, title);
        EXPECT_EQ(szQuote, quote);
        EXPECT_EQ(static_cast<int64_t>(soundStart), head.soundStart);
        // Once the texts are within the first bytes, the sound at hand is just what follows them
        // there: with 16 first bytes and texts ending at 16 it is none.
        ASSERT_EQ(have - soundStart, static_cast<size_t>(head.soundHave));
        EXPECT_EQ(taken.substr(soundStart), std::string(head.sound, have - soundStart));
    }
}

TEST(PuzzleHeadReader, ReadsNoFurtherThanTheSizeGiven)
{
    // A file that has grown since its size was taken is read as it was.
    ScratchDir dir;
    const std::string path = dir.file("grown.pzl");
    // "Title" and "Quote" take six bytes each with their terminators, so the sound starts at 4 + 6
    // + 6 = 16. The sizes below are sums of the same parts.
    const Bytes bytes = PuzzleBytes("Title", "Quote", Pattern(600));
    WriteBytes(path, bytes);
    const struct Case {
        int64_t size;
        LPCSTR failure;
        int16_t soundHave;
    } cases[] = {
        {4 + 6 + 6 + 100, nullptr, 100},      // the head and a part of the sound
        {4 + 6 + 6, nullptr, 0},              // the head alone
        {4 + 6 + 3, kQuoteError.c_str(), 0},  // the quote cut short
        {4 + 2, kTitleError.c_str(), 0},      // the title cut short
        {2, kNotPuzzle.c_str(), 0},           // half the magic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        PuzzleHead head{};
        EXPECT_STREQ(ReadPuzzleHead(fd, &head, c.size), c.failure);
        // The file position tells how much was consumed. It must stand exactly at the given size,
        // also when the reading fails, although the file has hundreds of bytes more.
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.size);
        close(fd);
        if (c.failure == nullptr) {
            EXPECT_EQ(head.soundHave, c.soundHave);
            EXPECT_EQ(head.soundStart, 16);
        }
    }
}

TEST_F(PuzzleTest, RejectedFilesChangeNothing)
{
    const std::string fifo = dir.file("fifo.pzl");
    // Nobody writes to this fifo. A plain blocking open for reading would wait for a writer, so a
    // load that did not turn it away would hang here rather than fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteBytes(dir.file("empty.pzl"), {});
    WriteBytes(dir.file("magic.pzl"), Obfuscated(B("ZORW")));
    WriteBytes(dir.file("magic-only.pzl"), Obfuscated(B("ZORV")));
    Bytes titleOnly = PuzzleBytes("AB", "", {});
    // The layout of "AB" and an empty quote is 4 + 3 + 1 = 8 bytes. Without the last, the title is
    // complete and the quote has no end, which must give the quote's message and not the title's.
    titleOnly.pop_back();  // the quote's terminator
    WriteBytes(dir.file("title-only.pzl"), titleOnly);
    const struct Case {
        std::string path, message;
    } cases[] = {
        {kFixtures + "/short-magic.pzl", kNotPuzzle},
        {kFixtures + "/wav-as-puzzle.pzl", kNotPuzzle},
        {dir.file("empty.pzl"), kNotPuzzle},
        {dir.file("magic.pzl"), kNotPuzzle},
        {dir.file("missing.pzl"), kNotPuzzle},
        {dir.path(), kNotPuzzle},
        {fifo, kNotPuzzle},
        {"/dev/zero", kNotPuzzle},
        {dir.file("magic-only.pzl"), kTitleError},
        {kFixtures + "/short-title.pzl", kTitleError},
        {kFixtures + "/short-quote.pzl", kQuoteError},
        {dir.file("title-only.pzl"), kQuoteError},
    };
    // A real sound is loaded and the texts are then changed by hand, so title, quote and sound all
    // have something to lose. The assertion makes sure that a block is held, without which
    // comparing handles would show little.
    Load(kFixtures + "/valid.pzl");
    SetWindowText(hTitleEdit, "KEEP THIS TITLE");
    SetWindowText(hQuoteEdit, "KEEP THIS QUOTE");
    ASSERT_NE(lpSoundBuffer, nullptr);
    recorder.cursors.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Taken again for each file, so one failing case does not make the ones after it fail too.
        const State before = Now();
        Load(c.path);
        recorder.expectOneBox(c.message);
        recorder.expectCursorPutBack();
        ExpectUnchanged(before);
    }
}

TEST_F(PuzzleTest, EveryNonZeroByteSurvivesLoadThenSaveInTheTitle)
{
    std::string all;
    // Zero is left out because it ends a title. The rest includes the byte values that
    // Windows-1252 leaves undefined, which a conversion to Unicode and back could easily lose.
    for (int c = 1; c <= 255; ++c) all += static_cast<char>(c);
    // Steps by the 79 characters a title can hold, so 255 bytes take four rounds, the last with
    // 18.
    for (size_t at = 0; at < all.size(); at += 79) {
        const std::string title = all.substr(at, 79);
        SCOPED_TRACE(at);
        WriteBytes(dir.file("in.pzl"), PuzzleBytes(title, "Q", {}));
        Load(dir.file("in.pzl"));
        const auto* edit = qobject_cast<QLineEdit*>(WidgetFromHwnd(hTitleEdit));
        ASSERT_NE(edit, nullptr);
        // Looks at the widget's own text as well: two opposite mistakes in decoding and encoding
        // would cancel out in the saved file.
        EXPECT_EQ(edit->text(), DecodeCp1252(title.c_str()));
        Save(dir.file("out.pzl"));
        EXPECT_EQ(Obfuscated(ReadBytes(dir.file("out.pzl"))), PuzzleLayout(title, "Q", {}));
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PuzzleTest, QuoteLineBreaksAreCrLf)
{
    WriteBytes(dir.file("in.pzl"), PuzzleBytes("T", "FIRST LINE\r\nSECOND LINE", {}));
    Load(dir.file("in.pzl"));
    auto* edit = qobject_cast<QPlainTextEdit*>(WidgetFromHwnd(hQuoteEdit));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), QString("FIRST LINE\nSECOND LINE"));
    // A CR LF pair must make one break. Were each half taken as its own, there would be three
    // blocks with an empty one between.
    EXPECT_EQ(edit->document()->blockCount(), 2);

    // A line break put into the widget itself, as typing Enter does.
    edit->clear();
    // The document holds a bare break here, so the CR expected in the file has to be added on the
    // way out. The title is still the "T" loaded above.
    edit->insertPlainText("ONE\nTWO");
    Save(dir.file("out.pzl"));
    EXPECT_EQ(Obfuscated(ReadBytes(dir.file("out.pzl"))), PuzzleLayout("T", "ONE\r\nTWO", {}));
}

TEST_F(PuzzleTest, QuotesComeBackWithTheBytesTheyWereStoredWith)
{
    std::string all;
    for (int c = 1; c <= 255; ++c) all += static_cast<char>(c);
    // Lone, doubled and reversed breaks. In the widget's plain text each break reads as a single
    // LF, so these quotes cannot be rebuilt from that text alone.
    const std::string quotes[] = {
        "A\nB",
        "A\rB",
        "A\r\r\nB",
        "A\n\rB",
        "\n",
        "\r",
        "\r\n",
        "\n\n\r\r",
        "A\n\r\nB\r",
        "\rLEADING AND TRAILING\n",
        "MIXED\r\nBREAKS\nIN\rONE\r\n\nQUOTE",
        all,
    };
    for (const std::string& quote : quotes) {
        SCOPED_TRACE(testing::PrintToString(quote));
        WriteBytes(dir.file("in.pzl"), PuzzleBytes("T", quote, {}));
        Load(dir.file("in.pzl"));
        EXPECT_EQ(WindowText(hQuoteEdit), quote);
        Save(dir.file("out.pzl"));
        // Compares whole files, so the magic, the title and the terminators are held to the same
        // bytes as the quote.
        EXPECT_EQ(ReadBytes(dir.file("out.pzl")), ReadBytes(dir.file("in.pzl")));
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PuzzleTest, SoundIsWhatWasReadAfterTheQuote)
{
    const std::string path = dir.file("changing.pzl");
    {
        // Shrinks once measured: the sound is the half that is still there.
        const Bytes sound = Pattern(32 << 20);
        WriteBytes(path, PuzzleBytes("T", "Q", sound));
        // The magic, "T" and "Q" with their terminators, and 16 MiB of the 32 MiB sound.
        const off_t kept = 4 + 2 + 2 + (16 << 20);
        {
            // The gate lives in a block of its own around the load, so its change to the file is
            // over and done before the results are looked at.
            AfterMeasuring shrink(path, [&](int fd) { EXPECT_EQ(ftruncate(fd, kept), 0); });
            Load(path);
        }
        EXPECT_EQ(dwSoundSize, 16u << 20);
        EXPECT_EQ(Held(), Bytes(sound.begin(), sound.begin() + (16 << 20)));
    }
    {
        // Grows once measured: nothing beyond what was measured is read.
        const Bytes sound = Pattern(1 << 20);
        WriteBytes(path, PuzzleBytes("T", "Q", sound));
        {
            AfterMeasuring grow(path, [&](int fd) {
                const std::string more(1 << 20, 'x');
                EXPECT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            });
            Load(path);
        }
        // The file is now twice as long, but the sound must end where the measured size put it,
        // with none of the added x bytes.
        EXPECT_EQ(Held(), sound);
    }
    {
        // Measured with the title unfinished; its end and a sound arrive before
        // the title is read, so more is consumed than was measured: no sound, not
        // a negative size.  The title is long so that, where the gate cannot hold
        // the reading back, the reading still outlasts the append.
        const std::string title(16 << 20, 'T');
        WriteBytes(path, Obfuscated(B("ZORV" + title)));
        {
            AfterMeasuring grow(path, [&](int fd) {
                // An empty title's layout without its four magic bytes is a lone terminator, then
                // "Q" and the sound. Appended, it completes the long title. The file was measured
                // at 4 + 16 MiB, and title and quote end 3 bytes beyond that, so measured less
                // consumed is -3.
                const Bytes rest = Obfuscated(Tail(PuzzleLayout("", "Q", Pattern(5000)), 4));
                EXPECT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
            });
            Load(path);
        }
        EXPECT_EQ(WindowText(hTitleEdit), title.substr(0, 79));
        EXPECT_EQ(WindowText(hQuoteEdit), "Q");
        EXPECT_TRUE(NothingHeld());
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PuzzleTest, SoundsOf4GiBOrMoreAreRefused)
{
    // The file is larger than the sound by its head: only the sound is measured.
    const std::string path = dir.file("huge.pzl");
    WriteBytes(path, PuzzleBytes("HUGE", "HUGE", MakeWav(44100, 1, 16, 10)));
    // The head is 4 + 5 + 5 = 14 bytes, which leaves a sound of exactly 4 GiB, the smallest that a
    // 32-bit size cannot hold. The LL is needed because 4 << 30 overflows an int. truncate leaves
    // a hole, so hardly any disk is used.
    ASSERT_EQ(truncate(path.c_str(), (4LL << 30) + 4 + 5 + 5), 0);
    Fill("KEEP", "KEEP", MakeWav(22050));
    // Taken after Fill, so the refusal is measured against the sound and texts put in just now.
    const State before = Now();
    recorder.cursors.clear();
    Load(path);
    recorder.expectOneBox(kTooLarge);
    recorder.expectCursorPutBack();
    ExpectUnchanged(before);
}

// The block transfers, on sockets that keep the size of every write and cut every
// read to the size asked for.
class Packets {
public:
    // SOCK_SEQPACKET keeps message bounds: one write arrives as one packet, and a read shorter
    // than the packet loses the rest of it. fd[0] is the sending end and fd[1] the receiving one.
    Packets() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fd), 0); }
    ~Packets()
    {
        close(fd[0]);
        close(fd[1]);
    }
    void Send(const Bytes& packet)
    {
        EXPECT_EQ(send(fd[0], packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
    }
    // After this a reader gets an end of file once the queued packets are used up. Without it, a
    // read that wants more than was sent would wait forever.
    void EndSending() { shutdown(fd[0], SHUT_WR); }
    std::vector<Bytes> Received()
    {
        std::vector<Bytes> packets;
        // Larger than any count the writing test uses, so a piece over 1024 bytes would show its
        // true size instead of being cut down to a correct-looking one.
        unsigned char buffer[4096];
        // MSG_DONTWAIT makes the call fail when the queue is empty, which ends the loop; the
        // sending end is still open, so a waiting call would hang. The writer must have finished
        // before this is called.
        for (ssize_t n; (n = recv(fd[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            packets.emplace_back(buffer, buffer + n);
        return packets;
    }
    int fd[2];
};

TEST(PuzzleTransfer, WritesPiecesOfAtMost1024Bytes)
{
    const struct Case {
        int count;
        std::vector<size_t> pieces;
    } cases[] = {
        {0, {}},
        {1, {1}},
        {1023, {1023}},
        {1024, {1024}},
        {1025, {1024, 1}},
        {2048, {1024, 1024}},
        {3000, {1024, 1024, 952}},
    };
    for (const Case& c : cases) {
        for (bool huge : {false, true}) {
            SCOPED_TRACE(std::to_string(c.count) + (huge ? " huge" : ""));
            const Bytes data = Pattern(static_cast<size_t>(c.count));
            Bytes source = data;
            Packets link;
            const char* p = reinterpret_cast<const char*>(source.data());
            // Both writers must behave alike; they differ in the width of the count, 16 bits in
            // the plain one, so the counts in the table stay within that range.
            const long written = huge ? WriteHugeEncrypted(link.fd[0], p, c.count)
                                      : WriteEncrypted(link.fd[0], p, static_cast<int16_t>(c.count));
            EXPECT_EQ(written, c.count);
            EXPECT_EQ(source, data);  // the caller's bytes stay as they were
            Bytes stored;
            std::vector<size_t> sizes;
            for (const Bytes& packet : link.Received()) {
                sizes.push_back(packet.size());
                stored.insert(stored.end(), packet.begin(), packet.end());
            }
            // The order counts as well as the sizes: 3000 has to go out as 1024, 1024 and then
            // 952. For 0 not even an empty write is wanted.
            EXPECT_EQ(sizes, c.pieces);
            EXPECT_EQ(Obfuscated(stored), data);
        }
    }
}

TEST(PuzzleTransfer, ReadsPiecesOfAtMost1024BytesUpToTheCount)
{
    const Bytes packet = Pattern(1500);
    const Bytes head(packet.begin(), packet.begin() + 1024);
    // Each packet has 1500 bytes, but a read of 1024 takes its head and the other 476 are lost.
    // Asking for 3000 thus gives two heads and the first 952 bytes of a third packet. A reader
    // using larger pieces would return different bytes.
    Bytes threeReads = head;
    threeReads.insert(threeReads.end(), head.begin(), head.end());
    threeReads.insert(threeReads.end(), packet.begin(), packet.begin() + 952);
    const struct Case {
        int count;
        int packets;
        Bytes expected;  // each read keeps only what it asked for
    } cases[] = {
        {3000, 4, threeReads},
        {700, 1, Bytes(packet.begin(), packet.begin() + 700)},
        {5000, 1, head},  // the end comes first
        {0, 1, {}},
    };
    for (const Case& c : cases) {
        for (bool huge : {false, true}) {
            SCOPED_TRACE(std::to_string(c.count) + (huge ? " huge" : ""));
            Packets link;
            // The case of 3000 has a fourth packet that must stay unread, which shows the count
            // ending the transfer. In the case of 5000 the end of the stream does, after 1024
            // bytes.
            for (int i = 0; i < c.packets; ++i) link.Send(packet);
            link.EndSending();
            Bytes dest(static_cast<size_t>(c.count));
            char* p = reinterpret_cast<char*>(dest.data());
            const long got = huge ? ReadHugeEncrypted(link.fd[1], p, c.count)
                                  : ReadEncrypted(link.fd[1], p, static_cast<int16_t>(c.count));
            // An assertion, because a result of -1 would turn into an enormous size in the resize
            // below.
            ASSERT_EQ(got, static_cast<long>(c.expected.size()));
            dest.resize(static_cast<size_t>(got));
            EXPECT_EQ(Obfuscated(dest), c.expected);
        }
    }
}

TEST(PuzzleTransfer, FailuresGiveMinusOne)
{
    ScratchDir dir;
    WriteBytes(dir.file("f"), Pattern(10));
    // Each descriptor is opened for the opposite direction to the one it is used in, so the very
    // first system call fails whatever the file holds or the user's rights are.
    const int readOnly = open(dir.file("f").c_str(), O_RDONLY);
    const int writeOnly = open(dir.file("f").c_str(), O_WRONLY);
    char buffer[10] = {};
    EXPECT_EQ(WriteEncrypted(readOnly, buffer, 10), -1);
    EXPECT_EQ(WriteHugeEncrypted(readOnly, buffer, 10), -1);
    // A failed read must not look like an end of file, which would give the count so far, here 0.
    EXPECT_EQ(ReadEncrypted(writeOnly, buffer, 10), -1);
    EXPECT_EQ(ReadHugeEncrypted(writeOnly, buffer, 10), -1);
    close(readOnly);
    close(writeOnly);
}

}  // namespace
