// Saving on a volume that keeps no hard links, modes or owners and has no
// unnamed files nor RENAME_NOREPLACE: a FAT image through fusefat, and through
// the kernel's vfat where the kernel has it.  A new name is taken exclusively, a
// replacement is renamed over the old file, and a kill leaves the old file or the
// new one, never a part of either under the name.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/cli_run.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/held_sound.h"
#include "support/isolation.h"
#include "support/program_test.h"

namespace fs = std::filesystem;

// Runs the companion program, the window's save routine and randomly killed saves against each
// kind of FAT mount in turn. The fixture skips a test where the mount cannot be had; otherwise
// OnTheVolume mounts the volume in a child process, hands its folder to the test's check and
// unmounts it afterwards. Checks gather what went wrong as text, since the parent sees only how
// the child exits, and empty text is the passing result. Each scenario also lists the folder, so a
// leftover temporary file fails it.
void PrintTo(FileSystem fs, std::ostream* os);

namespace {

// 3044 bytes against 20044 for kNew, in another format, so neither can pass for the other and the
// replacement is longer than what it replaces.
const Bytes kOld = MakeWav(11025, 1, 8, 3000);
const Bytes kNew = MakeWav(22050, 2, 16, 5000);

// A directory is iterated in no particular order; sorting lets callers compare with a fixed list.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return "{" + s + "}";
}

class SaveFatTest : public ProgramTest, public ::testing::WithParamInterface<FileSystem> {
protected:
    // A skip here returns from SetUp, and the test body is then not run.
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root: a loop device or a FUSE mount";
        const std::string why = CannotMount(GetParam());
        if (!why.empty()) GTEST_SKIP() << why;
    }

    // Runs check in a child with the volume mounted at the folder it is given.
    void OnTheVolume(const std::function<std::string(const std::string& folder)>& check)
    {
        InstalledCli();  // installed before the child mounts anything
        const auto child = [&] {
            const std::string folder = dir.file("fat");
            const std::string why = MountPrivately(GetParam(), folder);
            if (!why.empty()) ExitChild(dir, why + "\n");
            // The findings are held as text until after the unmount, so the check reads its files
            // while the volume is still there.
            const std::string found = check(folder);
            UnmountPrivately(GetParam(), folder);
            ExitChild(dir, found);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
};

TEST_P(SaveFatTest, TheCompanionMakesANewPuzzleAndReplacesItWithForce)
{
    // The source sounds stay outside the volume, so the listing at the end can demand p.pzl alone.
    WriteBytes(dir.file("old.wav"), kOld);
    WriteBytes(dir.file("new.wav"), kNew);
    OnTheVolume([&](const std::string& folder) {
        Findings f;
        const std::string out = folder + "/p.pzl";
        const auto make = [&](const char* title, const char* wav, bool force) {
            std::vector<std::string> args = {"make",  "--title",     title, "--quote", "Q",
                                             "--wav", dir.file(wav), "-o",  out};
            if (force) args.push_back("--force");
            return RunCli(args);
        };
        const CliResult made = make("OLD", "old.wav", false);
        f.expect(made.status == 0 && made.err.empty(), "the new puzzle: " + made.err);
        f.expect(fs::exists(out) && ReadBytes(out) == PuzzleBytes("OLD", "Q", kOld), "not the new puzzle");
        const CliResult refused = make("NEW", "new.wav", false);
        f.expect(refused.status == 1 &&
                     refused.err == "brindlox-cli: " + out + ": already exists (--force replaces it)\n",
                 "without --force: " + refused.err);
        // The message alone would not prove the refusal harmless; the bytes must still be the
        // first puzzle's.
        f.expect(ReadBytes(out) == PuzzleBytes("OLD", "Q", kOld), "replaced without --force");
        const CliResult replaced = make("NEW", "new.wav", true);
        f.expect(replaced.status == 0 && replaced.err.empty(), "--force: " + replaced.err);
        f.expect(ReadBytes(out) == PuzzleBytes("NEW", "Q", kNew), "not replaced");
        const std::vector<std::string> left = Entries(folder);
        f.expect(left == std::vector<std::string>{"p.pzl"}, "the folder holds " + Joined(left));
        return f.text();
    });
}

TEST_P(SaveFatTest, TheWindowSavesANewFileAndReplacesIt)
{
    SetWindowText(hTitleEdit, "TITLE");
    SetWindowText(hQuoteEdit, "QUOTE");
    OnTheVolume([&](const std::string& folder) {
        Findings f;
        for (const FileKind kind : {FileKind::Wav, FileKind::Puzzle}) {
            const std::string path = folder + "/" + (kind == FileKind::Wav ? "s.wav" : "p.pzl");
            const auto saved = [kind](const Bytes& sound) {
                return kind == FileKind::Wav ? sound : PuzzleBytes("TITLE", "QUOTE", sound);
            };
            // The first pass makes the file and the second saves over it, so the order of the two
            // sounds matters.
            for (const Bytes* sound : {&kOld, &kNew}) {
                UseSound(*sound);
                recorder.boxes.clear();
                SaveFile(kind, path);
                const std::string what = std::string(NameOf(kind)) + (sound == &kOld ? " new" : " replaced");
                f.expect(recorder.boxes.empty(), what + ": " + recorder.texts());
                f.expect(fs::exists(path) && ReadBytes(path) == saved(*sound), what + ": not what was saved");
            }
        }
        DeleteSoundBuffer();
        const std::vector<std::string> left = Entries(folder);
        // In sorted order, though s.wav is saved first.
        f.expect(left == (std::vector<std::string>{"p.pzl", "s.wav"}), "the folder holds " + Joined(left));
        return f.text();
    });
}

TEST_P(SaveFatTest, AKillLeavesTheOldFileOrTheNewAndTheNextSaveTakesItsTemporaryAway)
{
    // Both begin with the same 444 bytes (44 of header, 100 frames of 4) and are then filled to 2
    // MiB with different values, so a mixture of the two or a shortened file equals neither.
    Bytes old = MakeWav(44100, 2, 16, 100), fresh = old;
    old.resize(2u << 20, 0x11);
    fresh.resize(2u << 20, 0x22);
    const unsigned seed = std::random_device{}();
    UseSound(fresh);
    OnTheVolume([&](const std::string& folder) {
        // The seed goes into the findings so that a failure shows which delays were drawn.
        Findings f("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::string path = folder + "/a.wav";
        const auto save = [&] {
            UseFileName(path);
            SaveWavFile();
            return recorder.texts();
        };
        for (const bool replaces : {false, true}) {
            // Removing a name that is not there is no error, so this also works before the first
            // save and after a kill that left nothing.
            const auto reset = [&] {
                fs::remove(path);
                if (replaces) WriteBytes(path, old);
            };
            reset();
            const auto start = std::chrono::steady_clock::now();
            // An undisturbed save, timed from start to end of its process, gives the scale for the
            // random delays.
            const Ran whole = RunAs(Saver{0, false}, save);
            f.expect(WIFEXITED(whole.status) && whole.out.empty(), "a whole save: " + whole.out);
            const auto length = std::chrono::steady_clock::now() - start;
            for (int round = 0; round < 12; ++round) {
                reset();
                // For a save of 100 ms the delay falls between 0 and 110 ms, so some kills aim
                // past the usual end and a save may finish first.
                const auto delay = length * std::uniform_real_distribution<double>(0, 1.1)(random);
                const auto begun = std::chrono::steady_clock::now();
                // Answers false until the delay has passed, then sends the signal and answers true
                // if that succeeded.
                const Ran ran = RunAs(Saver{0, false}, save, [&](pid_t pid) {
                    return std::chrono::steady_clock::now() - begun >= delay && kill(pid, SIGKILL) == 0;
                });
                const std::string what =
                    std::string(replaces ? "replaced" : "new") + ", round " + std::to_string(round) + ": ";
                // A missing file counts as empty. That is allowed for a new name, but fails a
                // replacement, whose old content is 2 MiB.
                const Bytes now = fs::exists(path) ? ReadBytes(path) : Bytes();
                // Between taking the new name and the rename over it, a kill leaves it empty.
                const bool kept = replaces ? now == old : now.empty();
                f.expect(kept || now == fresh, what + "a part of a file under the name");
                // The old content is excused only by a kill; a save that ran to its end must have
                // put the new one there.
                if (!WIFSIGNALED(ran.status)) f.expect(now == fresh, what + "a save not killed: " + ran.out);
                // The next save there takes away what the killed one left.
                const Ran next = RunAs(Saver{0, false}, [&] {
                    // Saves under another name and finishes with false; the loop below accepts
                    // only a.wav, so b must not remain either. It runs in a process of its own
                    // because a process sweeps a folder only once.
                    const int fd = OpenForSaving((folder + "/b").c_str(), 0, SaveTarget::MustBeNew);
                    return std::to_string(FinishSaving(fd, false));
                });
                for (const std::string& name : Entries(folder))
                    f.expect(name == "a.wav",
                             what + "left behind: " + name + " (the next save: " + next.out + ")");
            }
        }
        return f.text();
    });
    DeleteSoundBuffer();
}

// Each test runs once per file system, and the name given here becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(Volumes, SaveFatTest, ::testing::Values(FileSystem::FatFuse, FileSystem::Vfat),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
