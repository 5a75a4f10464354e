// The 4 GiB edge: a sound may be 4 GiB less one byte, wherever it is stored, so a
// WAV file of that size saves as a puzzle, larger than 4 GiB, that loads again;
// one byte more is refused by the window's loads and by brindlox-cli alike, and
// info says of every size what the loads do.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/core/availmem.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/cli_run.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/held_sound.h"
#include "support/messages.h"
#include "support/program_test.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"
#include "support/window_text.h"

namespace {

constexpr uint64_t kLargest = UINT32_MAX;  // the largest sound a 32-bit size holds

// A file of size bytes that starts with head and is a hole after it.
void Sparse(const std::string& path, const Bytes& head, uint64_t size)
{
    WriteBytes(path, head);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// Whether the n bytes at p are all zero, a megabyte at a time.
bool AllZero(const char* p, uint64_t n)
{
    static const char zeros[1 << 20] = {};
    for (uint64_t at = 0; at < n;) {
        const size_t piece = n - at < sizeof zeros ? static_cast<size_t>(n - at) : sizeof zeros;
        if (std::memcmp(p + at, zeros, piece) != 0) return false;
        at += piece;
    }
    return true;
}

nlohmann::json InfoOf(const std::string& path)
{
    const CliResult r = RunCli({"info", "--json", path});
    EXPECT_TRUE(r.out.find('\n') != std::string::npos) << r.err;
    return nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
}

using SizeEdgeTest = ProgramTest;

TEST_F(SizeEdgeTest, InfoAndExtractRefuseASoundOneByteOverTheLargest)
{
    const std::string path = dir.file("over.pzl");
    Sparse(path, PuzzleBytes("OVER", "OVER", MakeWav(44100, 1, 16, 10)), 4 + 5 + 5 + kLargest + 1);
    const nlohmann::json facts = InfoOf(path);
    EXPECT_EQ(facts["sound_bytes"], kLargest + 1);
    EXPECT_EQ(facts["sample_rate"], 44100);
    EXPECT_EQ(facts["accepted"], false);
    ScratchDir out;
    const CliResult r = RunCli({"extract", "-o", out.path(), path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + path + ": " + kTooLarge + "\n");
    EXPECT_TRUE(out.entries().empty());
}

// Three passes over 4 GiB: run where the block can be had.
TEST_F(SizeEdgeTest, AWavOfTheLargestSizeSavesAsAPuzzleThatLoadsWhole)
{
    if (AvailableMemory() < (6ull << 30)) GTEST_SKIP() << "fewer than 6 GiB to spare for a 4 GiB sound";
    const Bytes header = MakeWav(44100, 1, 16, 10);
    const std::string wav = dir.file("largest.wav");
    Sparse(wav, header, kLargest);
    LoadFile(FileKind::Wav, wav);
    ASSERT_TRUE(recorder.boxes.empty()) << recorder.texts();
    ASSERT_EQ(dwSoundSize, kLargest);
    ASSERT_EQ(unlink(wav.c_str()), 0);  // the disk holds one 4 GiB file at a time

    const std::string puzzle = dir.file("largest.pzl");
    SetWindowText(hTitleEdit, "EDGE");
    SetWindowText(hQuoteEdit, "EDGE");
    SaveFile(FileKind::Puzzle, puzzle);
    ASSERT_TRUE(recorder.boxes.empty()) << recorder.texts();
    const uint64_t head = 4 + 5 + 5;
    struct stat st;
    ASSERT_EQ(stat(puzzle.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), head + kLargest);

    DeleteSoundBuffer();
    SetWindowText(hTitleEdit, "");
    LoadFile(FileKind::Puzzle, puzzle);
    ASSERT_TRUE(recorder.boxes.empty()) << recorder.texts();
    ASSERT_EQ(dwSoundSize, kLargest);
    EXPECT_EQ(std::memcmp(lpSoundBuffer, header.data(), header.size()), 0);
    EXPECT_TRUE(AllZero(lpSoundBuffer + header.size(), kLargest - header.size()));
    EXPECT_EQ(WindowText(hTitleEdit), "EDGE");
    DeleteSoundBuffer();

    const nlohmann::json facts = InfoOf(puzzle);
    EXPECT_EQ(facts["sound_bytes"], kLargest);
    EXPECT_EQ(facts["accepted"], true);
    EXPECT_TRUE(facts["error"].is_null());
}

}  // namespace
