// Faults from outside, injected for real: a full disk, folders that are not
// there, too little memory, files that change between being measured and being
// read, paths that are not regular files (never read, written straight), and
// many loads while a sound plays.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/mmsystem.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/audio_capture.h"
#include "support/file_gate.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/held_sound.h"
#include "support/messages.h"
#include "support/program_test.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"
#include "support/window_text.h"

namespace fs = std::filesystem;

namespace {

using ReliabilityTest = ProgramTest;

TEST_F(ReliabilityTest, SavingWhereNoFileCanBeIsReportedAndCreatesNothing)
{
    // A folder that is not there, a "folder" that is a regular file, and a device
    // that is always full.
    WriteBytes(dir.file("plain"), {'k', 'e', 'e', 'p'});
    const struct Case {
        FileKind kind;
        std::string path, reason;
    } cases[] = {
        {FileKind::Wav, dir.file("no-such-folder/out.wav"), "No such file or directory"},
        {FileKind::Puzzle, dir.file("no-such-folder/out.pzl"), "No such file or directory"},
        {FileKind::Wav, dir.file("plain/out.wav"), "Not a directory"},
        {FileKind::Puzzle, dir.file("plain/out.pzl"), "Not a directory"},
        {FileKind::Wav, "/dev/full", "No space left on device"},
        {FileKind::Puzzle, "/dev/full", "No space left on device"},
    };
    UseSound(MakeWav(22050));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        recorder.boxes.clear();
        recorder.cursors.clear();
        SaveFile(c.kind, c.path);
        recorder.expectOneBox(SaveError(c.kind, c.reason));
        recorder.expectCursorPutBack();
    }
    EXPECT_EQ(ReadBytes(dir.file("plain")), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"plain"});
}

TEST_F(ReliabilityTest, AFullDiskLeavesTheOldFileWholeAndNoTemporaryFile)
{
    // Saved over directly, and through a link in another folder: no temporary
    // file may be left in either folder, and the link stays a link.
    ScratchDir targets;
    const Bytes old = MakeWav(11025, 1, 8, 500);
    WriteBytes(targets.file("old"), old);
    fs::create_symlink(targets.file("old"), dir.file("link"));
    UseSound(MakeWav(44100, 2, 16, 20000));
    for (FileKind kind : {FileKind::Wav, FileKind::Puzzle}) {
        for (const std::string& path : {targets.file("old"), dir.file("link")}) {
            SCOPED_TRACE(path + " as a " + NameOf(kind));
            // The child runs the test afresh in folders of its own, so it checks
            // its own files, and removes them, before it leaves.
            const auto child = [&] {
                const struct rlimit limit = {10000, 10000};
                setrlimit(RLIMIT_FSIZE, &limit);
                recorder.boxes.clear();
                SaveFile(kind, path);
                Findings f;
                f.expect(
                    recorder.boxes.size() == 1 && recorder.boxes[0].text == SaveError(kind, "File too large"),
                    "boxes: " + recorder.texts());
                f.expect(fs::is_symlink(dir.file("link")), "the link is no longer a link");
                f.expect(ReadBytes(targets.file("old")) == old, "the old file changed");
                f.expect(dir.entries() == std::vector<std::string>{"link"} &&
                             targets.entries() == std::vector<std::string>{"old"},
                         "a file was left behind");
                ExitChild({&dir, &targets}, f.text());
            };
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        }
    }
}

TEST_F(ReliabilityTest, ASoundThatCannotBeHeldIsRefusedAndNothingIsHeld)
{
    // Sparse files behind a real header, loaded in a child whose address space is
    // capped to what runs: a WAV of 4 GiB is more than the size can hold; one of
    // 1 GiB, and a puzzle one byte short of that limit, more than the memory left.
    const struct Case {
        FileKind kind;
        off_t size;
        std::string box;
    } cases[] = {
        {FileKind::Wav, 4LL << 30, kTooLarge},
        {FileKind::Wav, 1LL << 30, kNoMemory},
        {FileKind::Puzzle, (4LL << 30) - 1, kNoMemory},
    };
    SetWindowText(hTitleEdit, "KEEP TITLE");
    SetWindowText(hQuoteEdit, "KEEP QUOTE");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.kind)) + " of " + std::to_string(c.size) + " bytes");
        const std::string path = dir.file("big");
        const Bytes header = MakeWav(44100, 1, 16, 10);
        WriteBytes(path, c.kind == FileKind::Wav ? header : PuzzleBytes("BIG", "BIG", header));
        ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        UseSound(MakeWav(22050));
        const auto child = [&] {
            CapAddressSpace(256u << 20);
            recorder.boxes.clear();
            LoadFile(c.kind, path);
            Findings f;
            f.expect(recorder.boxes.size() == 1 && recorder.boxes[0].text == c.box &&
                         recorder.boxes[0].owner == 0 && !recorder.boxes[0].hasCaption,
                     "boxes: " + recorder.texts());
            f.expect(NothingHeld(), "a sound is held");
            f.expect(WindowText(hTitleEdit) == "KEEP TITLE" && WindowText(hQuoteEdit) == "KEEP QUOTE",
                     "the fields changed");
            f.expect(QApplication::overrideCursor() == nullptr, "the wait cursor stayed");
            ExitChild(dir, f.text());
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(ReliabilityTest, PathsThatAreNotRegularFilesAreNeverRead)
{
    // A FIFO holding a whole valid file, whose writer stays: reading it would
    // block once the bytes are used up, so the child's alarm turns a hang into a
    // failure; and what it holds must not be taken either.
    const Bytes puzzle = PuzzleBytes("FIFO TITLE", "FIFO QUOTE", MakeWav(22050, 1, 8, 1000));
    const Bytes wav = MakeWav(44100, 1, 8, 1000);
    for (FileKind kind : {FileKind::Wav, FileKind::Puzzle}) {
        SCOPED_TRACE(std::string("as a ") + NameOf(kind));
        const auto child = [&] {
            alarm(5);
            const std::string fifo = dir.file("fifo");
            // Open for both directions so that opening never waits; then fill it.
            const Bytes& bytes = kind == FileKind::Wav ? wav : puzzle;
            const int writer = mkfifo(fifo.c_str(), 0600) == 0 ? open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
            if (writer < 0 || write(writer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                ExitChild(dir, "the FIFO could not be made and filled\n");
            SetWindowText(hTitleEdit, "KEEP");
            recorder.boxes.clear();
            LoadFile(kind, fifo);
            const auto& boxes = recorder.boxes;
            Findings f;
            if (kind == FileKind::Wav) {
                f.expect(boxes.size() == 2 && boxes[0].text == kTagError, "boxes: " + recorder.texts());
                f.expect(NothingHeld(), "a sound is held");
            } else {
                f.expect(boxes.size() == 1 && boxes[0].text == kNotPuzzle, "boxes: " + recorder.texts());
                f.expect(WindowText(hTitleEdit) == "KEEP", "the title changed");
            }
            ExitChild(dir, f.text());
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(ReliabilityTest, AFifoTargetIsWrittenStraightAndBlocking)
{
    // More than a pipe holds, to a reader that comes late and reads slowly: the
    // save waits for it, and the FIFO stays a FIFO, with nothing beside it.
    const Bytes wav = MakeWav(22050, 2, 16, 60000);
    SetWindowText(hTitleEdit, "FIFO");
    SetWindowText(hQuoteEdit, "QUOTE");
    UseSound(wav);
    for (FileKind kind : {FileKind::Wav, FileKind::Puzzle}) {
        SCOPED_TRACE(NameOf(kind));
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        Bytes got;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            char piece[4096];
            for (ssize_t n; (n = read(fd, piece, sizeof piece)) > 0;) {
                got.insert(got.end(), piece, piece + n);
                if (got.size() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            close(fd);
        });
        recorder.boxes.clear();
        SaveFile(kind, fifo);
        reader.join();
        EXPECT_TRUE(recorder.boxes.empty()) << recorder.texts();
        EXPECT_EQ(got, kind == FileKind::Wav ? wav : PuzzleBytes("FIFO", "QUOTE", wav));
        struct stat st {};
        EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"fifo"});
        std::filesystem::remove(fifo);
    }
}

TEST_F(ReliabilityTest, AFileThatShrinksAfterMeasuringPlaysNoByteThatWasNotRead)
{
    // The file is cut at the moment the loader opens it to read, after it was
    // measured.  The block is the measured size; what lies beyond the bytes read
    // must not reach the speaker (the image's header still claims all of them).
    const Bytes wav = MakeWav(44100, 1, 16, 2000);
    const size_t keptSamples = 1000;
    const Bytes keptWav(wav.begin(), wav.begin() + 44 + 2 * keptSamples);
    for (FileKind kind : {FileKind::Wav, FileKind::Puzzle}) {
        SCOPED_TRACE(NameOf(kind));
        const Bytes file = kind == FileKind::Wav ? wav : PuzzleBytes("T", "Q", wav);
        const off_t cut = static_cast<off_t>(file.size() - (wav.size() - keptWav.size()));
        const std::string path = dir.file("shrinking");
        WriteBytes(path, file);
        {
            AfterMeasuring shrink(path, [&](int fd) { EXPECT_EQ(ftruncate(fd, cut), 0); });
            if (!shrink.exact()) {
                GTEST_SKIP() << "no fanotify permission events here";
            }
            LoadFile(kind, path);
        }
        EXPECT_TRUE(recorder.boxes.empty());
        ASSERT_EQ(Held(), keptWav);

        AudioCapture capture;
        PlaySoundSample(0);
        EXPECT_TRUE(capture.waitForSize(wav.size() + 64 * 1024));
        const auto played = SamplesOf<int16_t>(capture.finish());
        const auto kept = WavSamples16(keptWav);
        const size_t at = FindRun(played, kept);
        ASSERT_NE(at, std::string::npos);
        for (size_t i = at + kept.size(); i < played.size(); ++i)
            ASSERT_EQ(played[i], 0) << "sample " << i - at << " of the image was never read";
    }
}

TEST_F(ReliabilityTest, ManyLoadsWhileASoundPlays)
{
    // A thousand loads in a row, each stopping and releasing the sound that plays,
    // alternating a WAV and a puzzle (now and then of another format, so the device
    // opens anew); AddressSanitizer sees any read of a released block, and leak
    // checking at exit any block not given back.
    const Bytes wav = MakeWav(44100, 2, 16, 44100);  // a second: still playing at the next load
    Bytes sound = MakeWav(44100, 2, 16, 22050);
    for (size_t i = 44; i + 1 < sound.size(); i += 2)
        std::swap(sound[i], sound[i + 1]);  // not a stretch of wav
    const Bytes other = MakeWav(22050, 1, 8, 22050);
    WriteBytes(dir.file("a.wav"), wav);
    WriteBytes(dir.file("b.pzl"), PuzzleBytes("TITLE", "QUOTE", sound));
    WriteBytes(dir.file("c.pzl"), PuzzleBytes("OTHER", "FORMAT", other));
    AudioCapture capture;
    std::set<HGLOBAL> handles;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        const bool puzzle = cycle % 2 == 1;
        const bool reopen = cycle % 100 == 51;
        const char* name = reopen ? "c.pzl" : puzzle ? "b.pzl" : "a.wav";
        LoadFile(puzzle ? FileKind::Puzzle : FileKind::Wav, dir.file(name));
        ASSERT_EQ(Held(), reopen ? other : puzzle ? sound : wav) << "cycle " << cycle;
        handles.insert(hSoundBuffer);
        PlaySoundSample(0);
        if (cycle % 100 == 0) {
            ASSERT_TRUE(capture.waitFor([](const Bytes& b) { return !IsSilent(b); })) << "cycle " << cycle;
        }
    }
    EXPECT_TRUE(recorder.boxes.empty());
    // Each load gives its block back before it takes one, so the handles repeat.
    EXPECT_LE(handles.size(), 2u);
    // The last sound loaded is the one that plays to its end.
    const auto samples = WavSamples16(sound);
    const std::vector<int16_t> tail(samples.end() - 2000, samples.end());
    EXPECT_TRUE(capture.waitToHear(tail));
    DeleteSoundBuffer();
}

TEST_F(ReliabilityTest, ImagesTheDecoderWouldSpinOnArePlayedOrRefusedPromptly)
{
    // Inputs the fuzzer found that kept the decoder busy without end; each is
    // loaded as a puzzle's sound (never rate-checked) and played.
    const std::string regressions = std::string(BRINDLOX_SOURCE_DIR) + "/fuzz/regressions/wav";
    for (const auto& entry : fs::directory_iterator(regressions)) {
        SCOPED_TRACE(entry.path().filename().string());
        WriteBytes(dir.file("found.pzl"), PuzzleBytes("T", "Q", ReadBytes(entry.path())));
        UseFileName(dir.file("found.pzl"));
        EXPECT_EXIT(
            {
                alarm(5);
                LoadPuzzleFile();
                PlaySoundSample(0);
                DeleteSoundBuffer();
                ExitChild(dir, "");
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
