// A file written in place (here: one with two names, which a rename would part)
// gets its new content in a file of its own first, and keeps a copy of its old
// content until the new content is on disk: a failed write leaves the old bytes,
// one that fails half way into the file gets them back, no room for the copy
// refuses the save before the file is touched, and a kill at any point leaves
// the old content somewhere whole.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/held_sound.h"
#include "support/isolation.h"
#include "support/messages.h"
#include "support/program_test.h"

namespace fs = std::filesystem;

namespace {

const Bytes kOld = MakeWav(11025, 1, 16, 20000);  // 40044 bytes
const Bytes kNew = MakeWav(22050, 1, 8, 1000);

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsCopyName(const std::string& name) { return name.find(".brindlox-backup-") != std::string::npos; }
bool IsTemporaryName(const std::string& name)
{
    return name.size() == 16 && name.compare(0, 10, ".brindlox-") == 0;
}

// A file with two names in folder: "a" and "b".
void MakeTwoNames(const std::string& folder, const Bytes& bytes)
{
    WriteBytes(folder + "/a", bytes);
    ASSERT_EQ(link((folder + "/a").c_str(), (folder + "/b").c_str()), 0);
}

// A write that puts half of the new sound down and then fails.
BOOL HalfThenFail(int hFile)
{
    if (WriteAll(hFile, kNew.data(), static_cast<long>(kNew.size() / 2)) < 0) return FALSE;
    errno = EIO;
    return FALSE;
}

// A write that puts the whole new sound down, then takes its second half away
// again, so that it stops half way into the old file: "the file shrank".
BOOL WholeThenHalf(int hFile)
{
    return WriteAll(hFile, kNew.data(), static_cast<long>(kNew.size())) >= 0 &&
           ftruncate(hFile, static_cast<off_t>(kNew.size() / 2)) == 0;
}

using InPlaceTest = ProgramTest;

TEST_F(InPlaceTest, AFailedWriteGetsTheOldContentBack)
{
    // Before the old file is touched, and half way into it.
    for (BOOL (*write)(int) : {HalfThenFail, WholeThenHalf}) {
        SCOPED_TRACE(write == HalfThenFail ? "the write fails" : "the new content fails to go in");
        MakeTwoNames(dir.path(), kOld);
        UseFileName(dir.file("a"));
        EXPECT_EQ(WriteSafely(szFileName, static_cast<int64_t>(kNew.size()), SaveTarget::MayReplace, write),
                  EIO);
        EXPECT_EQ(ReadBytes(dir.file("a")), kOld);
        EXPECT_EQ(fs::hard_link_count(dir.file("b")), 2u);
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a", "b"}));
        fs::remove(dir.file("a"));
        fs::remove(dir.file("b"));
    }
}

TEST_F(InPlaceTest, WhereTheOldContentCannotBePutBackTheBoxSaysWhereItIsKept)
{
    // The new content is written whole, then its own file loses its second half,
    // so that it fails to go into the old file half way; and the old file may
    // grow no more than the new content, so the old content, larger, cannot go back:
    // its copy stays, and the box names it.
    MakeTwoNames(dir.path(), kOld);
    UseSound(kNew);
    const auto child = [&] {
        UseFileName(dir.file("a"));
        recorder.boxes.clear();
        const int err =
            WriteSafely(szFileName, static_cast<int64_t>(kNew.size()), SaveTarget::MayReplace, [](int hFile) {
                const struct rlimit limit = {kNew.size(), kNew.size()};
                return WholeThenHalf(hFile) && setrlimit(RLIMIT_FSIZE, &limit) == 0;
            });
        ShowWriteError(kWavWriteError.c_str(), err);
        const struct rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &none);
        Findings f;
        std::string copy;
        for (const std::string& name : Entries(dir.path()))
            if (IsCopyName(name)) copy = name;
        f.expect(copy.compare(0, 18, "a.brindlox-backup-") == 0 && copy.size() == 24,
                 "no copy beside it: " + copy);
        f.expect(!copy.empty() && ReadBytes(dir.file(copy)) == kOld, "the copy is not the old content");
        f.expect(recorder.boxes.size() == 1 &&
                     recorder.boxes[0].text ==
                         WavWriteError("Input/output error; the old content is kept in " + dir.file(copy)),
                 "boxes: " + recorder.texts());
        ExitChild(dir, f.text());
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(InPlaceTest, NoRoomForTheCopyRefusesTheSaveBeforeTheFileIsTouched)
{
    // The copy is as large as the old file; the new sound, smaller, would fit.
    struct Case {
        const char* what;
        std::string reason;
    } cases[] = {{"a size limit", "File too large"}, {"a full tmpfs", "No space left on device"}};
    UseSound(kNew);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool tmpfs = c.reason != "File too large";
        if (tmpfs && !CannotMount(FileSystem::Tmpfs).empty()) {
            std::cout << "[  SKIPPED ] " << c.what << ": " << CannotMount(FileSystem::Tmpfs) << "\n";
            continue;
        }
        const auto child = [&] {
            const std::string folder = tmpfs ? dir.file("small") : dir.path();
            if (tmpfs) {
                const std::string why = MountPrivately(FileSystem::Tmpfs, folder, "size=64k");
                if (!why.empty()) ExitChild(dir, why + "\n");
            }
            MakeTwoNames(folder, kOld);
            if (!tmpfs) {
                const struct rlimit limit = {kOld.size() / 2, kOld.size() / 2};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            recorder.boxes.clear();
            SaveFile(FileKind::Wav, folder + "/a");
            Findings f;
            f.expect(recorder.boxes.size() == 1 && recorder.boxes[0].text == WavWriteError(c.reason),
                     "boxes: " + recorder.texts());
            f.expect(ReadBytes(folder + "/a") == kOld, "the file changed");
            f.expect(Entries(folder) == std::vector<std::string>{"a", "b"}, "something was left beside it");
            if (tmpfs) UnmountPrivately(FileSystem::Tmpfs, folder);
            ExitChild(dir, f.text());
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(InPlaceTest, AFullBtrfsGetsTheOldContentBack)
{
    // Its space reserved on extents already the file's, the new content still
    // needs new ones (copy on write), which a full disk does not have.
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a loop device";
    if (const std::string why = CannotMount(FileSystem::Btrfs); !why.empty()) GTEST_SKIP() << why;
    Bytes old = MakeWav(44100, 2, 16, 100), fresh = old;
    old.resize(24u << 20, 0x11);
    fresh.resize(24u << 20, 0x22);
    UseSound(fresh);
    fresh = Bytes();
    const auto child = [&] {
        const std::string folder = dir.file("btrfs");
        const std::string why = MountPrivately(FileSystem::Btrfs, folder, "160M");
        if (!why.empty()) ExitChild(dir, why + "\n");
        MakeTwoNames(folder, old);
        // Fill what is left, down to the last block, but for half of what the new
        // content needs: its first half goes down before the disk is full.
        Bytes slack(old.size() / 2, 0x33);
        WriteBytes(folder + "/slack", slack);
        const int filler = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        std::vector<char> chunk(1 << 20, 'f');
        for (size_t piece = chunk.size(); piece >= 4096; piece /= 2)
            while (write(filler, chunk.data(), piece) == static_cast<ssize_t>(piece)) {
            }
        fsync(filler);
        close(filler);
        fs::remove(folder + "/slack");
        sync();
        recorder.boxes.clear();
        SaveFile(FileKind::Wav, folder + "/a");
        Findings f;
        f.expect(
            recorder.boxes.size() == 1 && recorder.boxes[0].text == WavWriteError("No space left on device"),
            "boxes: " + recorder.texts());
        f.expect(ReadBytes(folder + "/a") == old, "the old content did not come back");
        f.expect(Entries(folder) == std::vector<std::string>{"a", "b", "filler"},
                 "something was left beside it");
        UnmountPrivately(FileSystem::Btrfs, folder);
        ExitChild(dir, f.text());
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(InPlaceTest, KillsAtRandomPointsLeaveTheOldContentOrTheNewNeverOnlyATornFile)
{
    // A new name, a file a rename replaces, and one written in place, each saved
    // in a child killed at a random moment of a save's length, many times over.
    struct Way {
        const char* what;
        int names;  // 0: none yet
    } ways[] = {{"a new name", 0}, {"one name", 1}, {"two names", 2}};
    Bytes old = MakeWav(44100, 2, 16, 100), fresh = old;
    old.resize(2u << 20, 0x11);
    fresh.resize(2u << 20, 0x22);
    UseSound(fresh);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string folder = dir.file("f");
    const auto reset = [&](int names) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        if (names >= 1) WriteBytes(folder + "/a", old);
        if (names == 2) link((folder + "/a").c_str(), (folder + "/b").c_str());
    };
    const auto save = [&] {
        UseFileName(folder + "/a");
        SaveWavFile();
        return recorder.texts();
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        reset(way.names);
        const auto start = std::chrono::steady_clock::now();
        const Ran whole = RunAs(Saver{0, false}, save);
        ASSERT_TRUE(WIFEXITED(whole.status) && whole.out.empty()) << whole.out;
        const auto length = std::chrono::steady_clock::now() - start;
        for (int round = 0; round < 20; ++round) {
            reset(way.names);
            const auto delay = length * std::uniform_real_distribution<double>(0, 1.1)(random);
            const auto begun = std::chrono::steady_clock::now();
            const Ran ran = RunAs(Saver{0, false}, save, [&](pid_t pid) {
                return std::chrono::steady_clock::now() - begun >= delay && kill(pid, SIGKILL) == 0;
            });
            SCOPED_TRACE("round " + std::to_string(round));
            const std::vector<std::string> names = Entries(folder);
            std::string copy;
            for (const std::string& name : names)
                if (IsCopyName(name)) copy = name;
            const Bytes now = fs::exists(folder + "/a") ? ReadBytes(folder + "/a") : Bytes();
            const bool isOld = way.names == 0 ? !fs::exists(folder + "/a") : now == old;
            if (!copy.empty()) {
                EXPECT_EQ(way.names, 2) << "a copy where nothing is written in place";
                EXPECT_EQ(ReadBytes(folder + "/" + copy), old) << "the copy is not the old content";
            } else {
                EXPECT_TRUE(isOld || now == fresh) << "torn, and no copy of the old content";
            }
            if (way.names == 2) {
                EXPECT_EQ(fs::hard_link_count(folder + "/b"), 2u);
            }
            // A replacement takes a temporary name for the moment between its link
            // and its rename; one a kill left there is gone with the next save.
            for (const std::string& name : names)
                EXPECT_TRUE(name == "a" || name == "b" || name == copy ||
                            (way.names == 1 && IsTemporaryName(name)))
                    << "left behind: " << name;
            // In a process of its own: a process sweeps a folder once, and the folder
            // made anew each round may come back with an inode number it had.
            const Ran next = RunAs(Saver{0, false}, [&] {
                const int fd = OpenForSaving((folder + "/c").c_str(), 0, SaveTarget::MustBeNew);
                return std::to_string(FinishSaving(fd, false));
            });
            EXPECT_EQ(next.out, "0");
            for (const std::string& name : Entries(folder)) EXPECT_FALSE(IsTemporaryName(name)) << name;
            if (!WIFSIGNALED(ran.status)) {
                EXPECT_EQ(now, fresh) << "a save that was not killed";
            }
        }
    }
    DeleteSoundBuffer();
}

}  // namespace
