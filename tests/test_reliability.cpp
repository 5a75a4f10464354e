// Faults from outside, injected for real: a full disk, folders that are not
// there, files that change between being measured and being read, paths that
// are not regular files, and many loads while a sound plays.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

#include "platform/mmsystem.h"
#include "puzzle/puzzle.h"
#include "state/state.h"
#include "sound/sound.h"
#include "support/audio_capture.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"

namespace fs = std::filesystem;

namespace {

const char kNotPuzzle[] = "This is not a valid Brindlox Puzzle!";
const char kTagError[] = "Error reading waveformat tag in GetSamplesPerSec()";

// Holds up every open of one file until the handler for that open (counted
// from 1) has run: the file can be changed at an exact point of a load.
class OpenGate {
public:
    OpenGate(const std::string& path, std::function<void(int)> onOpen)
    {
        fan_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (fan_ < 0 || fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) return;
        stop_ = eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this, onOpen] {
            int opens = 0;
            for (;;) {
                pollfd fds[2] = {{fan_, POLLIN, 0}, {stop_, POLLIN, 0}};
                if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
                alignas(fanotify_event_metadata) char buffer[4096];
                const ssize_t n = read(fan_, buffer, sizeof buffer);
                auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
                for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                    onOpen(++opens);
                    fanotify_response allow = {event->fd, FAN_ALLOW};
                    EXPECT_EQ(write(fan_, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
                    close(event->fd);
                }
            }
        });
    }
    ~OpenGate()
    {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            EXPECT_EQ(write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
            thread_.join();
        }
        if (stop_ >= 0) close(stop_);
        if (fan_ >= 0) close(fan_);
    }
    // False where the kernel or the user's rights give no permission events.
    bool works() const { return thread_.joinable(); }

private:
    int fan_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

enum class Kind { Wav, Puzzle };

class ReliabilityTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteSoundBuffer(); }
    void TearDown() override { DeleteSoundBuffer(); }

    void Load(Kind kind, const std::string& path)
    {
        UseFileName(path);
        kind == Kind::Wav ? LoadWavFile() : LoadPuzzleFile();
    }
    void Save(Kind kind, const std::string& path)
    {
        UseFileName(path);
        kind == Kind::Wav ? SaveWavFile() : SavePuzzleFile();
    }
    static const char* SaveError(Kind kind)
    {
        return kind == Kind::Wav ? "Error writing WAV file!\n\n" : "Error writing puzzle file!\n\n";
    }
    static Bytes Held() { return lpSoundBuffer ? Bytes(lpSoundBuffer, lpSoundBuffer + dwSoundSize) : Bytes(); }
    static void Hold(const Bytes& sound)
    {
        DeleteSoundBuffer();
        hSoundBuffer = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(sound.size()));
        lpSoundBuffer = static_cast<char*>(GlobalLock(hSoundBuffer));
        std::memcpy(lpSoundBuffer, sound.data(), sound.size());
        dwSoundSize = static_cast<DWORD>(sound.size());
    }

    PuzzleFields fields;
    ScratchDir dir;
    BoxRecorder recorder;
};

TEST_F(ReliabilityTest, SavingWhereNoFileCanBeIsReportedAndCreatesNothing)
{
    // A "folder" that is a regular file, and a device that is always full.
    WriteBytes(dir.file("plain"), {'k', 'e', 'e', 'p'});
    const struct Case {
        Kind kind;
        std::string path, reason;
    } cases[] = {
        {Kind::Wav, dir.file("plain/out.wav"), "Not a directory"},
        {Kind::Puzzle, dir.file("plain/out.pzl"), "Not a directory"},
        {Kind::Wav, "/dev/full", "No space left on device"},
        {Kind::Puzzle, "/dev/full", "No space left on device"},
    };
    Hold(MakeWav(22050));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        recorder.boxes.clear();
        Save(c.kind, c.path);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, SaveError(c.kind) + c.reason);
        EXPECT_EQ(recorder.boxes[0].owner, 0);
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
    Hold(MakeWav(44100, 2, 16, 20000));
    for (Kind kind : {Kind::Wav, Kind::Puzzle}) {
        for (const std::string& path : {targets.file("old"), dir.file("link")}) {
            SCOPED_TRACE(path + (kind == Kind::Wav ? " as a WAV" : " as a puzzle"));
            UseFileName(path);
            // The child runs the test afresh in folders of its own, so it checks
            // its own files, and removes them, before it leaves.
            const auto child = [&] {
                const struct rlimit limit = {10000, 10000};
                setrlimit(RLIMIT_FSIZE, &limit);
                recorder.boxes.clear();
                kind == Kind::Wav ? SaveWavFile() : SavePuzzleFile();
                const bool reported = recorder.boxes.size() == 1 &&
                                      recorder.boxes[0].text == std::string(SaveError(kind)) + "File too large";
                const bool kept = fs::is_symlink(dir.file("link")) && ReadBytes(targets.file("old")) == old &&
                                  dir.entries() == std::vector<std::string>{"link"} &&
                                  targets.entries() == std::vector<std::string>{"old"};
                std::error_code ignored;
                fs::remove_all(dir.path(), ignored);
                fs::remove_all(targets.path(), ignored);
                _exit(reported && kept ? 0 : 1);
            };
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        }
    }
}

TEST_F(ReliabilityTest, PathsThatAreNotRegularFilesAreNeverRead)
{
    // A FIFO holding a whole valid file, whose writer stays: reading it would
    // block once the bytes are used up, so the child's alarm turns a hang into a
    // failure; and what it holds must not be taken either.
    const Bytes puzzle = PuzzleBytes("FIFO TITLE", "FIFO QUOTE", MakeWav(22050, 1, 8, 1000));
    const Bytes wav = MakeWav(44100, 1, 8, 1000);
    for (Kind kind : {Kind::Wav, Kind::Puzzle}) {
        SCOPED_TRACE(kind == Kind::Wav ? "as a WAV" : "as a puzzle");
        const auto child = [&] {
                    alarm(5);
                    const std::string fifo = dir.file("fifo");
                    UseFileName(fifo);
                    // Open for both directions so that opening never waits; then fill it.
                    const Bytes& bytes = kind == Kind::Wav ? wav : puzzle;
                    const int writer = mkfifo(fifo.c_str(), 0600) == 0 ? open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
                    if (writer < 0 || write(writer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                        _exit(2);
                    SetWindowText(hTitleEdit, "KEEP");
                    recorder.boxes.clear();
                    kind == Kind::Wav ? LoadWavFile() : LoadPuzzleFile();
                    const auto& boxes = recorder.boxes;
                    const bool refused =
                        kind == Kind::Wav
                            ? boxes.size() == 2 && boxes[0].text == kTagError && hSoundBuffer == 0
                            : boxes.size() == 1 && boxes[0].text == kNotPuzzle && Shown(hTitleEdit) == "KEEP";
                    std::error_code ignored;
                    fs::remove_all(dir.path(), ignored);
                    _exit(refused ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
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
    for (Kind kind : {Kind::Wav, Kind::Puzzle}) {
        SCOPED_TRACE(kind == Kind::Wav ? "wav" : "puzzle");
        const Bytes file = kind == Kind::Wav ? wav : PuzzleBytes("T", "Q", wav);
        const off_t cut = static_cast<off_t>(file.size() - (wav.size() - keptWav.size()));
        const std::string path = dir.file("shrinking");
        WriteBytes(path, file);
        {
            OpenGate gate(path, [&](int open) {
                if (open == 2) {
                    EXPECT_EQ(truncate(path.c_str(), cut), 0);
                }
            });
            if (!gate.works()) {
                GTEST_SKIP() << "no fanotify permission events here";
            }
            Load(kind, path);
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
    for (size_t i = 44; i + 1 < sound.size(); i += 2) std::swap(sound[i], sound[i + 1]);  // not a stretch of wav
    const Bytes other = MakeWav(22050, 1, 8, 22050);
    WriteBytes(dir.file("a.wav"), wav);
    WriteBytes(dir.file("b.pzl"), PuzzleBytes("TITLE", "QUOTE", sound));
    WriteBytes(dir.file("c.pzl"), PuzzleBytes("OTHER", "FORMAT", other));
    AudioCapture capture;
    std::set<HGLOBAL> handles;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        const bool puzzle = cycle % 2 == 1;
        const bool reopen = cycle % 100 == 51;
        Load(puzzle ? Kind::Puzzle : Kind::Wav, dir.file(reopen ? "c.pzl" : puzzle ? "b.pzl" : "a.wav"));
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
    EXPECT_TRUE(capture.waitFor([&](const Bytes& b) { return FindRun(SamplesOf<int16_t>(b), tail) != std::string::npos; }));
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
                std::error_code ignored;
                fs::remove_all(dir.path(), ignored);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
