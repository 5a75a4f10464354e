// The whole program, started in-process through WINMAIN and used as a person would:
// keys and clicks on the real widgets, the real file dialogs, message boxes, the
// About box and the help viewer.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"
#include "puzzle/puzzle.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/audio_capture.h"
#include "support/cli_run.h"
#include "support/dialog_driver.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/held_sound.h"
#include "support/messages.h"
#include "support/owner_window.h"
#include "support/puzzle_fields.h"
#include "support/scenario.h"
#include "support/window_text.h"

namespace {

// Runs the program to its end, with that command line, while the steps are taken;
// returns WINMAIN's result.  A step that fails closes the main window.
int RunProgram(Scenario& s, const std::string& commandLine = "")
{
    // A copy that finds the class already registered skips registration.
    static bool classRegistered = false;
    const HINSTANCE prev = classRegistered ? 1 : 0;
    std::string line = commandLine;
    int result = -1;
    s.onGiveUp([] {
        if (hWndMain && IsWindow(hWndMain)) DestroyWindow(hWndMain);
    });
    s.run([&] { result = WINMAIN(1, prev, line.data(), SW_SHOWNORMAL); });
    classRegistered = true;
    return result;
}

QWidget* W(HWND hwnd) { return WidgetFromHwnd(hwnd); }

QPushButton* Button(HWND hwnd) { return qobject_cast<QPushButton*>(W(hwnd)); }

void Click(HWND button)
{
    QPushButton* b = Button(button);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

bool NoModal() { return QApplication::activeModalWidget() == nullptr; }

bool MainWindowShown() { return hWndMain && W(hWndMain) && W(hWndMain)->isVisible(); }

void CloseMainWindow()
{
    QWidget* w = W(hWndMain);
    ASSERT_NE(w, nullptr);
    w->close();  // the close box
}

}  // namespace

// The seven tab stops in creation order, the fixed size, and the help path built at start.
TEST(ShellWindow, TabOrderFixedSizeAndHelpPath)
{
    const std::vector<HWND*> order = {&hPlayButton,    &hLoadPuzzleButton, &hLoadWavButton,
                                      &hSaveWavButton, &hSavePuzzleButton, &hTitleEdit,
                                      &hQuoteEdit};
    Scenario s;
    s.wait("main window shown", MainWindowShown);
    s.act("checks the window and the help path", [] {
        QWidget* w = W(hWndMain);
        EXPECT_EQ(w->windowTitle().toStdString(), "Brindlox / WAV Extractor");
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        const QSize before = w->size();
        w->resize(before.width() + 200, before.height() + 150);
        EXPECT_EQ(w->size(), before);

        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
        EXPECT_EQ(std::string(szHelpFileName), (exe.parent_path() / "brindlox.hlp").string());

        // What a screen reader announces.
        const std::pair<HWND, const char*> names[] = {
            {hTitleEdit, "Puzzle Title"},       {hQuoteEdit, "Puzzle Quote"}, {hPlayButton, "Play"},
            {hLoadPuzzleButton, "Load Puzzle"}, {hLoadWavButton, "Load WAV"}, {hSaveWavButton, "Save WAV"},
            {hSavePuzzleButton, "Save Puzzle"}};
        for (const auto& [hwnd, name] : names) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W(hwnd));
            ASSERT_NE(a, nullptr) << name;
            EXPECT_EQ(a->text(QAccessible::Name).toStdString(), name);
        }
        W(hPlayButton)->setFocus();
    });
    s.wait("focus on Play", [] { return QApplication::focusWidget() == W(hPlayButton); });
    // Round the ring forwards, then backwards.
    for (int i = 1; i <= 7; ++i) {
        const HWND* expected = order[i % 7];
        s.act("Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); });
        s.wait("Tab reaches stop " + std::to_string(i % 7),
               [expected] { return QApplication::focusWidget() == W(*expected); });
    }
    for (int i = 6; i >= 0; --i) {
        const HWND* expected = order[i];
        s.act("Shift+Tab",
              [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier); });
        s.wait("Shift+Tab reaches stop " + std::to_string(i),
               [expected] { return QApplication::focusWidget() == W(*expected); });
    }
    s.act("close", CloseMainWindow);
    EXPECT_EQ(RunProgram(s), 0);
    EXPECT_TRUE(NothingHeld());
}

// MakeHelpPathFrom turns the executable's path into the help file's path beside it.
// The fields take no more than a puzzle stores: a paste keeps what fits.
TEST(ShellWindow, FieldsTakeWhatAPuzzleStores)
{
    Scenario s;
    s.wait("main window shown", MainWindowShown);
    s.act("pastes too much into both fields", [] {
        for (HWND field : {hTitleEdit, hQuoteEdit}) {
            SetFocus(field);
            QApplication::clipboard()->setText(QString(5000, u'q'));
            QTest::keyClick(W(field), Qt::Key_V, Qt::ControlModifier);
        }
    });
    s.wait("the title holds 79 characters", [] { return WindowText(hTitleEdit) == std::string(79, 'q'); });
    s.wait("the quote holds 4095, in capitals", [] {
        const auto* quote = qobject_cast<QPlainTextEdit*>(W(hQuoteEdit));
        return quote && quote->toPlainText() == QString(4095, u'Q');
    });
    s.act("closes", [] { CloseMainWindow(); });
    EXPECT_EQ(RunProgram(s), 0);
}

TEST(ShellHelpPath, BesideTheExecutable)
{
    struct Case {
        std::string exe;
        std::string help;
    };
    const std::string longDir = "/" + std::string(PATH_MAX - 14, 'd');  // separator at PATH_MAX-13
    const std::string fitDir = "/" + std::string(PATH_MAX - 15, 'd');
    const Case cases[] = {
        {"/opt/x/brindlox", "/opt/x/brindlox.hlp"},
        {"/brindlox", "/brindlox.hlp"},
        {"", "brindlox.hlp"},
        {fitDir + "/brindlox", fitDir + "/brindlox.hlp"},
        {longDir + "/b", longDir + "/?"},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(PATH_MAX, 'x');
        std::memcpy(buffer.data(), c.exe.c_str(), c.exe.size() + 1);
        MakeHelpPathFrom(buffer.data(), static_cast<int>(c.exe.size()));
        EXPECT_EQ(std::string(buffer.data()), c.help) << "for " << c.exe.substr(0, 40);
    }
}

namespace {

// What the disk driver recorded.  mark() empties the recording in place; the
// driver goes on writing at its own offset (the gap reads as silence) or starts
// the file afresh when it opens a device, so a whole run of samples found
// afterwards was played after the mark.
class AudioLog {
public:
    explicit AudioLog(int delayMs = 1) : capture_(delayMs) {}

    void mark()
    {
        std::error_code absent;
        std::filesystem::resize_file(capture_.path(), 0, absent);
    }

    // The recording since the mark holds the image's samples (the first `limit`
    // bytes of them) as one run.
    bool heard(const Bytes& wav, size_t limit = SIZE_MAX) const
    {
        return FindRun(capture_.bytes(), Samples(wav, limit)) != std::string::npos;
    }

    // Cut short: part of the sound was played, not all of it, and nothing more comes.
    bool stopped(const Bytes& wav) const
    {
        const size_t before = capture_.size();
        QTest::qWait(300);
        const Bytes played = capture_.bytes();
        return played.size() == before && played.size() < Samples(wav, SIZE_MAX).size() && heard(wav, 4096);
    }

private:
    // The samples of a MakeWav image: everything after its 44-byte header.
    static Bytes Samples(const Bytes& wav, size_t limit)
    {
        const size_t n = std::min(limit, wav.size() - 44);
        return Bytes(wav.begin() + 44, wav.begin() + 44 + static_cast<std::ptrdiff_t>(n));
    }

    AudioCapture capture_;
};

// The four buttons that run a file dialog, and what their dialog must offer.
struct FileButton {
    HWND* hwnd;
    std::string name;
    std::string filter;  // the one description shown
    bool save;
};
const FileButton kLoadWav{&hLoadWavButton, "Load WAV", "WAV files(*.WAV)", false};
const FileButton kLoadPuzzle{&hLoadPuzzleButton, "Load Puzzle", "Puzzles(*.PZL)", false};
const FileButton kSaveWav{&hSaveWavButton, "Save WAV", "WAV files(*.WAV)", true};
const FileButton kSavePuzzle{&hSavePuzzleButton, "Save Puzzle", "Puzzles(*.PZL)", true};

bool DriverDone(const DialogDriver& user)
{
    return !user.failure().empty() || (user.finished() && NoModal());
}

// Presses the button; in its dialog the user chooses path (or cancels, when path
// is empty) and then acknowledges each of the boxes that follow, checking their texts.
void FileCommand(Scenario& s, DialogDriver& user, const FileButton& b, const std::string& path,
                 const std::vector<std::string>& boxes = {})
{
    s.act("press " + b.name, [&user, b, path, n = boxes.size()] {
        if (path.empty())
            user.cancelFileDialog();
        else
            user.chooseFile(path);
        for (size_t i = 0; i < n; ++i) user.press();
        Click(*b.hwnd);
    });
    s.wait(b.name + (path.empty() ? " cancelled" : " with " + path), [&user] { return DriverDone(user); });
    s.act("what " + b.name + " showed", [&user, b, boxes] {
        ASSERT_EQ(user.failure(), "");
        const std::vector<DialogDriver::Seen>& seen = user.seen();
        ASSERT_GE(seen.size(), 1 + boxes.size());
        const DialogDriver::Seen& dialog = seen[seen.size() - 1 - boxes.size()];
        EXPECT_EQ(dialog.save, b.save);
        EXPECT_EQ(dialog.text, "") << "the name field starts empty";
        ASSERT_EQ(dialog.nameFilters.size(), 1u);
        EXPECT_EQ(dialog.nameFilters[0].rfind(b.filter, 0), 0u) << dialog.nameFilters[0];
        EXPECT_EQ(dialog.defaultSuffix, "");
        if (b.save) {
            EXPECT_TRUE(dialog.confirmsOverwrite);
        }
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(seen[seen.size() - boxes.size() + i].text, boxes[i]);
    });
}

void TypeInto(HWND* field, const QString& text)
{
    QWidget* w = W(*field);
    ASSERT_NE(w, nullptr);
    w->setFocus();
    QTest::keyClicks(w, text);
}

void ClearField(HWND* field)
{
    QWidget* w = W(*field);
    ASSERT_NE(w, nullptr);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
}

}  // namespace

// Make a puzzle, open it again and extract its sound; every dialog cancelled once;
// the two refusals with their boxes.
TEST(ShellPuzzle, MakeOpenExtract)
{
    ScratchDir dir;
    const Bytes wav = MakeWav(22050, 1, 16, 22050);  // one second
    const std::string wavPath = dir.file("tone.wav");
    const std::string slowPath = dir.file("slow.wav");
    const std::string puzzlePath = dir.file("riddle.pzl");
    const std::string outPath = dir.file("extracted");  // no extension: used as typed
    WriteBytes(wavPath, wav);
    WriteBytes(slowPath, MakeWav(8000));
    const std::string title = "Moon River";
    const std::string quote = "THE MOON IS A BALLOON";
    AudioLog audio;
    DialogDriver user;

    Scenario s;
    s.wait("main window shown", MainWindowShown);
    s.act("type title and quote", [] {
        TypeInto(&hTitleEdit, QStringLiteral("Moon River"));
        TypeInto(&hQuoteEdit, QStringLiteral("the moon is a balloon"));
    });
    s.wait("the quote shows capitals, the title as typed",
           [&] { return WindowText(hTitleEdit) == title && WindowText(hQuoteEdit) == quote; });

    s.act("mark", [&] { audio.mark(); });
    FileCommand(s, user, kLoadWav, wavPath);
    s.wait("the WAV is held and plays", [&] { return Held() == wav && audio.heard(wav); });

    FileCommand(s, user, kSavePuzzle, puzzlePath);
    s.act("puzzle saved", [&] {
        EXPECT_EQ(std::filesystem::file_size(puzzlePath),
                  4 + title.size() + 1 + quote.size() + 1 + wav.size());
    });

    s.act("clear the fields", [] {
        ClearField(&hTitleEdit);
        ClearField(&hQuoteEdit);
    });
    s.wait("fields empty", [] { return WindowText(hTitleEdit).empty() && WindowText(hQuoteEdit).empty(); });

    // A refused WAV leaves no sound held.
    FileCommand(s, user, kLoadWav, slowPath, {RateMessage("8000")});
    s.act("no sound held", [] { EXPECT_TRUE(NothingHeld()); });

    s.act("mark", [&] { audio.mark(); });
    FileCommand(s, user, kLoadPuzzle, puzzlePath);
    s.wait("title, quote and sound are back, and it plays", [&] {
        return WindowText(hTitleEdit) == title && WindowText(hQuoteEdit) == quote && Held() == wav &&
               audio.heard(wav);
    });

    FileCommand(s, user, kSaveWav, outPath);
    s.act("the extracted WAV is the one loaded", [&] { EXPECT_TRUE(ReadBytes(outPath) == wav); });

    // Cancel in each dialog, with a puzzle open, changes nothing.
    for (const FileButton* b : {&kLoadWav, &kLoadPuzzle, &kSaveWav, &kSavePuzzle})
        FileCommand(s, user, *b, "");
    s.act("nothing changed", [&] {
        EXPECT_EQ(std::string(szFileName), outPath);
        EXPECT_TRUE(Held() == wav);
        EXPECT_EQ(WindowText(hTitleEdit), title);
        EXPECT_EQ(WindowText(hQuoteEdit), quote);
        EXPECT_EQ(dir.entries(),
                  (std::vector<std::string>{"extracted", "riddle.pzl", "slow.wav", "tone.wav"}));
    });

    s.act("Play", [&] {
        audio.mark();
        Click(hPlayButton);
    });
    s.wait("it plays again", [&] { return audio.heard(wav); });

    // A file that is no puzzle: the box, then the sound held before plays again.
    s.act("mark", [&] { audio.mark(); });
    FileCommand(s, user, kLoadPuzzle, wavPath, {kNotPuzzle});
    s.wait("everything as before, and the old sound plays", [&] {
        return WindowText(hTitleEdit) == title && WindowText(hQuoteEdit) == quote && Held() == wav &&
               audio.heard(wav);
    });

    s.act("close", CloseMainWindow);
    EXPECT_EQ(RunProgram(s), 0);
    EXPECT_TRUE(NothingHeld());
}

namespace {

// What opening a file left: the boxes shown, the fields, the sound held and
// whether it was heard.
struct Outcome {
    std::vector<std::string> boxes;
    std::string title;
    std::string quote;
    Bytes sound;
    bool heard = false;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    os << "{boxes:";
    for (const std::string& b : o.boxes) os << " \"" << b.substr(0, 40) << "\"";
    return os << ", title \"" << o.title << "\", quote \"" << o.quote << "\", " << o.sound.size()
              << "-byte sound" << (o.heard ? ", heard}" : "}");
}

// A drop of one local file from the file manager, as Qt delivers it to the window.
void DropFile(QWidget* window, const std::string& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QFile::decodeName(path.c_str()))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the window takes no drop";
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
}

// Starts the program with path on its command line; or (given a button) with none
// and then chooses path in that button's dialog; or (with drop) with none and then
// drops path on the window.  Answers the boxes, which for the dialog must be those given.
Outcome OpenAtStart(const std::string& path, const std::vector<std::string>& boxes, const FileButton* button,
                    bool drop = false)
{
    AudioLog audio;
    DialogDriver user;
    Outcome o;
    Scenario s;
    if (button) {
        s.wait("main window shown", MainWindowShown);
        FileCommand(s, user, *button, path, boxes);
    } else if (drop) {
        s.wait("main window shown", MainWindowShown);
        s.act("drops the file on the window", [&user, path, n = boxes.size()] {
            for (size_t i = 0; i < n; ++i) user.press();
            DropFile(W(hWndMain), path);
        });
        s.wait("the boxes answered", [&user] { return DriverDone(user); });
    } else {
        for (size_t i = 0; i < boxes.size(); ++i) user.press();
        s.wait("main window shown and the boxes answered",
               [&] { return MainWindowShown() && DriverDone(user); });
    }
    s.wait("the sound, if any, is heard", [&] { return Held().empty() || audio.heard(Held()); });
    s.act("note what it left", [&] {
        EXPECT_EQ(user.failure(), "");
        for (size_t i = button ? 1 : 0; i < user.seen().size(); ++i) o.boxes.push_back(user.seen()[i].text);
        o.title = WindowText(hTitleEdit);
        o.quote = WindowText(hQuoteEdit);
        o.sound = Held();
        if (!o.sound.empty()) o.heard = audio.heard(o.sound);
    });
    s.act("close", CloseMainWindow);
    EXPECT_EQ(RunProgram(s, button || drop ? "" : path), 0);
    return o;
}

}  // namespace

// A file named on the command line, or dropped on the window, opens as choosing it
// in the dialog of its load button would: its kind comes from its first bytes, whatever its name, with the
// same boxes, fields and sound, and the sound plays.
TEST(ShellOpenFromOutside, OpensAFileAsItsLoadButtonWould)
{
    ScratchDir dir;
    const Bytes wav = MakeWav(22050);
    const Bytes puzzle = PuzzleBytes("Moon River", "THE MOON IS A BALLOON", wav);
    const Bytes titleCut(puzzle.begin(), puzzle.begin() + 7);
    const Outcome loadedPuzzle{{}, "Moon River", "THE MOON IS A BALLOON", wav, true};
    const Outcome loadedWav{{}, "", "", wav, true};
    struct Case {
        std::string name;
        Bytes bytes;  // none: no such file
        const FileButton* button;
        Outcome expected;
    };
    const Case cases[] = {
        {"riddle.pzl", puzzle, &kLoadPuzzle, loadedPuzzle},
        {"riddle.wav", puzzle, &kLoadPuzzle, loadedPuzzle},
        {"riddle", puzzle, &kLoadPuzzle, loadedPuzzle},
        {"tone.PZL", wav, &kLoadWav, loadedWav},
        {"notes.txt", {'Z', 'O', 'R', 'V', '\0', '\0'}, &kLoadPuzzle, {{kNotPuzzle}, "", "", {}, false}},
        {"short.pzl", titleCut, &kLoadPuzzle, {{kTitleError}, "", "", {}, false}},
        {"missing.pzl", {}, &kLoadPuzzle, {{kNotPuzzle}, "", "", {}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (!c.bytes.empty()) WriteBytes(path, c.bytes);
        const Outcome started = OpenAtStart(path, c.expected.boxes, nullptr);
        EXPECT_EQ(started, c.expected);
        const Outcome chosen = OpenAtStart(path, c.expected.boxes, c.button);
        EXPECT_EQ(started, chosen) << "the command line differs from " << c.button->name;
        if (c.bytes.empty()) continue;  // a file manager drops only what is there
        const Outcome dropped = OpenAtStart(path, c.expected.boxes, nullptr, true);
        EXPECT_EQ(dropped, chosen) << "a drop differs from " << c.button->name;
    }
}

// A WAV file at a rate Load WAV refuses (whose button gives the rate box, above),
// named at start or dropped, brings the Convert Recording box instead; Enter
// converts it, and the sound held is the one convert writes, and plays.
TEST(ShellOpenFromOutside, ARecordingLoadWavRefusesIsConvertedAndPlays)
{
    ScratchDir dir;
    const std::string slow = dir.file("slow.wav");
    WriteBytes(slow, MakeWav(8000, 1, 16, 8000));
    const CliResult r = RunCli({"convert", "-o", dir.path(), "--name", "want.wav", slow});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes want = ReadBytes(dir.file("want.wav"));
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "at start");
        AudioLog audio;
        Scenario s;
        if (drop) {
            s.wait("main window shown", MainWindowShown);
            s.act("drops the file on the window", [&slow] { DropFile(W(hWndMain), slow); });
        }
        s.wait("the Convert Recording box is up", [] {
            const QWidget* box = QApplication::activeModalWidget();
            return box && box->windowTitle() == QLatin1String("Convert Recording") &&
                   QApplication::focusWidget() != nullptr;
        });
        s.act("Enter", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
        s.wait("the converted sound is held and plays", [&] { return Held() == want && audio.heard(want); });
        // Save Puzzle puts it in the puzzle, and nothing else was written beside the recording.
        const std::string puzzle = dir.file(drop ? "dropped.pzl" : "started.pzl");
        s.act("saves the puzzle", [&] {
            SetWindowText(hTitleEdit, "Slow");
            ASSERT_TRUE(SetFileName(puzzle));
            SavePuzzleFile();
        });
        s.act("close", CloseMainWindow);
        EXPECT_EQ(RunProgram(s, drop ? "" : slow), 0);
        EXPECT_TRUE(ReadBytes(puzzle) == PuzzleBytes("Slow", "", want));
    }
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"dropped.pzl", "slow.wav", "started.pzl", "want.wav"}));
}

// A path longer than the program can hold is never cut to the name of another
// file: it opens nothing.
TEST(ShellCommandLine, APathTooLongOpensNothing)
{
    ScratchDir dir;
    std::string held = dir.path();
    while (held.size() + 1 + 200 < PATH_MAX - 1) held += "/" + std::string(199, 'd');
    std::filesystem::create_directories(held);
    held += "/" + std::string(PATH_MAX - 1 - held.size() - 1, 'p');
    ASSERT_EQ(held.size(), size_t(PATH_MAX - 1));
    WriteBytes(held, PuzzleBytes("CUT", "CUT", MakeWav(22050)));
    const Outcome o = OpenAtStart(held + "x", {kNotPuzzle}, nullptr);
    EXPECT_EQ(o, (Outcome{{kNotPuzzle}, "", "", {}, false}));
}

namespace {

// Clicks a command of the menu bar, as the mouse would.
void ClickMenu(const QString& text)
{
    auto* bar = W(hWndMain)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    for (QAction* a : bar->actions()) {
        if (a->text() == text) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
            return;
        }
    }
    ADD_FAILURE() << "no menu command " << text.toStdString();
}

// The layer's own modal window, not a QDialog.
QWidget* AboutBox()
{
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible() ||
        dialog->windowTitle() != QLatin1String("About Brindlox / WAV Extractor"))
        return nullptr;
    return dialog;
}

// The About box shows the program's name and version; its OK button ends it.
void CheckAndPressOk(QWidget* about)
{
    QStringList texts;
    for (QLabel* l : about->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Brindlox / WAV Extractor")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Version 2.1")));
    QPushButton* ok = nullptr;
    for (QPushButton* b : about->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("OK")) ok = b;
    EXPECT_NE(ok, nullptr);
    if (ok)
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        about->close();
}

QTextBrowser* HelpViewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            if (auto* browser = w->findChild<QTextBrowser*>()) return browser;
    return nullptr;
}

// Every box the program can show, as the help file must explain it.
const std::string kMessages[] = {
    kRateFirstLine,    kRateAfter,      kTagError,         kNotPuzzle, kTitleError,
    kQuoteError,       kAboutFailed,    kNoMemory,         kTooLarge,  kWavWriteError,
    kPuzzleWriteError, kHelpUnreadable, PathTooLong(4095),
};

std::string Simplified(const QString& text) { return text.simplified().toStdString(); }

}  // namespace

// About closes with OK and with Escape; Help without its file complains and the
// program carries on; with the file, the viewer shows it; closing while a sound
// plays stops the sound.
TEST(ShellMenu, AboutHelpAndClosingWhilePlaying)
{
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path help = exe.parent_path() / "brindlox.hlp";
    ASSERT_FALSE(std::filesystem::exists(help)) << "left over: " << help;
    struct RemoveAtEnd {
        std::filesystem::path path;
        ~RemoveAtEnd() { std::filesystem::remove(path); }
    } removeHelp{help};

    ScratchDir dir;
    const Bytes longWav = MakeWav(44100, 2, 16, 44100 * 8);  // eight seconds
    const std::string wavPath = dir.file("long.wav");
    WriteBytes(wavPath, longWav);
    AudioLog audio(-1);  // real time, so the sound is still playing at the close
    DialogDriver user;

    Scenario s;
    s.wait("main window shown", MainWindowShown);

    const struct {
        const char* how;
        void (*close)(QWidget* about);
    } closers[] = {
        {"OK", CheckAndPressOk},
        {"Escape", [](QWidget* about) { QTest::keyClick(about, Qt::Key_Escape); }},
    };
    for (const auto& c : closers) {
        s.actModal("About from the menu bar", [] { ClickMenu(QStringLiteral("&About")); });
        s.wait(std::string("the About box, closed with ") + c.how, [close = c.close] {
            QWidget* about = AboutBox();
            if (!about) return false;
            close(about);
            return true;
        });
        s.wait("About returned", [&] { return s.idle() && NoModal(); });
    }

    s.act("Help with no help file", [&] {
        user.press();
        ClickMenu(QStringLiteral("&Help"));
    });
    s.wait("the box is acknowledged", [&] { return DriverDone(user); });
    s.act("the viewer named the missing file", [&] {
        ASSERT_EQ(user.failure(), "");
        ASSERT_EQ(user.seen().size(), 1u);
        EXPECT_NE(user.seen()[0].text.find(szHelpFileName), std::string::npos) << user.seen()[0].text;
    });

    // The program carries on: a WAV loads and plays.
    s.act("mark", [&] { audio.mark(); });
    FileCommand(s, user, kLoadWav, wavPath);
    s.wait("it plays", [&] { return audio.heard(longWav, 4096); });

    s.act("Help with the file in place", [&] {
        std::filesystem::copy_file(BRINDLOX_SOURCE_DIR "/res/brindlox.hlp", help);
        ClickMenu(QStringLiteral("&Help"));
    });
    s.wait("the viewer shows the contents and explains every message", [] {
        QTextBrowser* browser = HelpViewer();
        if (!browser || browser->toPlainText().isEmpty()) return false;
        const std::string text = Simplified(browser->document()->toPlainText());
        EXPECT_NE(text.find("Contents"), std::string::npos);
        for (const std::string& m : kMessages) EXPECT_NE(text.find(m), std::string::npos) << m;
        browser->window()->close();
        return true;
    });

    s.act("close while the sound plays", CloseMainWindow);
    EXPECT_EQ(RunProgram(s), 0);
    EXPECT_TRUE(NothingHeld());
    EXPECT_TRUE(audio.stopped(longWav));
}

// With every window handle taken, the About box cannot be made: the program says
// so in a box of its own and carries on, and with a few handles free again About
// opens.  In a child: the handles are not worth giving back one by one.
TEST(ShellMenu, AnAboutBoxThatCannotBeMadeIsReported)
{
    const auto child = [] {
        const OwnerWindow holder;
        std::vector<HWND> taken;
        DialogDriver user;
        Findings f;
        Scenario s;
        s.wait("main window shown", MainWindowShown);
        s.act("takes every window handle left", [&] {
            for (;;) {
                const HWND h = CreateWindow("button", "", WS_CHILD, 0, 0, 1, 1, holder.hwnd(), 0, 1, nullptr);
                if (h == 0) break;
                taken.push_back(h);
            }
        });
        s.act("About from the menu bar", [&] {
            user.press();
            ClickMenu(QStringLiteral("&About"));
        });
        s.wait("the box is acknowledged", [&] { return DriverDone(user); });
        s.act("what the box said", [&] {
            f.expect(user.failure().empty(), "the box: " + user.failure());
            f.expect(user.seen().size() == 1, std::to_string(user.seen().size()) + " boxes");
            if (user.seen().size() != 1) return;
            const DialogDriver::Seen& box = user.seen()[0];
            f.expect(box.text == kAboutFailed, "the text \"" + box.text + "\"");
            f.expect(box.title == kAboutFailedCaption, "the caption \"" + box.title + "\"");
            f.expect(box.owner == nullptr, "the box has an owner");
            f.expect(AboutBox() == nullptr && NoModal(), "a window is left open");
        });
        s.act("gives back a few handles", [&] {
            for (int i = 0; i < 16; ++i) {
                DestroyWindow(taken.back());
                taken.pop_back();
            }
        });
        bool opened = false;
        s.actModal("About again", [] { ClickMenu(QStringLiteral("&About")); });
        s.wait("the About box, closed with OK", [&] {
            QWidget* about = AboutBox();
            if (!about) return false;
            opened = true;
            CheckAndPressOk(about);
            return true;
        });
        s.wait("About returned", [&] { return s.idle() && NoModal(); });
        s.act("close", CloseMainWindow);
        const int result = RunProgram(s);
        f.expect(taken.size() > 60000, "only " + std::to_string(taken.size()) + " handles were free");
        f.expect(opened, "About did not open once handles were free");
        f.expect(s.failure().empty() && s.finished(), "the steps: " + s.failure());
        f.expect(result == 0, "WINMAIN gave " + std::to_string(result));
        f.expect(!testing::Test::HasFailure(), "a check failed");
        ExitChild(f.text());
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

// F1 anywhere in the main window opens the help file at its contents, as Help on
// the menu bar does; the key types nothing.
TEST(ShellMenu, F1OpensTheHelpContents)
{
    ScratchDir dir;
    const std::string help = dir.file("brindlox.hlp");
    std::string html = "<html><head><title>Guide</title></head><body><p>Intro</p>";
    for (int i = 0; i < 60; ++i) html += "<p>intro " + std::to_string(i) + "</p>";
    html += "<h2><a name=\"contents\"></a>Contents</h2><p>Topics</p></body></html>";
    WriteBytes(help, Bytes(html.begin(), html.end()));

    Scenario s;
    s.wait("main window shown", MainWindowShown);
    s.act("the help file is the scratch one", [&] {
        ASSERT_LT(help.size(), sizeof szHelpFileName);
        std::strcpy(szHelpFileName, help.c_str());
    });
    for (HWND* control : {&hTitleEdit, &hQuoteEdit, &hPlayButton}) {
        s.act("F1", [control] {
            W(*control)->setFocus();
            QTest::keyClick(W(*control), Qt::Key_F1);
        });
        s.wait("the viewer shows the contents", [] {
            QTextBrowser* browser = HelpViewer();
            return browser && browser->window()->windowTitle() == QLatin1String("Guide") &&
                   browser->verticalScrollBar()->value() > 0;
        });
        s.act("close the viewer", [] { HelpViewer()->window()->close(); });
        s.wait("the viewer closed", [] { return HelpViewer() == nullptr; });
    }
    s.act("nothing typed", [] {
        EXPECT_EQ(WindowText(hTitleEdit), "");
        EXPECT_EQ(WindowText(hQuoteEdit), "");
    });
    s.act("close", CloseMainWindow);
    EXPECT_EQ(RunProgram(s), 0);
}
