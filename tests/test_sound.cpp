// The sound buffer and WAV loading, through the real functions and real files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

using namespace std::chrono_literals;

#include "sound/sound.h"
#include "state/state.h"
#include "support/audio_capture.h"
#include "support/file_gate.h"
#include "support/files.h"
#include "support/held_sound.h"
#include "support/messages.h"
#include "support/program_test.h"

namespace {

class SoundTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        hWndMain = fields.parent();  // the main window, the owner of the tag error
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        hWndMain = 0;
    }

    void Load(const std::string& path)
    {
        UseFileName(path);
        LoadWavFile();
    }
};

void SetRate(Bytes& wav, uint32_t rate)
{
    for (int i = 0; i < 4; ++i) wav[24 + i] = static_cast<unsigned char>(rate >> (8 * i));
}

TEST_F(SoundTest, AcceptsOnlyTheThreeStandardRates)
{
    struct Case {
        uint32_t rate;
        const char* shown;  // null: accepted
    } cases[] = {
        {11025, nullptr},        {22050, nullptr}, {44100, nullptr}, {8000, "8000"},
        {48000, "48000"},        {44101, "44101"}, {0, "0"},         {0x80000000u, "-2147483648"},
        {0xFFFF5338u, "-44232"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = dir.file("rate.wav");
        const Bytes wav = MakeWav(c.rate == 0 ? 1 : c.rate, 1, 16, 300);
        Bytes patched = wav;
        SetRate(patched, c.rate);
        WriteBytes(path, patched);
        recorder.boxes.clear();
        Load(path);
        if (c.shown == nullptr) {
            EXPECT_TRUE(recorder.boxes.empty());
            EXPECT_EQ(Held(), patched);
            EXPECT_NE(hSoundBuffer, 0);
        } else {
            recorder.expectOneBox(RateMessage(c.shown));
            EXPECT_TRUE(NothingHeld());
        }
    }
}

TEST_F(SoundTest, MissingTagShowsBothBoxesInOrder)
{
    Bytes noTag = MakeWav(44100);
    std::memcpy(&noTag[12], "fmx ", 4);
    Bytes tagAtEnd = MakeWav(44100, 1, 16, 10);
    std::memcpy(&tagAtEnd[12], "fmx ", 4);
    // The rate field of this last tag would run past the image's end.
    tagAtEnd.resize(tagAtEnd.size() - 10);
    tagAtEnd.insert(tagAtEnd.end(), {'f', 'm', 't', ' ', 1, 2, 3, 4, 5, 6, 7, 8});

    WriteBytes(dir.file("notag.wav"), noTag);
    WriteBytes(dir.file("tagatend.wav"), tagAtEnd);
    WriteBytes(dir.file("empty.wav"), {});
    for (const char* name : {"notag.wav", "tagatend.wav", "empty.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        recorder.boxes.clear();
        Load(dir.file(name));
        ASSERT_EQ(recorder.boxes.size(), 2u);
        EXPECT_EQ(recorder.boxes[0].text, kTagError);
        EXPECT_EQ(recorder.boxes[0].owner, hWndMain);
        EXPECT_EQ(recorder.boxes[1].text, RateMessage("0"));
        EXPECT_EQ(recorder.boxes[1].owner, 0);
        EXPECT_FALSE(recorder.boxes[0].hasCaption || recorder.boxes[1].hasCaption);
        EXPECT_TRUE(NothingHeld());
    }
}

TEST_F(SoundTest, FirstFmtTagWins)
{
    // A "fmt " inside an earlier chunk decides the rate, not the real format chunk.
    auto withDecoy = [](uint32_t decoyRate, uint32_t realRate) {
        Bytes wav = MakeWav(realRate, 1, 16, 100);
        Bytes decoy = {'L', 'I', 'S', 'T', 16, 0, 0, 0, 'f', 'm', 't', ' ', 0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) decoy.push_back(static_cast<unsigned char>(decoyRate >> (8 * i)));
        wav.insert(wav.begin() + 12, decoy.begin(), decoy.end());
        return wav;
    };
    WriteBytes(dir.file("a.wav"), withDecoy(8000, 44100));
    Load(dir.file("a.wav"));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, RateMessage("8000"));

    recorder.boxes.clear();
    const Bytes accepted = withDecoy(22050, 8000);
    WriteBytes(dir.file("b.wav"), accepted);
    Load(dir.file("b.wav"));
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(Held(), accepted);
}

TEST_F(SoundTest, TheTagIsFoundWhereverItLiesIfItsRateFits)
{
    // Bytes with no tag in them but near misses, then a tag whose rate field ends
    // `room` bytes before or after the image's end.
    auto image = [](size_t before, int room) {
        Bytes b;
        for (size_t i = 0; i < before; ++i) b.push_back("ffmfmtFMT  fm"[i % 13]);
        const Bytes tag = {'f', 'm', 't', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0x22, 0x56, 0, 0};
        b.insert(b.end(), tag.begin(), tag.end() + std::min(room, 0));
        b.insert(b.end(), static_cast<size_t>(std::max(room, 0)), 0);
        return b;
    };
    const struct Case {
        size_t before;
        int room;
        LONG rate;
    } cases[] = {
        {0, 0, 22050},    {1, 0, 22050},      {15, 0, 22050},     {17, 0, 22050}, {31, 0, 22050},
        {4093, 0, 22050}, {100000, 0, 22050}, {100000, 7, 22050}, {0, -1, 0},     {5, -1, 0},
        {15, -1, 0},      {100000, -1, 0},    {100000, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " bytes before, room " + std::to_string(c.room));
        const Bytes bytes = image(c.before, c.room);
        UseSound(bytes);
        recorder.boxes.clear();
        EXPECT_EQ(GetSamplesPerSec(), c.rate);
        EXPECT_EQ(recorder.boxes.size(), c.rate == 0 ? 1u : 0u);
        // The pure finder says the same of the bytes alone, and shows nothing.
        DeleteSoundBuffer();
        recorder.boxes.clear();
        const RateFound found = FindSamplesPerSec(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_TRUE(recorder.boxes.empty());
        EXPECT_EQ(found.found, c.rate != 0);
        EXPECT_EQ(found.rate, c.rate);
        EXPECT_EQ(found.problem == nullptr ? std::string("(none)") : std::string(found.problem),
                  c.rate == 0 ? kTagError : std::string("(none)"));
    }
}

TEST_F(SoundTest, LoadSaveLoadIsByteIdenticalAtBlockBoundaries)
{
    // Image sizes around and at multiples of the 1024-byte block.
    for (uint32_t size : {44u, 1023u, 1024u, 1025u, 2048u, 4096u, 100000u}) {
        SCOPED_TRACE(size);
        Bytes wav = MakeWav(22050, 1, 8, 100000);
        wav.resize(size);
        WriteBytes(dir.file("in.wav"), wav);
        Load(dir.file("in.wav"));
        ASSERT_EQ(dwSoundSize, size);
        EXPECT_EQ(Held(), wav);

        UseFileName(dir.file("out.wav"));
        SaveWavFile();
        EXPECT_EQ(ReadBytes(dir.file("out.wav")), wav);
        Load(dir.file("out.wav"));
        EXPECT_EQ(Held(), wav);
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(SoundTest, SaveWithNoSoundWritesAnEmptyFileAndPutsTheCursorBack)
{
    WriteBytes(dir.file("old.wav"), MakeWav(44100));
    WriteBytes(dir.file("8k.wav"), MakeWav(8000));
    Load(dir.file("8k.wav"));  // rejected: nothing held afterwards
    EXPECT_TRUE(NothingHeld());
    recorder.cursors.clear();
    UseFileName(dir.file("old.wav"));
    SaveWavFile();
    EXPECT_EQ(ReadBytes(dir.file("old.wav")).size(), 0u);
    recorder.expectCursorPutBack();
}

TEST_F(SoundTest, NeverReadsMoreThanWasMeasured)
{
    // The file grows as soon as its size has been measured.
    const std::string path = dir.file("growing.wav");
    Bytes wav = MakeWav(44100, 2, 16, 100);
    wav.resize(32 << 20, 0x5A);  // 32 MiB: reading it takes a while, should the growth race it
    WriteBytes(path, wav);
    bool grown = false;
    {
        AfterMeasuring grow(path, [&](int fd) {
            const std::string more(4 << 20, 'x');
            grown = write(fd, more.data(), more.size()) == static_cast<ssize_t>(more.size());
        });
        Load(path);
    }
    ASSERT_TRUE(grown);
    EXPECT_EQ(dwSoundSize, wav.size());
    EXPECT_EQ(Held(), wav);

    // Something that is not a regular file is never read: it could block or never end.
    for (const char* path : {"/dev/zero", "/tmp"}) {
        SCOPED_TRACE(path);
        recorder.boxes.clear();
        Load(path);
        EXPECT_EQ(recorder.boxes.size(), 2u);
        EXPECT_TRUE(NothingHeld());
    }
}

TEST_F(SoundTest, PlaysTheHeldSoundAndStopsItBeforeReleasingIt)
{
    AudioCapture capture;
    PlaySoundSample(0);  // nothing held: nothing plays, nothing is shown
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(capture.size(), 0u);

    const Bytes wav = MakeWav(22050, 1, 16, 22050 / 4);
    WriteBytes(dir.file("short.wav"), wav);
    Load(dir.file("short.wav"));
    PlaySoundSample(0);
    const auto samples = WavSamples16(wav);
    EXPECT_TRUE(capture.waitToHear(samples));

    // Released while it plays: the sound stops first, so nothing reads the freed
    // block (AddressSanitizer watches) and the recording stops growing.
    WriteBytes(dir.file("long.wav"), MakeWav(22050, 1, 16, 22050 * 20));
    Load(dir.file("long.wav"));
    PlaySoundSample(0);
    ASSERT_TRUE(capture.waitForSize(capture.size() + 64 * 1024));
    DeleteSoundBuffer();
    EXPECT_TRUE(NothingHeld());
    const size_t stopped = capture.size();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(capture.size(), stopped);

    // Play with nothing held after the stop: the old sound must not come back.  The
    // recording stays as the stop left it: it would grow on the old device, or
    // start over with the sound on a new one.
    const Bytes atStop = capture.bytes();
    ASSERT_EQ(atStop.size(), stopped);
    PlaySoundSample(0);
    std::this_thread::sleep_for(150ms);
    const Bytes after = capture.bytes();
    EXPECT_EQ(after.size(), atStop.size());
    EXPECT_TRUE(after == atStop) << "the recording started over";
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
