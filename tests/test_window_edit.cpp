// Edit controls and window text: Windows-1252 at the 8-bit boundary, refusal of
// what the code page cannot hold, ES_UPPERCASE, CR LF in multi-line edits.
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <cstring>
#include <string>

#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"
#include "support/recorder.h"
#include "support/window_fixture.h"
#include "support/window_text.h"

namespace {

// Checks edit controls from both ends: bytes set and read through the window calls, and keys,
// pastes and input-method text sent to the Qt widget behind the handle. Text is read back as
// Windows-1252, so user input is converted or refused on the way in, while text set by the program
// is kept as given. For typed input a test sets the focus, sends the events and calls Pump before
// reading, because keys wait in the message queue. Two parameterised suites run the same steps
// over tables of cases, one of them counting the beeps for refused input.
class EditTest : public WindowTest {};

TEST_F(EditTest, EveryNonZeroByteRoundTripsThroughASingleLineEdit)
{
    HWND edit = Child("edit", WS_BORDER | ES_LEFT);
    std::string all;
    // Starts at 1 because a zero byte would end the string. The range includes control characters
    // and bytes that Windows-1252 leaves undefined, such as 0x81, and those must survive as well.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    SetWindowText(edit, all.c_str());
    EXPECT_EQ(WindowText(edit), all);
    // And it is what the widget holds, not a copy kept aside.
    EXPECT_EQ(qobject_cast<QLineEdit*>(WidgetFromHwnd(edit))->text(), DecodeCp1252(all.c_str()));
}

TEST_F(EditTest, GetWindowTextTruncatesAndTerminates)
{
    HWND edit = Child("edit", ES_LEFT);
    SetWindowText(edit, "abcdef");
    char buf[8];
    // The filler shows which bytes a call has written.
    std::memset(buf, 'x', sizeof buf);
    // The size counts the terminator: 4 gives three characters and a zero, and buf[4] stays
    // untouched. A size of 1 leaves room for the zero alone, and 7 just holds all six letters.
    EXPECT_EQ(GetWindowText(edit, buf, 4), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'x');
    EXPECT_EQ(GetWindowText(edit, buf, 1), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(GetWindowText(edit, buf, 7), 6);
    EXPECT_STREQ(buf, "abcdef");
}

TEST_F(EditTest, MultiLineTakesAndGivesCrLf)
{
    HWND edit = Child("edit", ES_MULTILINE | ES_UPPERCASE);
    // The \xA0 is a no-break space, which QPlainTextEdit::toPlainText would turn into an ordinary
    // one, so reading the text that way would fail here.
    SetWindowText(edit, "one\r\ntwo\r\n\r\nlower \xA0\xE9");
    auto* w = qobject_cast<QPlainTextEdit*>(WidgetFromHwnd(edit));
    ASSERT_NE(w, nullptr);
    // The empty line between the two middle breaks counts as a block of its own.
    EXPECT_EQ(w->document()->blockCount(), 4);
    // Shown exactly as given: no capitals for set text.
    EXPECT_EQ(WindowText(edit), "one\r\ntwo\r\n\r\nlower \xA0\xE9");
}

TEST_F(EditTest, TextOfEveryKindOfWindow)
{
    HWND button = Child("button", BS_PUSHBUTTON, 1, "Pl\xE4y");
    HWND label = Child("static", SS_CENTER, -1, "Label");
    EXPECT_EQ(WindowText(button), "Pl\xE4y");
    EXPECT_EQ(WindowText(label), "Label");
    EXPECT_EQ(WindowText(main_), "Test window");
    SetWindowText(main_, "Caption \x80");
    // Byte 0x80 is the euro sign in Windows-1252.
    EXPECT_EQ(WidgetFromHwnd(main_)->windowTitle(), QString::fromUtf8("Caption €"));
    EXPECT_EQ(WindowText(main_), "Caption \x80");
    // Handle 0 reads as empty text.
    EXPECT_EQ(WindowText(0), "");
}

// Types each character as a key with that text, through the queue.
void Type(QWidget* w, const QString& text)
{
    // Goes by UTF-16 units, so an emoji is sent as two surrogate halves and both must be refused.
    // The key code is upper-cased but the text is not, which leaves any capitals to the control.
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
}

struct TypingCase {
    const char* name;
    DWORD style;
    const char* typed;     // UTF-8
    const char* expected;  // Windows-1252
};

class TypingTest : public EditTest, public testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, TypedPastedAndCommitted)
{
    const TypingCase& c = GetParam();
    const QString typed = QString::fromUtf8(c.typed);
    // The three ways in take different paths through Qt, yet must filter and capitalise alike.
    for (const char* how : {"typed", "pasted", "committed"}) {
        SCOPED_TRACE(how);
        HWND edit = Child("edit", WS_TABSTOP | WS_BORDER | c.style);
        QWidget* w = WidgetFromHwnd(edit);
        SetFocus(edit);
        if (std::strcmp(how, "typed") == 0) {
            Type(w, typed);
        } else if (std::strcmp(how, "committed") == 0) {
            QInputMethodEvent ime;
            ime.setCommitString(typed);
            QCoreApplication::sendEvent(w, &ime);
        } else {
            QApplication::clipboard()->setText(typed);
            QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
        }
        Pump();
        EXPECT_EQ(WindowText(edit), c.expected);
        // The next round creates its own edit, so nothing from this one carries over.
        DestroyWindow(edit);
    }
}

// Characters outside the code page drop out singly and their neighbours stay: "aĀb→c😀d" gives
// "abcd". A letter is capitalised only where the capital fits too: ÿ becomes 0x9F, but ß, µ and ƒ
// stay as typed, since their capitals are not single Windows-1252 characters. The case name
// becomes part of the test name, so it must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Edit, TypingTest,
    testing::Values(TypingCase{"plain", ES_LEFT, "Hello, wörld €", "Hello, w\xF6rld \x80"},
                    TypingCase{"refused", ES_LEFT, "aĀb→c😀d", "abcd"},
                    TypingCase{"upper", ES_UPPERCASE, "abc ÿšœžß µé ĀƒŸ",
                               "ABC \x9F\x8A\x8C\x8E\xDF \xB5\xC9 \x83\x9F"},
                    TypingCase{"multiRefused", ES_MULTILINE, "aĀb→c", "abc"},
                    TypingCase{"multiUpper", ES_MULTILINE | ES_UPPERCASE, "quote ÿß", "QUOTE \x9F\xDF"}),
    [](const testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

TEST_F(EditTest, UppercaseKeepsSetTextAsGiven)
{
    HWND edit = Child("edit", ES_UPPERCASE | WS_TABSTOP);
    SetWindowText(edit, "ab");
    auto* line = qobject_cast<QLineEdit*>(WidgetFromHwnd(edit));
    SetFocus(edit);
    // Between the two letters, so the result shows that only the inserted one is capitalised.
    line->setCursorPosition(1);
    Type(line, "b");
    Pump();
    EXPECT_EQ(WindowText(edit), "aBb");
}

TEST_F(EditTest, PasteIntoMultiLineTakesLineBreaks)
{
    HWND edit = Child("edit", ES_MULTILINE | ES_UPPERCASE | WS_TABSTOP, -1, nullptr, 10, -1, 200, 80);
    SetFocus(edit);
    // Mixes both kinds of break: CR LF must count as one, and the lone LF must come back as CR LF.
    // The arrow is dropped without taking the break after it.
    QApplication::clipboard()->setText(QString::fromUtf8("one\r\ntwo→\nthree"));
    QTest::keyClick(WidgetFromHwnd(edit), Qt::Key_V, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(WindowText(edit), "ONE\r\nTWO\r\nTHREE");
}

}  // namespace

TEST_F(EditTest, TypingKeepsTheBreaksOfTheOtherLinesAndEnterIsCrLf)
{
    HWND edit = Child("edit", ES_MULTILINE | ES_UPPERCASE | WS_TABSTOP, -1, nullptr, 10, -1, 200, 120);
    // Three different breaks in one text, so that a rewrite of any of them shows.
    SetWindowText(edit, "ONE\nTWO\rTHREE\r\nFOUR");
    auto* w = qobject_cast<QPlainTextEdit*>(WidgetFromHwnd(edit));
    SetFocus(edit);
    // Blocks count from 0, so this is the line TWO.
    QTextCursor cursor(w->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    w->setTextCursor(cursor);
    Type(w, "s");
    Pump();
    EXPECT_EQ(WindowText(edit), "ONE\nTWOS\rTHREE\r\nFOUR");
    QTest::keyClick(w, Qt::Key_Return);
    Type(w, "x");
    QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier);  // no line separator within the line
    Pump();
    // The lone CR that ended TWOS moves with the tail of the split line. After the second Enter it
    // ends the empty line before THREE, and each new break is CR LF.
    EXPECT_EQ(WindowText(edit), "ONE\nTWOS\r\nX\r\n\rTHREE\r\nFOUR");
    // Joining two lines drops the break between them, whatever it was.
    cursor = QTextCursor(w->document()->findBlockByNumber(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    w->setTextCursor(cursor);
    QTest::keyClick(w, Qt::Key_Delete);
    Pump();
    // The LF after ONE is gone, and the joined line keeps the CR LF that ended TWOS.
    EXPECT_EQ(WindowText(edit), "ONETWOS\r\nX\r\n\rTHREE\r\nFOUR");
}

struct LimitCase {
    const char* name;
    DWORD style;
    // In bytes as stored; 0 means that no EM_LIMITTEXT is sent.
    int limit;
    const char* before;  // Windows-1252, set first
    const char* typed;   // UTF-8, typed after it (a "\n" is Enter)
    const char* pasted;  // UTF-8, pasted after that
    const char* expected;
    // One for each refused key or paste, not for each lost character: pasting "łódź" loses two
    // letters and beeps once.
    int beeps;
};

class LimitTest : public EditTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, RefusedInputIsHeardAndWhatFitsIsKept)
{
    const LimitCase& c = GetParam();
    BoxRecorder bell;  // the beeps, and the message boxes that nothing here should raise
    HWND edit = Child("edit", WS_TABSTOP | WS_BORDER | c.style, -1, nullptr, 10, -1, 300, 80);
    if (c.limit) SendMessage(edit, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
    SetWindowText(edit, c.before);
    QWidget* w = WidgetFromHwnd(edit);
    SetFocus(edit);
    // Typing has to continue after the preset text, so the cursor goes to the end in either kind
    // of edit.
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->end(false);
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) text->moveCursor(QTextCursor::End);
    for (QChar ch : QString::fromUtf8(c.typed)) {
        // Enter goes as a real key press, since it is the control that turns it into a break.
        if (ch == u'\n')
            QTest::keyClick(w, Qt::Key_Return);
        else
            Type(w, QString(ch));
    }
    Pump();
    // An empty string skips the paste altogether, so it cannot add a beep.
    if (*c.pasted) {
        QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
        Pump();
    }
    EXPECT_EQ(WindowText(edit), c.expected);
    EXPECT_EQ(bell.beeps, c.beeps);
    EXPECT_EQ(bell.texts(), "");
}

// Breaks count at their stored length. "a\nb" is 3 bytes, so with a limit of 4 the c fits and the
// d does not. Enter adds 2: after "abcd" it needs a limit of 6 and is refused whole at 5. The last
// paste fills 7 exactly, as "aB" is 2, CR LF makes 4, C 5 and CR LF 7, which leaves no room for
// the d.
INSTANTIATE_TEST_SUITE_P(
    Edit, LimitTest,
    testing::Values(LimitCase{"noFormIsRefused", ES_LEFT, 0, "", "", "łódź",
                              "\xF3"
                              "d",
                              1},
                    LimitCase{"noFormTypedIsRefused", ES_MULTILINE | ES_UPPERCASE, 0, "", "łó", "", "\xD3",
                              1},
                    LimitCase{"titleTypedToTheLimit", ES_LEFT, 5, "abc", "def", "", "abcde", 1},
                    LimitCase{"titlePasteKeepsWhatFits", ES_LEFT, 5, "ab", "", "cdefg", "abcde", 1},
                    LimitCase{"titleFitsExactly", ES_LEFT, 5, "ab", "", "cde", "abcde", 0},
                    LimitCase{"quoteCountsBreaksAsStored", ES_MULTILINE, 4, "a\nb", "cd", "", "a\nbc", 1},
                    LimitCase{"quoteEnterNeedsTwoBytes", ES_MULTILINE, 5, "abcd", "\n", "", "abcd", 1},
                    LimitCase{"quoteEnterFits", ES_MULTILINE, 6, "abcd", "\n", "", "abcd\r\n", 0},
                    LimitCase{"quotePasteKeepsWhatFits", ES_MULTILINE | ES_UPPERCASE, 7, "a", "", "b\nc\nd",
                              "aB\r\nC\r\n", 1}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The limit binds what the user enters, not the program: 17 characters stay in spite of a limit of
// 3.
TEST_F(EditTest, SetTextIsNotCutByTheLimit)
{
    HWND edit = Child("edit", ES_MULTILINE);
    SendMessage(edit, EM_LIMITTEXT, 3, 0);
    SetWindowText(edit, "longer than three");
    EXPECT_EQ(WindowText(edit), "longer than three");
}
