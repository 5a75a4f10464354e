// The Convert Recording box, as a file named from outside the dialogs brings it:
// the real box from its template, driven from timers while it runs its own loop,
// with the companion's convert as the measure of what it holds.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "platform/desktop/windowtable.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/held_sound.h"
#include "support/messages.h"
#include "support/recorder.h"
#include "support/recordings.h"
#include "support/scenario.h"
#include "support/window_fixture.h"

namespace {

QWidget* Box()
{
    QWidget* w = QApplication::activeModalWidget();
    return w && w->windowTitle() == QLatin1String("Convert Recording") ? w : nullptr;
}
HWND BoxHwnd() { return Box() ? HwndFromWidget(Box()) : 0; }
QWidget* Item(int id) { return WidgetFromHwnd(GetDlgItem(BoxHwnd(), id)); }
std::string ItemText(int id)
{
    char text[512];
    GetDlgItemText(BoxHwnd(), id, text, sizeof text);
    return text;
}
int Progress() { return qobject_cast<QProgressBar*>(Item(IDC_CONVERT_PROGRESS))->value(); }
// On a check box, its box: the rest of its row takes no click.
void Click(int id)
{
    QWidget* w = Item(id);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(8, w->width() / 2), w->height() / 2));
}
void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

// What `brindlox-cli convert` writes for in with these options.
Bytes CliConverted(const ScratchDir& dir, const std::string& in, const std::vector<std::string>& options)
{
    std::vector<std::string> args = {"convert", "-o", dir.path(), "--name", "cli.wav", "--force"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(in);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadBytes(dir.file("cli.wav"));
}

class ConvertBoxTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        DeleteSoundBuffer();
    }
    void TearDown() override
    {
        DeleteSoundBuffer();
        WindowTest::TearDown();
    }
    // Opens path as a drop would, while the steps are taken.
    void Open(Scenario& s, const std::string& path)
    {
        s.run([&] { OpenDroppedFile(0, path.c_str()); });
        EXPECT_EQ(s.failure(), "");
    }
    ScratchDir dir;
    BoxRecorder boxes;  // no box may come on any of these paths but where a test says
};

// Convert holds, for each choice, the bytes convert writes for the same choice,
// by Enter on the default button or a click; Mono and the level are set with keys.
TEST_F(ConvertBoxTest, ConvertHoldsWhatTheCompanionWritesForTheSameChoices)
{
    const std::string flac = dir.file("phone.flac");
    WriteRecording(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, Tone(440, 0.3, 48000, 2, 1.5));
    struct Case {
        std::vector<std::string> options;
        bool mono;
        const char* level;  // typed into the field, or null to leave Match loudness off
    };
    const Case cases[] = {
        {{}, false, nullptr},
        {{"--mono"}, true, nullptr},
        {{"--loudness", "-16"}, false, "-16"},
        {{"--mono", "--loudness", "-23.5"}, true, "-23,5"},  // a comma, as some locales write it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        UseSound(MakeWav(22050));
        Scenario s;
        s.wait("the box is up", [] { return Box() != nullptr && Box()->isVisible(); });
        s.act("checks what it shows", [] {
            EXPECT_EQ(ItemText(IDC_CONVERT_FORMAT), "flac");
            EXPECT_EQ(ItemText(IDC_CONVERT_RATE), "48000 Hz");
            EXPECT_EQ(ItemText(IDC_CONVERT_CHANNELS), "2 (stereo)");
            EXPECT_EQ(ItemText(IDC_CONVERT_DURATION), "0:01.5");
            EXPECT_EQ(ItemText(IDC_CONVERT_OUTCOME), "WAV, 44100 Hz, 16-bit, stereo");
            EXPECT_EQ(QApplication::focusWidget(), Item(IDOK));  // Convert, the default
            EXPECT_FALSE(Item(IDC_CONVERT_LEVEL)->isEnabled());
        });
        if (c.mono) {
            s.act("Space on Mono", [] {
                Item(IDC_CONVERT_MONO)->setFocus();
                Key(Qt::Key_Space);
            });
            s.wait("the outcome says mono",
                   [] { return ItemText(IDC_CONVERT_OUTCOME) == "WAV, 44100 Hz, 16-bit, mono"; });
        }
        if (c.level) {
            s.act("Space on Match loudness", [] {
                Item(IDC_CONVERT_LOUDNESS)->setFocus();
                Key(Qt::Key_Space);
            });
            s.wait("the field takes the focus",
                   [] { return QApplication::focusWidget() == Item(IDC_CONVERT_LEVEL); });
            s.act("types the level", [&c] {
                QTest::keyClick(Item(IDC_CONVERT_LEVEL), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(Item(IDC_CONVERT_LEVEL), QString::fromLatin1(c.level));
            });
        }
        s.act("Enter", [] { Key(Qt::Key_Return); });
        Open(s, flac);
        const Bytes want = CliConverted(dir, flac, c.options);
        ASSERT_GT(want.size(), 44u);
        EXPECT_TRUE(Held() == want) << Held().size() << " bytes held, " << want.size()
                                    << " written by convert";
        EXPECT_EQ(boxes.texts(), "");
    }
}

// A WAV file at a rate Load WAV refuses gets the box, not the rate box; Cancel,
// by its button or by Escape, leaves the sound held before as it was.
TEST_F(ConvertBoxTest, CancelLeavesTheSoundHeldBefore)
{
    const std::string wav = dir.file("meeting.wav");
    WriteBytes(wav, MakeWav(48000, 1, 16, 4800));
    const Bytes before = MakeWav(11025);
    for (const bool escape : {false, true}) {
        UseSound(before);
        Scenario s;
        s.wait("the box is up", [] { return Box() != nullptr && Box()->isVisible(); });
        s.act("checks what it shows", [] {
            EXPECT_EQ(ItemText(IDC_CONVERT_FORMAT), "wav (16-bit PCM)");
            EXPECT_EQ(ItemText(IDC_CONVERT_CHANNELS), "1 (mono)");
            EXPECT_FALSE(Item(IDC_CONVERT_MONO)->isEnabled());  // one channel already
        });
        s.act(escape ? "Escape" : "Cancel", [escape] {
            if (escape)
                Key(Qt::Key_Escape);
            else
                Click(IDCANCEL);
        });
        Open(s, wav);
        EXPECT_TRUE(Held() == before);
        EXPECT_EQ(boxes.texts(), "");
    }
}

// A long conversion shows its progress while the loop goes on (the steps here
// run from the loop's own timers), and its Cancel stops the worker: the box
// closes and the sound held before is still held.
TEST_F(ConvertBoxTest, CancelStopsALongConversion)
{
    const std::string flac = dir.file("lecture.flac");
    WriteRecording(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, Tone(300, 0.2, 48000, 2, 240));
    const Bytes before = MakeWav(22050);
    UseSound(before);
    int first = 0;
    Scenario s(std::chrono::seconds(60));
    s.wait("the box is up", [] { return Box() != nullptr && Box()->isVisible(); });
    s.act("turns on Match loudness and converts", [] {
        Click(IDC_CONVERT_LOUDNESS);
        Click(IDOK);
    });
    s.wait("the progress moves", [&first] { return (first = Progress()) > 0; });
    s.act("checks the box while it converts", [] {
        const std::string status = ItemText(IDC_CONVERT_STATUS);
        EXPECT_TRUE(status == "Measuring the loudness..." || status == "Matching the loudness..." ||
                    status == "Converting...")
            << status;
        EXPECT_FALSE(Item(IDOK)->isEnabled());
        EXPECT_FALSE(Item(IDC_CONVERT_MONO)->isEnabled());
        EXPECT_TRUE(Item(IDCANCEL)->isEnabled());
    });
    s.wait("the progress moves on", [&first] { return Progress() > first; });
    s.act("Cancel", [] { Click(IDCANCEL); });
    Open(s, flac);
    EXPECT_TRUE(Held() == before);
    EXPECT_EQ(boxes.texts(), "");
}

// What cannot be converted says why in the box, which stays for another choice;
// nothing held changes.  A level that is no level is refused before any work.
TEST_F(ConvertBoxTest, SaysWhyARecordingCannotBeConverted)
{
    const std::string silent = dir.file("silent.flac");
    WriteRecording(silent, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, std::vector<float>(48000, 0.0f));
    const Bytes before = MakeWav(44100);
    UseSound(before);
    Scenario s;
    s.wait("the box is up", [] { return Box() != nullptr && Box()->isVisible(); });
    // Keys reach the field through the loop's queue; a click is at once.
    s.act("a level past 0 LUFS", [] {
        Click(IDC_CONVERT_LOUDNESS);
        QTest::keyClick(Item(IDC_CONVERT_LEVEL), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Item(IDC_CONVERT_LEVEL), QStringLiteral("5"));
    });
    s.wait("the field holds it", [] { return ItemText(IDC_CONVERT_LEVEL) == "5"; });
    s.act("Convert", [] { Click(IDOK); });
    s.wait("the box says what levels there are", [] {
        return ItemText(IDC_CONVERT_STATUS) == "The loudness must be a number from -70 to 0 LUFS.";
    });
    s.act("the default level", [] {
        QTest::keyClick(Item(IDC_CONVERT_LEVEL), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Item(IDC_CONVERT_LEVEL), QStringLiteral("-16"));
    });
    s.wait("the field holds it", [] { return ItemText(IDC_CONVERT_LEVEL) == "-16"; });
    s.act("Convert", [] { Click(IDOK); });
    s.wait("the box says why", [] {
        return ItemText(IDC_CONVERT_STATUS) ==
               "This recording has no loudness to bring to a level (it is silent, or shorter than 0.4 s).";
    });
    s.act("the choices are back", [] {
        EXPECT_TRUE(Item(IDOK)->isEnabled());
        EXPECT_TRUE(Item(IDC_CONVERT_LEVEL)->isEnabled());
        EXPECT_FALSE(Item(IDC_CONVERT_MONO)->isEnabled());  // one channel already
        EXPECT_EQ(Progress(), 0);
        Click(IDCANCEL);
    });
    Open(s, silent);
    EXPECT_TRUE(Held() == before);
    EXPECT_EQ(boxes.texts(), "");
    EXPECT_EQ(boxes.beeps, 2);
}

// What a screen reader announces: each choice by its text, the level field by
// the choice it belongs to and its unit, the bar by its name.
TEST_F(ConvertBoxTest, EveryControlHasAName)
{
    const std::string flac = dir.file("name.flac");
    WriteRecording(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32000, 2, Tone(440, 0.3, 32000, 2, 0.5));
    Scenario s;
    s.wait("the box is up", [] { return Box() != nullptr && Box()->isVisible(); });
    s.act("reads the names", [] {
        const std::pair<int, const char*> names[] = {{IDC_CONVERT_MONO, "Mono (one channel)"},
                                                     {IDC_CONVERT_LOUDNESS, "Match loudness at"},
                                                     {IDC_CONVERT_LEVEL, "Match loudness at"},
                                                     {IDC_CONVERT_PROGRESS, "Conversion progress"},
                                                     {IDOK, "Convert"},
                                                     {IDCANCEL, "Cancel"}};
        for (const auto& [id, name] : names) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Item(id));
            ASSERT_NE(a, nullptr) << name;
            EXPECT_EQ(a->text(QAccessible::Name).toStdString(), name);
        }
        EXPECT_EQ(QAccessible::queryAccessibleInterface(Item(IDC_CONVERT_LEVEL))
                      ->text(QAccessible::Description)
                      .toStdString(),
                  "LUFS");
        EXPECT_EQ(ItemText(IDC_CONVERT_OUTCOME), "WAV, 44100 Hz, 16-bit, stereo");
        // The marked letters, from Convert.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
    });
    s.wait("Alt+M and Alt+L turned Mono and Match loudness on", [] {
        return IsDlgButtonChecked(BoxHwnd(), IDC_CONVERT_MONO) == BST_CHECKED &&
               IsDlgButtonChecked(BoxHwnd(), IDC_CONVERT_LOUDNESS) == BST_CHECKED &&
               ItemText(IDC_CONVERT_OUTCOME) == "WAV, 44100 Hz, 16-bit, mono" &&
               Item(IDC_CONVERT_LEVEL)->isEnabled();
    });
    s.act("Escape", [] { Key(Qt::Key_Escape); });
    Open(s, flac);
    EXPECT_TRUE(NothingHeld());
}

// What is neither a puzzle nor a recording keeps the puzzle's message, and a
// WAV file Load WAV keeps is loaded as before: no box of conversion for either.
TEST_F(ConvertBoxTest, OtherFilesKeepTheirWays)
{
    const std::string text = dir.file("notes.flac");
    WriteBytes(text, Bytes{'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd', '\n'});
    OpenDroppedFile(0, text.c_str());
    boxes.expectOneBox(kNotPuzzle);
    const std::string wav = dir.file("good.wav");
    WriteBytes(wav, MakeWav(22050));
    OpenDroppedFile(0, wav.c_str());
    EXPECT_TRUE(Held() == ReadBytes(wav));
    EXPECT_EQ(boxes.texts(), "");
}

}  // namespace
