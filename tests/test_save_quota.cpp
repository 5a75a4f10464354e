// A file of two names written in place on btrfs with a quota (a qgroup limit),
// saved by a user without root: over extents a copy shares, nothing can be
// reserved ahead, so a save whose new content the quota cannot hold must be
// refused before the file's first byte changes, and one that fits still goes in
// place, keeping both names.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "state/state.h"
#include "support/cli_run.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/held_sound.h"
#include "support/isolation.h"
#include "support/messages.h"
#include "support/program_test.h"
#include "support/puzzle_fields.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = 1u << 20;

Bytes Filled(size_t size, unsigned char with)
{
    Bytes wav = MakeWav(11025, 1, 8, 100);
    wav.resize(size, with);
    return wav;
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class InPlaceQuotaTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root: a loop device, a quota and another user";
        if (const std::string why = CannotMount(FileSystem::Btrfs); !why.empty()) GTEST_SKIP() << why;
    }

    // In a child: a btrfs with quotas at folder, holding "a" and its second name
    // "b", both the user's, in a folder the user may write.
    std::string MountWithQuota(const std::string& folder)
    {
        if (std::string why = MountPrivately(FileSystem::Btrfs, folder, "256M"); !why.empty()) return why;
        chmod(dir.path().c_str(), 0755);
        if (std::system(("btrfs quota enable '" + folder + "' >/dev/null 2>&1").c_str()) != 0)
            return "btrfs quota enable failed";
        return chown(folder.c_str(), kNobody, kNobody) == 0 ? "" : "chown failed";
    }

    // The two names of the old content, the limit set, and the quota counted anew.
    std::string MakeTwoNames(const std::string& folder, const Bytes& old, size_t limit)
    {
        fs::remove(folder + "/a");
        fs::remove(folder + "/b");
        WriteBytes(folder + "/a", old);
        if (chown((folder + "/a").c_str(), kNobody, kNobody) != 0 ||
            link((folder + "/a").c_str(), (folder + "/b").c_str()) != 0)
            return "the two names could not be made";
        sync();
        const std::string set = "btrfs qgroup limit " + std::to_string(limit) + " '" + folder +
                                "' && btrfs quota rescan -w '" + folder + "'";
        return std::system(("{ " + set + "; } >/dev/null 2>&1").c_str()) == 0 ? "" : "the limit was not set";
    }
};

TEST_F(InPlaceQuotaTest, TheCompanionsSaveOverTheQuotaIsRefusedBeforeAByteChangesAndOneThatFitsGoesInPlace)
{
    const Bytes old = Filled(8 * kMiB, 0x11), sound = Filled(8 * kMiB, 0x22);
    WriteBytes(dir.file("new.wav"), sound);
    chmod(dir.file("new.wav").c_str(), 0644);
    InstalledCli();  // installed as root, before the child becomes the user
    const auto child = [&] {
        const std::string folder = dir.file("btrfs");
        if (const std::string why = MountWithQuota(folder); !why.empty()) ExitChild(dir, why + "\n");
        Findings f;
        // Room for half the new content, then for all of it and more.
        for (const size_t limit : {12 * kMiB, 24 * kMiB}) {
            const bool fits = limit > 16 * kMiB;
            const std::string what = fits ? "a save that fits: " : "a save over the quota: ";
            f.expect(MakeTwoNames(folder, old, limit).empty(), what + "not made");
            const Ran ran = RunAs(Saver{kNobody, false}, [&] {
                const CliResult r = RunCli({"make", "--force", "--title", "T", "--quote", "Q", "--wav",
                                            dir.file("new.wav"), "-o", folder + "/a"});
                return std::to_string(r.status) + " " + r.err;
            });
            const Bytes now = PuzzleBytes("T", "Q", sound);
            if (fits) {
                f.expect(ran.out == "0 ", what + ran.out);
                f.expect(ReadBytes(folder + "/a") == now && ReadBytes(folder + "/b") == now,
                         what + "the two names do not hold the new puzzle");
            } else {
                f.expect(ran.out == "1 brindlox-cli: " + folder +
                                        "/a: Error writing puzzle file! Disk quota exceeded\n",
                         what + ran.out);
                f.expect(ReadBytes(folder + "/a") == old && ReadBytes(folder + "/b") == old,
                         what + "the two names do not hold the old bytes");
            }
            f.expect(fs::hard_link_count(folder + "/a") == 2, what + "the names were parted");
            f.expect(Entries(folder) == std::vector<std::string>{"a", "b"},
                     what + "something was left beside it");
        }
        UnmountPrivately(FileSystem::Btrfs, folder);
        ExitChild(dir, f.text());
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(InPlaceQuotaTest, AtEveryLimitAroundWhatTheWindowsSaveNeedsItIsWholeOldOrWholeNew)
{
    // Limits in steps of 256 KiB across the edge: old and new content, 4 MiB
    // each, and what btrfs keeps besides.
    const Bytes old = Filled(4 * kMiB, 0x11), fresh = Filled(4 * kMiB, 0x22);
    UseSound(fresh);
    const auto child = [&] {
        const std::string folder = dir.file("btrfs");
        if (const std::string why = MountWithQuota(folder); !why.empty()) ExitChild(dir, why + "\n");
        Findings f;
        int refused = 0, saved = 0;
        for (size_t limit = 8 * kMiB - kMiB / 2; limit <= 9 * kMiB + kMiB / 2; limit += kMiB / 4) {
            const std::string what = "limit " + std::to_string(limit) + ": ";
            f.expect(MakeTwoNames(folder, old, limit).empty(), what + "not made");
            const Ran ran = RunAs(Saver{kNobody, false}, [&] {
                recorder.boxes.clear();
                SaveFile(FileKind::Wav, folder + "/a");
                return recorder.texts();
            });
            const Bytes a = ReadBytes(folder + "/a");
            if (a == fresh && ran.out.empty()) {
                ++saved;
            } else if (a == old && ran.out == WavWriteError("Disk quota exceeded")) {
                ++refused;
            } else {
                f.expect(false, what + "neither old nor new, or the wrong box: " + ran.out);
            }
            f.expect(ReadBytes(folder + "/b") == a, what + "the other name holds something else");
            f.expect(Entries(folder) == std::vector<std::string>{"a", "b"},
                     what + "something was left beside it");
        }
        f.expect(refused > 0 && saved > 0, "the limits never crossed the edge: " + std::to_string(refused) +
                                               " refused, " + std::to_string(saved) + " saved");
        UnmountPrivately(FileSystem::Btrfs, folder);
        ExitChild(dir, f.text());
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    DeleteSoundBuffer();
}

}  // namespace
