// The names a save takes: links followed by the kernel alone, a new name taken
// only by a complete file and never over another, temporary names that no kill
// leaves for good, and targets that are not regular files written as they are.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/cli_run.h"
#include "support/file_gate.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/held_sound.h"
#include "support/isolation.h"
#include "support/messages.h"
#include "support/program_test.h"

namespace fs = std::filesystem;

namespace {

const std::string kExists = ": already exists (--force replaces it)";
const Bytes kVictim = {'r', 'o', 'o', 't', '\'', 's'};

bool IsTemporaryName(const std::string& name)
{
    return name.size() == 16 && name.compare(0, 10, ".brindlox-") == 0;
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Puzzles p1000.pzl... in folder, each with a sound of its own of about size bytes.
std::vector<Bytes> MakePuzzles(const std::string& folder, int count, uint32_t frames)
{
    std::vector<Bytes> sounds;
    for (int i = 0; i < count; ++i) {
        Bytes wav = MakeWav(22050, 1, 16, frames);
        wav[44] = static_cast<unsigned char>(i);
        wav[45] = static_cast<unsigned char>(i >> 8);
        WriteBytes(folder + "/p" + std::to_string(1000 + i) + ".pzl", PuzzleBytes("T", "Q", wav));
        sounds.push_back(std::move(wav));
    }
    return sounds;
}

// What an extract run's summary says it extracted.
int Extracted(const std::string& err)
{
    const size_t at = err.rfind(" extracted, ");
    if (at == std::string::npos) return -1;
    const size_t start = err.rfind('\n', at);
    return std::stoi(err.substr(start == std::string::npos ? 0 : start + 1, at));
}

using SaveNamesTest = ProgramTest;

// Sets a sysctl for as long as it lives, then puts the old value back.
class Sysctl {
public:
    explicit Sysctl(std::string path) : path_(std::move(path)) { std::ifstream(path_) >> old_; }
    ~Sysctl()
    {
        if (!old_.empty()) set(old_);
    }
    bool set(const std::string& value)
    {
        std::ofstream out(path_);
        out << value << '\n';
        out.close();
        std::string now;
        std::ifstream(path_) >> now;
        return out && now == value;
    }

private:
    std::string path_, old_;
};

TEST_F(SaveNamesTest, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed)
{
    // Another user's links in a sticky folder anyone may write to, as the last
    // part of the path and in its middle: refused by the window's saves and by the
    // companion's, whether or not the kernel protects the last part itself, while
    // root's own link there is followed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the links are planted by another user";
    chmod(dir.path().c_str(), 0755);
    const std::string shared = dir.file("shared"), victim = dir.file("root's"),
                      folder = dir.file("root's folder");
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    fs::create_directories(folder + "/deeper0");
    fs::create_directory(dir.file("mine"));
    WriteBytes(victim, kVictim);
    WriteBytes(folder + "/p1000.wav", kVictim);
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const Ran planted = RunAs(Saver{kNobody, false}, [&] {
        std::string failed;
        for (const char* name : {"/out.wav", "/out.pzl", "/p1000.wav"})
            if (symlink(victim.c_str(), (shared + name).c_str()) != 0) failed += name;
        if (symlink(folder.c_str(), (shared + "/sub").c_str()) != 0) failed += "/sub";
        return failed;
    });
    ASSERT_TRUE(WIFEXITED(planted.status) && planted.out.empty()) << planted.out;
    ASSERT_EQ(symlink(dir.file("mine").c_str(), (shared + "/mine").c_str()), 0);
    fs::create_directory(dir.file("in"));
    MakePuzzles(dir.file("in"), 1, 100);
    WriteBytes(dir.file("in.wav"), MakeWav(22050));
    const std::string refused = ": another user's link in a sticky folder, not followed)";
    const std::string sub = shared + "/sub";

    Sysctl protectedSymlinks("/proc/sys/fs/protected_symlinks");
    for (const char* setting : {"1", "0"}) {
        if (!protectedSymlinks.set(setting)) {
            ADD_FAILURE() << "fs.protected_symlinks cannot be set to " << setting << " here";
            continue;
        }
        SCOPED_TRACE(std::string("fs.protected_symlinks = ") + setting);
        UseSound(MakeWav(22050));
        for (FileKind kind : {FileKind::Wav, FileKind::Puzzle}) {
            const char* name = kind == FileKind::Wav ? "out.wav" : "out.pzl";
            for (const std::string& at : {shared + "/" + name, sub + "/" + name}) {
                recorder.boxes.clear();
                SaveFile(kind, at);
                const std::string link = at.substr(0, at.rfind('/')) == shared ? at : sub;
                recorder.expectOneBox(SaveError(kind, "Permission denied (" + link + refused));
            }
        }
        DeleteSoundBuffer();
        const CliResult made = RunCli({"make", "--title", "T", "--quote", "Q", "--wav", dir.file("in.wav"),
                                       "-o", shared + "/out.pzl", "--force"});
        EXPECT_EQ(made.err, "brindlox-cli: " + shared +
                                "/out.pzl: Error writing puzzle file! Permission denied (" + shared +
                                "/out.pzl" + refused + "\n");
        const CliResult extracted = RunCli({"extract", "--force", "-o", shared, dir.file("in/p1000.pzl")});
        EXPECT_EQ(extracted.err, "brindlox-cli: " + shared +
                                     "/p1000.wav: Error writing WAV file! Permission denied (" + shared +
                                     "/p1000.wav" + refused + "\n");
        // The link in the middle of the path: no folder is made through it, no
        // file written there.
        const std::string inFolder = "brindlox-cli: " + sub +
                                     ": Permission denied (another user's link in a "
                                     "sticky folder, not followed)\n";
        const CliResult through = RunCli({"extract", "--force", "-o", sub + "/.", dir.file("in/p1000.pzl")});
        EXPECT_EQ(through.status, 1);
        EXPECT_EQ(through.err, inFolder);
        const CliResult deeper = RunCli({"convert", "-o", sub + "/deeper", dir.file("in.wav")});
        EXPECT_EQ(deeper.status, 1);
        EXPECT_EQ(deeper.err, inFolder);
        const CliResult into = RunCli({"make", "--title", "T", "--quote", "Q", "--wav", dir.file("in.wav"),
                                       "-o", sub + "/deeper0/out.pzl", "--force"});
        EXPECT_EQ(into.err, "brindlox-cli: " + sub +
                                "/deeper0/out.pzl: Error writing puzzle file! Permission denied (" + sub +
                                refused + "\n");
        // A link of root's own in the same folder is root's to follow.
        const CliResult own =
            RunCli({"extract", "--force", "-o", shared + "/mine/new", dir.file("in/p1000.pzl")});
        EXPECT_EQ(own.status, 0) << own.err;
        EXPECT_TRUE(fs::is_regular_file(dir.file("mine/new/p1000.wav")));
        fs::remove_all(dir.file("mine/new"));

        EXPECT_EQ(ReadBytes(victim), kVictim);
        EXPECT_EQ(ReadBytes(folder + "/p1000.wav"), kVictim);
        EXPECT_EQ(Entries(folder), (std::vector<std::string>{"deeper0", "p1000.wav"}));
        EXPECT_EQ(Entries(folder + "/deeper0"), std::vector<std::string>{});
        for (const char* name : {"/out.wav", "/out.pzl", "/p1000.wav", "/sub"})
            EXPECT_TRUE(fs::is_symlink(shared + name));
        EXPECT_EQ(Entries(shared),
                  (std::vector<std::string>{"mine", "out.pzl", "out.wav", "p1000.wav", "sub"}));
    }
}

TEST_F(SaveNamesTest, LinksOutsideStickyFoldersAreFollowedOnEveryPart)
{
    // Links of the saver's own, in ordinary folders: followed wherever they are
    // on the path, and a dangling one names the file to make.
    fs::create_directories(dir.file("real/inner"));
    fs::create_directory_symlink(dir.file("real"), dir.file("folder"));
    fs::create_directory_symlink("../real/inner", dir.file("real/up"));
    fs::create_symlink("inner/made.wav", dir.file("real/dangling.wav"));
    const Bytes wav = MakeWav(22050);
    UseSound(wav);
    for (const std::string& path : {dir.file("folder/up/a.wav"), dir.file("folder/dangling.wav")}) {
        SCOPED_TRACE(path);
        recorder.boxes.clear();
        SaveFile(FileKind::Wav, path);
        EXPECT_TRUE(recorder.boxes.empty()) << recorder.texts();
    }
    EXPECT_EQ(ReadBytes(dir.file("real/inner/a.wav")), wav);
    EXPECT_EQ(ReadBytes(dir.file("real/inner/made.wav")), wav);
    EXPECT_TRUE(fs::is_symlink(dir.file("real/dangling.wav")));
    EXPECT_EQ(Entries(dir.file("real/inner")), (std::vector<std::string>{"a.wav", "made.wav"}));
}

// Where the window's save of a new name is while it writes.
std::string plantAt, plantTo;
BOOL WriteThenPlant(int hFile)
{
    const char bytes[] = "new";
    return WriteAll(hFile, bytes, 3) == 3 && symlink(plantTo.c_str(), plantAt.c_str()) == 0;
}

TEST_F(SaveNamesTest, TheWindowsSaveOfANewNameNeverTakesItFromAFileMadeMeanwhile)
{
    // The name holds nothing when the save begins; a link takes it while the
    // sound is written.  The link stays, and so does the file it names.
    plantAt = dir.file("new.wav");
    plantTo = dir.file("victim");
    WriteBytes(plantTo, kVictim);
    UseFileName(plantAt);
    const int err = WriteSafely(szFileName, 3, SaveTarget::MayReplace, WriteThenPlant);
    EXPECT_EQ(err, EEXIST);
    ShowWriteError(kWavWriteError.c_str(), err);
    recorder.expectOneBox(WavWriteError("A file of this name already exists; it was left as it is."));
    EXPECT_TRUE(fs::is_symlink(plantAt));
    EXPECT_EQ(ReadBytes(plantTo), kVictim);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"new.wav", "victim"}));
}

TEST(SaveNames, ALinkPlantedWhileTheInputIsReadIsNeverFollowedWithoutForce)
{
    // The name is free when the companion looks; a link to another file takes it
    // at the moment the loader opens the input, long before the save.
    struct Case {
        const char* command;
        std::string input, output;
    };
    ScratchDir dir;
    fs::create_directory(dir.file("out"));
    fs::create_directory(dir.file("in"));
    MakePuzzles(dir.file("in"), 1, 20000);
    WriteBytes(dir.file("in.wav"), MakeWav(22050, 1, 16, 20000));
    WriteBytes(dir.file("victim"), kVictim);
    const Case cases[] = {
        {"make", dir.file("in.wav"), dir.file("out/made.pzl")},
        {"extract", dir.file("in/p1000.pzl"), dir.file("out/p1000.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CliResult r;
        {
            AfterMeasuring plant(
                c.input, [&](int) { EXPECT_EQ(symlink(dir.file("victim").c_str(), c.output.c_str()), 0); });
            if (!plant.exact())
                GTEST_SKIP() << "no fanotify permission events here: the link could come too late";
            r = RunCli(std::string(c.command) == "make"
                           ? std::vector<std::string>{"make", "--title", "T", "--quote", "Q", "--wav",
                                                      c.input, "-o", c.output}
                           : std::vector<std::string>{"extract", "-o", dir.file("out"), c.input});
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "brindlox-cli: " + c.output + kExists);
        EXPECT_TRUE(fs::is_symlink(c.output));
        EXPECT_EQ(ReadBytes(dir.file("victim")), kVictim);
        fs::remove(c.output);
    }
    EXPECT_EQ(Entries(dir.file("out")), std::vector<std::string>{});
}

TEST(SaveNames, TwoRunsIntoOneFolderNeverReplaceEachOthersFiles)
{
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("out"));
    const int count = 60;
    const std::vector<Bytes> sounds = MakePuzzles(dir.file("in"), count, 5000);
    CliRun run;
    run.args = {"extract", "-j", "4", "-o", dir.file("out"), dir.file("in")};
    CliProcess one(run), other(run);
    const CliResult a = one.wait(), b = other.wait();
    // Each name was taken once; the other run says so for it.
    EXPECT_EQ(Extracted(a.err) + Extracted(b.err), count) << a.err << b.err;
    for (const CliResult* r : {&a, &b}) {
        for (const std::string& line : Lines(r->err)) {
            if (line.find(" extracted, ") != std::string::npos) continue;
            EXPECT_NE(line.find(kExists), std::string::npos) << line;
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(1000 + i) + ".wav";
        expected.push_back(name);
        EXPECT_EQ(ReadBytes(dir.file("out/" + name)), sounds[static_cast<size_t>(i)]) << name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.file("out")), expected);
}

TEST(SaveNames, RunsKilledAtRandomPointsLeaveWholeFilesAndNoTemporaryName)
{
    // The run, its workers with it, killed at a random moment of its batch: every
    // name there is a whole file; a file not yet complete has no name at all.
    ScratchDir dir;
    fs::create_directory(dir.file("in"));
    const int count = 40;
    const std::vector<Bytes> sounds = MakePuzzles(dir.file("in"), count, 200000);
    // A whole run first, to kill the others anywhere within its length.
    const auto start = std::chrono::steady_clock::now();
    fs::create_directory(dir.file("whole"));
    ASSERT_EQ(RunCli({"extract", "-j", "8", "-o", dir.file("whole"), dir.file("in")}).status, 0);
    const int length = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", a whole run " + std::to_string(length) + " ms");
    for (int round = 0; round < 12; ++round) {
        const std::string out = dir.file("out" + std::to_string(round));
        fs::create_directory(out);
        CliRun run;
        run.args = {"extract", "-j", "8", "-o", out, dir.file("in")};
        run.ownGroup = true;
        CliProcess cli(run);
        const int delay = std::uniform_int_distribution<int>(0, length)(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(-cli.pid(), SIGKILL);
        cli.wait();
        for (int i = 0; i < 500 && kill(-cli.pid(), 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<std::string> names = Entries(out);
        for (const std::string& name : names) {
            ASSERT_FALSE(IsTemporaryName(name)) << "killed after " << delay << " ms: " << name;
            ASSERT_EQ(name.size(), 9u) << name;
            const int i = std::stoi(name.substr(1, 4)) - 1000;
            ASSERT_EQ(ReadBytes(out + "/" + name), sounds[static_cast<size_t>(i)])
                << name << " after " << delay;
        }
    }
}

TEST(SaveNames, StaleTemporaryNamesGoAndHeldOnesStay)
{
    // Names of the pattern that no process holds are what a killed save left.
    ScratchDir dir;
    const std::vector<std::string> stale = {".brindlox-a1B2c3", ".brindlox-zzzzzz"};
    const std::vector<std::string> kept = {".brindlox-held00", ".brindlox-abc",   ".brindlox-abcdefg",
                                           ".brindlox-ab-cde", "brindlox-abcdef", "x.brindlox-backup-abcdef"};
    for (const std::string& n : stale) WriteBytes(dir.file(n), {'o', 'l', 'd'});
    for (const std::string& n : kept) WriteBytes(dir.file(n), {'k', 'e', 'p', 't'});
    // A file of two names is no save's leftover, whatever one of them is.
    WriteBytes(dir.file("mine"), {'m', 'i', 'n', 'e'});
    ASSERT_EQ(link(dir.file("mine").c_str(), dir.file(".brindlox-linked").c_str()), 0);
    const int held = open(dir.file(".brindlox-held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    BoxRecorder recorder;
    UseSound(MakeWav(11025));
    SaveFile(FileKind::Wav, dir.file("new.wav"));
    close(held);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.texts();
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".brindlox-linked", "mine", "new.wav"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.path()), expected);
    DeleteSoundBuffer();
}

TEST(SaveNames, ATemporaryNameAKillLeftIsTakenAwayByTheNextSave)
{
    // A user without /proc can make no file that is named later, so the new file
    // has a temporary name from the start: killed while it writes, it stays until
    // a save in that folder finds that no one holds it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another user and a view without /proc";
    ScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string folder = dir.file("f");
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    Bytes large = MakeWav(44100, 2, 16, 100);
    large.resize(64u << 20, 0x5A);
    UseSound(large);
    large = Bytes();
    BoxRecorder recorder;
    bool killed = false;
    UseFileName(folder + "/big.wav");
    const Ran ran = RunAs(
        Saver{kNobody, true},
        [] {
            SaveWavFile();
            return std::string();
        },
        [&](pid_t pid) {
            std::error_code ignored;
            for (const auto& e : fs::directory_iterator(folder, ignored))
                if (IsTemporaryName(e.path().filename().string()) &&
                    fs::file_size(e.path(), ignored) > (1u << 20) && !ignored)
                    return killed = kill(pid, SIGKILL) == 0;
            return false;
        });
    ASSERT_TRUE(killed && WIFSIGNALED(ran.status)) << "the save ended before it was killed";
    ASSERT_EQ(Entries(folder).size(), 1u);
    EXPECT_TRUE(IsTemporaryName(Entries(folder)[0]));
    UseSound(MakeWav(11025));
    UseFileName(folder + "/small.wav");
    const Ran next = RunAs(Saver{kNobody, true}, [&] {
        SaveWavFile();
        return recorder.texts();
    });
    EXPECT_TRUE(WIFEXITED(next.status) && WEXITSTATUS(next.status) == 0);
    EXPECT_EQ(next.out, "");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"small.wav"});
    DeleteSoundBuffer();
}

TEST(SaveNames, StandardOutputIntoAPipeIsWrittenStraight)
{
    // More than a pipe holds, so the writer must wait for the reader.
    ScratchDir dir;
    const Bytes wav = MakeWav(22050, 2, 16, 50000);
    WriteBytes(dir.file("in.wav"), wav);
    const CliResult r = RunCli({"make", "--title", "PIPED", "--quote", "OUT", "--wav", dir.file("in.wav"),
                                "-o", "/dev/stdout", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes puzzle = PuzzleBytes("PIPED", "OUT", wav);
    EXPECT_TRUE(r.out == std::string(puzzle.begin(), puzzle.end()))
        << r.out.size() << " bytes came through, not the " << puzzle.size() << " of the puzzle";
}

TEST(SaveNames, StandardOutputIntoAFileSavesThatFile)
{
    // /dev/stdout leads through /proc's own link to the file the shell opened:
    // the save finds that file's folder and replaces it there.
    ScratchDir dir;
    const Bytes wav = MakeWav(22050, 1, 16, 500);
    WriteBytes(dir.file("in.wav"), wav);
    WriteBytes(dir.file("out.pzl"), {'o', 'l', 'd'});
    CliRun run;
    run.args = {"make",  "--title",          "T",  "--quote",     "Q",
                "--wav", dir.file("in.wav"), "-o", "/dev/stdout", "--force"};
    run.outFile = dir.file("out.pzl");
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir.file("out.pzl")), PuzzleBytes("T", "Q", wav));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.pzl"}));
}

}  // namespace
