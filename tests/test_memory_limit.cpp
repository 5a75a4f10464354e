// Memory the system will not really give: a sound larger than the process may
// have is refused with the memory message, where reading it into a block taken on
// overcommit would call the OOM killer; one that fits still loads, however full of
// reclaimable file pages the memory is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/held_sound.h"
#include "support/memory_group.h"
#include "support/messages.h"
#include "support/program_test.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"

namespace fs = std::filesystem;

namespace {

// Reads a file whole, past the page cache it was in: its pages are charged anew.
void ReadAfresh(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

constexpr size_t MiB = 1 << 20;
constexpr size_t kLimit = 192 * MiB;

using MemoryLimitTest = ProgramTest;

TEST_F(MemoryLimitTest, ASoundLargerThanTheGroupMayHaveIsRefusedAndTheProgramGoesOn)
{
    const GroupPlace place = FindPlace();
    if (place.folder.empty()) GTEST_SKIP() << "no memory control group can be made here";
    // Made before the child joins the group, and flushed, so that their pages are
    // clean and the child can drop them from the cache.
    WriteBytes(dir.file("cache"), Bytes(160 * MiB, 0x11));
    Bytes fits = MakeWav(44100, 2, 16, 100);
    fits.resize(64 * MiB, 0x22);
    WriteBytes(dir.file("fits.wav"), fits);
    fits = Bytes();
    // Sparse: they cost no disk, only the memory they would be read into.
    WriteBytes(dir.file("large.wav"), MakeWav(44100, 2, 16, 100));
    ASSERT_EQ(truncate(dir.file("large.wav").c_str(), 256 * MiB), 0);
    WriteBytes(dir.file("large.pzl"), PuzzleBytes("LARGE", "LARGE", MakeWav(44100, 2, 16, 100)));
    ASSERT_EQ(truncate(dir.file("large.pzl").c_str(), 256 * MiB), 0);
    sync();

    // The child names the group after the test's process, which removes it.
    const std::string group = place.folder + "/brindlox-test-" + std::to_string(getpid());
    const auto child = [&] {
        const std::string mine = place.folder + "/brindlox-test-" + std::to_string(getppid());
        if (mkdir(mine.c_str(), 0755) != 0 ||
            !WriteTo(mine + "/" + place.limitFile(), std::to_string(kLimit)) ||
            !WriteTo(mine + "/cgroup.procs", "0")) {
            ExitChild(dir, "cannot make the group " + mine + ": " + std::strerror(errno) + "\n");
        }
        // The group's memory, full of file pages the kernel can take back.
        ReadAfresh(dir.file("cache"));
        ReadAfresh(dir.file("fits.wav"));
        LoadFile(FileKind::Wav, dir.file("fits.wav"));
        Findings f;
        f.expect(recorder.boxes.empty() && dwSoundSize == 64 * MiB,
                 "the sound that fits did not load: " + std::to_string(dwSoundSize) +
                     " bytes, boxes: " + recorder.texts());
        for (const auto& [kind, name] :
             {std::pair{FileKind::Wav, "large.wav"}, std::pair{FileKind::Puzzle, "large.pzl"}}) {
            DeleteSoundBuffer();
            recorder.boxes.clear();
            LoadFile(kind, dir.file(name));
            f.expect(recorder.boxes.size() == 1 && recorder.boxes[0].text == kNoMemory,
                     std::string(name) + " was not refused: boxes: " + recorder.texts());
            f.expect(NothingHeld(), std::string(name) + ": a sound is held");
        }
        ExitChild(dir, f.text());
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    RemoveGroup(group);
}

// Without a group of its own, the system's MemAvailable bounds a block; it can be
// exceeded by a 32-bit size only on a machine with less than 4 GiB available.
TEST_F(MemoryLimitTest, ABlockLargerThanMemAvailableIsRefused)
{
    std::ifstream meminfo("/proc/meminfo");
    uint64_t available = 0;
    for (std::string line; std::getline(meminfo, line);)
        if (line.rfind("MemAvailable:", 0) == 0) available = std::stoull(line.substr(13)) * 1024;
    ASSERT_GT(available, 0u);
    const uint64_t more = available + 64 * MiB;
    if (more > UINT32_MAX)
        GTEST_SKIP() << "MemAvailable is " << available / MiB << " MiB: no 32-bit block exceeds it";
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(more)), 0);
    const HGLOBAL fits = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(available / 4));
    EXPECT_NE(fits, 0);
    GlobalFree(fits);
}

}  // namespace
