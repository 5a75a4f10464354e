// The Open and Save As dialogs, driven as a user would on Qt's own file dialog.
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/commdlg.h"
#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"
#include "support/dialog_driver.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/owner_window.h"

namespace {

// The record as the program fills it, with its own buffers.
struct Request {
    explicit Request(const char* pairs, DWORD maxFile = PATH_MAX, DWORD maxTitle = PATH_MAX)
        : file(maxFile, 'x'), title(maxTitle, 'y')
    {
        file[0] = '\0';
        title[0] = '\0';
        ofn.lStructSize = OPENFILENAME_SIZE;
        ofn.lpstrFilter = pairs;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = maxFile;
        ofn.lpstrFileTitle = title.data();
        ofn.nMaxFileTitle = maxTitle;
        ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    }
    std::string path() const { return file.data(); }
    std::string name() const { return title.data(); }

    std::vector<char> file;
    std::vector<char> title;
    OPENFILENAME ofn{};
};

constexpr char kWavPairs[] = "WAV files(*.WAV)\0*.wav\0";
constexpr char kPuzzlePairs[] = "Puzzles(*.PZL)\0*.pzl\0";

// The patterns Qt reads from a filter: its last parenthesised group.
std::vector<std::string> PatternsOf(const std::string& filter)
{
    const QRegularExpression last(QStringLiteral("\\(([^()]*)\\)$"));
    const auto m = last.match(QString::fromStdString(filter));
    std::vector<std::string> patterns;
    if (m.hasMatch())
        for (const QString& p : m.captured(1).split(u' ', Qt::SkipEmptyParts))
            patterns.push_back(p.toStdString());
    return patterns;
}

// Matches as the desktop's dialogs do: a glob, letter case as written.
bool Matches(const std::vector<std::string>& patterns, const std::string& name)
{
    for (const std::string& p : patterns)
        if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

}  // namespace

// Each pair becomes "description(patterns)" with patterns that match in any case;
// the type box shows each description exactly as given, and nFilterIndex picks
// the filter shown.
TEST(FileDialog, FiltersMatchInAnyCaseAndTheIndexPicksOne)
{
    struct Case {
        const char* pairs;
        DWORD index;
        std::vector<std::string> filters;
        std::vector<std::string> shown;
        size_t selected;
        std::vector<std::string> matches;
        std::vector<std::string> misses;
    };
    const Case cases[] = {
        {kWavPairs,
         1,
         {"WAV files(*.WAV)(*.[wW][aA][vV])"},
         {"WAV files(*.WAV)"},
         0,
         {"a.wav", "B.WAV", "c.Wav"},
         {"a.wave", "a.pzl", "wav"}},
        {kPuzzlePairs,
         1,
         {"Puzzles(*.PZL)(*.[pP][zZ][lL])"},
         {"Puzzles(*.PZL)"},
         0,
         {"x.pzl", "X.PZL"},
         {"x.wav", "x.pzl.bak"}},
        {"Sounds\0*.wav; *.voc\0All\0*\0",
         1,
         {"Sounds(*.[wW][aA][vV] *.[vV][oO][cC])", "All(*)"},
         {"Sounds", "All"},
         0,
         {"a.WAV", "b.Voc"},
         {"c.txt"}},
        {"Sounds\0*.wav\0Take 2\0take?.mp3\0",
         2,
         {"Sounds(*.[wW][aA][vV])", "Take 2([tT][aA][kK][eE]?.[mM][pP]3)"},
         {"Sounds", "Take 2"},
         1,
         {"TAKE1.MP3", "take9.mp3"},
         {"take10.mp3", "a.wav"}},
        {"Code\0*.[ch]\0", 1, {"Code(*.[ch])"}, {"Code"}, 0, {"a.c", "b.h"}, {"a.C", "a.o"}},
        // Out of range, or 0 (a custom filter the program does not have): the first.
        {"A\0*.a\0B\0*.b\0", 0, {"A(*.[aA])", "B(*.[bB])"}, {"A", "B"}, 0, {"x.A"}, {"x.b"}},
        {"A\0*.a\0B\0*.b\0", 3, {"A(*.[aA])", "B(*.[bB])"}, {"A", "B"}, 0, {"x.a"}, {"x.B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters.front());
        Request r(c.pairs);
        r.ofn.nFilterIndex = c.index;
        DialogDriver user;
        user.cancelFileDialog();
        EXPECT_FALSE(GetOpenFileName(&r.ofn));
        ASSERT_TRUE(user.finished()) << user.failure();
        const DialogDriver::Seen& seen = user.seen().at(0);
        EXPECT_EQ(seen.nameFilters, c.filters);
        EXPECT_EQ(seen.typeBox, c.shown);
        ASSERT_LT(c.selected, c.filters.size());
        ASSERT_EQ(seen.type, static_cast<int>(c.selected));
        const std::vector<std::string> patterns = PatternsOf(seen.nameFilters.at(c.selected));
        for (const std::string& name : c.matches) EXPECT_TRUE(Matches(patterns, name)) << name;
        for (const std::string& name : c.misses) EXPECT_FALSE(Matches(patterns, name)) << name;
    }
}

// The type the user leaves chosen comes back in nFilterIndex, counted from 1.
TEST(FileDialog, TheChosenTypeComesBack)
{
    ScratchDir dir;
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        Request r("WAV files(*.WAV)\0*.wav\0Puzzles(*.PZL)\0*.pzl\0");
        DialogDriver user;
        user.chooseType(type).chooseFile(dir.file("a"));
        ASSERT_TRUE(GetSaveFileName(&r.ofn));
        ASSERT_TRUE(user.finished()) << user.failure();
        EXPECT_EQ(r.ofn.nFilterIndex, static_cast<DWORD>(type + 1));
    }
}

// The dialog lists the files whose names match in any case, and only those.
TEST(FileDialog, ListsMatchingFilesInAnyCase)
{
    ScratchDir dir;
    for (const char* name : {"X.Wav", "quiet.wav", "LOUD.WAV", "notes.txt", "X.Wave", "riddle.pzl"})
        WriteBytes(dir.file(name), Bytes{0});
    Request r(kWavPairs);
    r.ofn.lpstrInitialDir = dir.path().c_str();
    DialogDriver user;
    user.listFiles().cancelFileDialog();
    EXPECT_FALSE(GetOpenFileName(&r.ofn));
    ASSERT_TRUE(user.finished()) << user.failure();
    std::vector<std::string> listed = user.seen().at(0).listed;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"LOUD.WAV", "X.Wav", "quiet.wav"}));
    EXPECT_EQ(user.seen().at(0).typeBox, std::vector<std::string>{"WAV files(*.WAV)"});
}

// Open takes a typed name, whether or not the file exists, and hands back the full
// path and the bare name with their offsets; the dialog opens untitled by us, with
// an empty name, over its owner.
TEST(FileDialog, OpenReturnsTheTypedPathAndItsName)
{
    ScratchDir dir;
    WriteBytes(dir.file("take.wav"), MakeWav(22050));
    WriteBytes(dir.file("café.WAV"), MakeWav(11025));
    const OwnerWindow owner;
    ASSERT_NE(owner.widget(), nullptr);

    struct Case {
        std::string name;
        size_t extension;  // offset into the name
    };
    const Case cases[] = {
        {"take.wav", 5},        {"café.WAV", 6},  // the file system's bytes, UTF-8 here
        {"not there.wav", 10},                    // no such file: the caller finds out
        {"noext", 5},                             // no extension: the offset of the zero byte
        {"archive.tar.gz", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r(kWavPairs);
        r.ofn.hwndOwner = owner.hwnd();
        DialogDriver user;
        user.chooseFile(dir.file(c.name));
        ASSERT_TRUE(GetOpenFileName(&r.ofn));
        ASSERT_TRUE(user.finished()) << user.failure();
        EXPECT_EQ(user.failure(), "");

        const DialogDriver::Seen& seen = user.seen().at(0);
        EXPECT_FALSE(seen.save);
        EXPECT_EQ(seen.text, "");
        EXPECT_EQ(seen.defaultSuffix, "");
        EXPECT_EQ(seen.title, QFileDialog().windowTitle().toStdString());
        EXPECT_EQ(seen.owner, owner.widget());

        EXPECT_EQ(r.path(), dir.file(c.name));
        EXPECT_EQ(r.name(), c.name);
        EXPECT_EQ(r.ofn.nFileOffset, dir.path().size() + 1);
        EXPECT_EQ(r.ofn.nFileExtension, dir.path().size() + 1 + c.extension);
        EXPECT_EQ(r.ofn.nFilterIndex, 1u);
    }
}

// A name typed without a folder or an extension is saved where the dialog is,
// exactly as typed.
TEST(FileDialog, SaveUsesANameAsTyped)
{
    ScratchDir dir;
    Request r(kPuzzlePairs);
    r.ofn.lpstrInitialDir = dir.path().c_str();
    DialogDriver user;
    user.chooseFile("riddle");
    ASSERT_TRUE(GetSaveFileName(&r.ofn));
    ASSERT_TRUE(user.finished()) << user.failure();
    EXPECT_TRUE(user.seen().at(0).save);
    EXPECT_EQ(user.seen().at(0).folder, dir.path());
    EXPECT_EQ(r.path(), dir.file("riddle"));
    EXPECT_EQ(r.name(), "riddle");
    EXPECT_TRUE(dir.entries().empty()) << "the dialog only chooses";
}

// Replacing an existing file asks first when the caller wants it; saying No keeps
// the dialog open, and a cancel after that returns nothing.  Without the flag, and
// in the Open dialog, there is no question.
TEST(FileDialog, OverwritePromptOnlyWhenAsked)
{
    ScratchDir dir;
    const std::string existing = dir.file("old.pzl");
    WriteBytes(existing, Bytes{1, 2, 3});

    {
        SCOPED_TRACE("No, then cancel");
        Request r(kPuzzlePairs);
        const std::vector<char> before = r.file;
        const std::vector<char> titleBefore = r.title;
        DialogDriver user;
        user.chooseFile(existing).press(QMessageBox::No).cancelFileDialog();
        EXPECT_FALSE(GetSaveFileName(&r.ofn));
        ASSERT_TRUE(user.finished()) << user.failure();
        EXPECT_NE(user.seen().at(1).text.find("old.pzl"), std::string::npos) << user.seen()[1].text;
        EXPECT_EQ(r.file, before);
        EXPECT_EQ(r.title, titleBefore);
    }
    {
        SCOPED_TRACE("Yes");
        Request r(kPuzzlePairs);
        DialogDriver user;
        user.chooseFile(existing).press(QMessageBox::Yes);
        EXPECT_TRUE(GetSaveFileName(&r.ofn));
        ASSERT_TRUE(user.finished()) << user.failure();
        EXPECT_EQ(r.path(), existing);
    }
    struct Case {
        const char* what;
        DWORD flags;
        BOOL (*dialog)(OPENFILENAME*);
    };
    const Case quiet[] = {
        {"Save without the flag", OFN_HIDEREADONLY, GetSaveFileName},
        {"Open", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, GetOpenFileName},
    };
    for (const Case& c : quiet) {
        SCOPED_TRACE(c.what);
        Request r(kPuzzlePairs);
        r.ofn.Flags = c.flags;
        DialogDriver user(std::chrono::seconds(2));  // a question would be left open
        user.chooseFile(existing);
        EXPECT_TRUE(c.dialog(&r.ofn));
        EXPECT_EQ(user.failure(), "");
        EXPECT_EQ(r.path(), existing);
    }
    EXPECT_EQ(ReadBytes(existing), (Bytes{1, 2, 3}));
}

// Cancel returns FALSE and writes nothing into the caller's buffers.
TEST(FileDialog, CancelLeavesTheBuffers)
{
    for (BOOL (*dialog)(OPENFILENAME*) : {GetOpenFileName, GetSaveFileName}) {
        Request r(kWavPairs);
        const Request untouched(kWavPairs);
        DialogDriver user;
        user.cancelFileDialog();
        EXPECT_FALSE(dialog(&r.ofn));
        ASSERT_TRUE(user.finished()) << user.failure();
        EXPECT_EQ(r.file, untouched.file);
        EXPECT_EQ(r.title, untouched.title);
        EXPECT_EQ(r.ofn.nFileOffset, 0);
        EXPECT_EQ(r.ofn.nFileExtension, 0);
    }
}

// A path (or name) that does not fit the caller's buffer with its zero byte is
// refused in the dialog, which stays open for another; it is never cut.
TEST(FileDialog, APathThatDoesNotFitIsRefusedNotCut)
{
    ScratchDir dir;
    // A path of exactly n bytes under the scratch folder, in components the file
    // system allows.
    auto pathOf = [&](size_t n) {
        std::string p = dir.path();
        while (p.size() + 1 + 200 < n) p += "/" + std::string(199, 'd');
        p += "/" + std::string(n - p.size() - 1, 'f');
        EXPECT_EQ(p.size(), n);
        return p;
    };
    const std::string fits = dir.file("a.wav");

    struct Case {
        const char* what;
        DWORD maxFile;
        DWORD maxTitle;
        std::string path;
        bool taken;
    };
    const std::string shortPath = dir.file("abcdef.wav");
    const Case cases[] = {
        {"path with its zero just fits", DWORD(shortPath.size() + 1), 64, shortPath, true},
        {"path one byte too long", DWORD(shortPath.size()), 64, shortPath, false},
        {"name with its zero just fits", PATH_MAX, 11, shortPath, true},
        {"name one byte too long", PATH_MAX, 10, shortPath, false},
        {"PATH_MAX - 1 bytes", PATH_MAX, PATH_MAX, pathOf(PATH_MAX - 1), true},
        {"PATH_MAX bytes", PATH_MAX, PATH_MAX, pathOf(PATH_MAX), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (BOOL (*dialog)(OPENFILENAME*) : {GetOpenFileName, GetSaveFileName}) {
            Request r(kWavPairs, c.maxFile, c.maxTitle);
            DialogDriver user;
            user.chooseFile(c.path);
            if (!c.taken) user.press(QMessageBox::Ok).chooseFile(fits);
            ASSERT_TRUE(dialog(&r.ofn));
            ASSERT_TRUE(user.finished()) << user.failure();
            if (!c.taken) {
                const std::string& box = user.seen().at(1).text;
                EXPECT_NE(box.find("too long"), std::string::npos) << box;
                EXPECT_EQ(user.seen().at(2).text, c.path) << "the same dialog, as typed";
            }
            const std::string& expected = c.taken ? c.path : fits;
            EXPECT_EQ(r.path(), expected);
            EXPECT_EQ(r.name(), expected.substr(expected.rfind('/') + 1));
        }
    }
}

// The folder of a file chosen in either dialog becomes the current one, where
// the next dialog without a folder of its own opens; a cancel, and a caller that
// asks for OFN_NOCHANGEDIR, leave the current folder alone.
TEST(FileDialog, TheNextDialogOpensWhereTheLastFileWasChosen)
{
    ScratchDir dir;
    const std::string sounds = dir.file("sounds"), puzzles = dir.file("puzzles");
    ASSERT_EQ(mkdir(sounds.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(puzzles.c_str(), 0777), 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const auto current = [] { return QDir::currentPath().toStdString(); };

    struct Step {
        const char* what;
        BOOL (*dialog)(OPENFILENAME*);
        std::string choose;  // empty: cancel
        DWORD flags;
        std::string opensIn;
        std::string afterwards;
    };
    const Step steps[] = {
        {"Open in the start folder", GetOpenFileName, sounds + "/tone.wav", 0, dir.path(), sounds},
        {"Save where that was", GetSaveFileName, puzzles + "/riddle.pzl", 0, sounds, puzzles},
        {"a cancel changes nothing", GetOpenFileName, "", 0, puzzles, puzzles},
        {"a bare name goes where the dialog is", GetSaveFileName, "other.pzl", 0, puzzles, puzzles},
        {"OFN_NOCHANGEDIR", GetOpenFileName, sounds + "/tone.wav", OFN_NOCHANGEDIR, puzzles, puzzles},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Request r(kWavPairs);
        r.ofn.Flags |= s.flags;
        DialogDriver user;
        if (s.choose.empty())
            user.cancelFileDialog();
        else
            user.chooseFile(s.choose);
        EXPECT_EQ(s.dialog(&r.ofn), s.choose.empty() ? FALSE : TRUE);
        ASSERT_TRUE(user.finished()) << user.failure();
        EXPECT_EQ(user.seen().at(0).folder, s.opensIn);
        EXPECT_EQ(current(), s.afterwards);
    }
}
