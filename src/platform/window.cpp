// Windows, controls, window text, the message queue and dialog-style keys on Qt.
//
// Every window is a record in a table indexed by its 16-bit handle.  A top-level
// window is a FrameWidget: the class menu as a QMenuBar on top and a plain client
// widget under it, where child controls sit at their pixel positions.  Key presses
// on our widgets are turned into WM_KEYDOWN/WM_KEYUP messages in the application
// queue; the original QKeyEvent waits in a side table until DispatchMessage hands
// it to the control's class procedure, whose default handling delivers it.
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "qtlayer.h"

namespace {

// Our own non-client metrics: a window's size is its outer size.
constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 4;
constexpr int kBorder = 1;
constexpr int kCaption = 20;
constexpr int kMenuBar = 20;
// Input messages (keys) have a queue of their own, as on the platform.
constexpr size_t kInputLimit = 120;
constexpr size_t kPendingKeyLimit = 256;

enum class Kind { Frame, Button, Static, Edit };

struct ClassInfo {
    std::string name;
    Kind kind;
    WNDPROCFN proc;
    HBRUSH background;
    HICON icon;
    std::string menu;
};

// CreateWindow fills in either parent or owner, not both. A child sits in its parent's list and
// widget; an owned window is a Qt window of its own that is destroyed along with its owner.
struct Window {
    HWND hwnd = 0;
    const ClassInfo* cls = nullptr;
    DWORD style = 0;
    HWND parent = 0;  // for children
    HWND owner = 0;   // for owned top-level windows
    int id = 0;
    QPointer<QWidget> widget;  // the outer widget
    QPointer<QWidget> client;  // where children go (frames only)
    std::vector<HWND> children;  // in creation order
    // Set on entry to DestroyTree, so a WM_DESTROY handler that calls DestroyWindow on the same
    // window gets FALSE instead of starting a second teardown.
    bool destroying = false;
};

// Windows keep plain pointers to their class, so each ClassInfo has its own allocation that stays
// put when the vector grows.
std::vector<std::unique_ptr<ClassInfo>> classes;
std::map<HWND, std::unique_ptr<Window>> windows;
// A frame has two entries, its outer widget and its client, both giving the same handle; a control
// has one.
QHash<const QWidget*, HWND> hwndOfWidget;
HWND nextHandle = 1;
int eventDepth = 0;  // > 0 while a Qt event handler of ours runs

// While a Qt handler of ours runs, a widget must not be deleted under it.
struct EventScope {
    EventScope() { ++eventDepth; }
    ~EventScope() { --eventDepth; }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
};

// The pointer holds until the window is destroyed, which a class procedure may do during
// SendMessage. Code that sends a message has to look the handle up again before it uses the
// record.
Window* Find(HWND hwnd)
{
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

// Ignores case. The lengths are compared first because strncasecmp stops after a.size()
// characters, and "edit" would otherwise match "editor".
bool SameName(const std::string& a, const char* b)
{
    return b && a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

const ClassInfo* FindClass(const char* name)
{
    for (const auto& c : classes)
        if (SameName(c->name, name)) return c.get();
    return nullptr;
}

// ---------------------------------------------------------------- 32-bit tokens for pointers

std::map<LPARAM, void*> pointerTokens;
LPARAM nextPointerToken = 1;

// Stands for a pointer in an LPARAM while one SendMessage runs. The receiver turns the value back
// with PointerFromLParam; once the sender's scope ends, the value yields null, so a handler must
// not keep it.
class PointerToken {
public:
    explicit PointerToken(void* p)
    {
        while (nextPointerToken == 0 || pointerTokens.count(nextPointerToken)) ++nextPointerToken;
        token_ = nextPointerToken++;
        pointerTokens[token_] = p;
    }
    ~PointerToken() { pointerTokens.erase(token_); }
    PointerToken(const PointerToken&) = delete;
    PointerToken& operator=(const PointerToken&) = delete;
    LPARAM value() const { return token_; }

private:
    LPARAM token_;
};

// ---------------------------------------------------------------- the queue

struct Entry {
    MSG msg;
    bool posted;
};

std::deque<Entry> queue;
size_t queueCapacity = 8;
size_t postedCount = 0;
size_t inputCount = 0;
bool quitPending = false;
int quitCode = 0;

DWORD MessageTime()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return static_cast<DWORD>(clock.elapsed());
}

bool Enqueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool posted)
{
    // Each kind has its own limit, so a burst of key presses cannot use up the room for posted
    // messages, nor the other way round. When full, the new entry is refused and the queued ones
    // stay.
    if (posted ? postedCount >= queueCapacity : inputCount >= kInputLimit) return false;
    MSG msg{hwnd, message, wParam, lParam, MessageTime(), {0, 0}};
    queue.push_back({msg, posted});
    ++(posted ? postedCount : inputCount);
    return true;
}

// ---------------------------------------------------------------- keys

struct PendingKey {
    QPointer<QWidget> target;
    std::unique_ptr<QKeyEvent> event;
};

// Keyed by the token that travels in the message's lParam. An entry leaves when its key is
// delivered, consumed by IsDialogMessage, dispatched, or pushed out by the size limit.
std::map<LPARAM, PendingKey> pendingKeys;
LPARAM nextKeyToken = 1;
bool deliveringKey = false;

// Keys not listed give 0 but are still queued: the widget later receives the original event, so a
// comma reaches an edit without having a virtual key.
WPARAM VirtualKey(const QKeyEvent* e)
{
    const int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WPARAM>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<WPARAM>('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab. Both become VK_TAB, and IsDialogMessage gets the
    // direction from the stored event.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
    }
}

// Lends the stored event without removing it. The pointer is good only until the entry is erased,
// so read it before dispatching the message.
const QKeyEvent* PendingKeyEvent(LPARAM token)
{
    auto it = pendingKeys.find(token);
    return it == pendingKeys.end() ? nullptr : it->second.event.get();
}

void DeliverKey(LPARAM token)
{
    auto it = pendingKeys.find(token);
    if (it == pendingKeys.end()) return;
    // The entry leaves the table before the event is sent, because the widget's handler can run
    // program code that changes the table. It also means a key is delivered at most once.
    PendingKey key = std::move(it->second);
    pendingKeys.erase(it);
    if (!key.target) return;
    EventScope scope;
    // Saved and restored, so that a delivery nested in another one does not turn routing back on
    // for the outer one.
    const bool was = deliveringKey;
    deliveringKey = true;
    QCoreApplication::sendEvent(key.target, key.event.get());
    deliveringKey = was;
}

// The window a widget belongs to: itself or its nearest ancestor with a handle,
// within one top-level window.  Menu bars handle their own keys.
HWND OwningHwnd(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QMenuBar*>(p)) return 0;
        auto it = hwndOfWidget.constFind(p);
        if (it != hwndOfWidget.constEnd()) return it.value();
        // A popup such as an edit's context menu has no handle and stops the walk here, before it
        // reaches the edit, so its keys stay with Qt.
        if (p->isWindow()) return 0;
    }
    return 0;
}

class KeyRouter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        // Key events that DeliverKey sends pass through, also when Qt offers an ignored one to the
        // parent widgets; otherwise they would be queued again without end. Events for objects
        // that are not widgets, such as a QWindow, pass too.
        if (deliveringKey || !watched->isWidgetType()) return false;
        const HWND hwnd = OwningHwnd(static_cast<QWidget*>(watched));
        if (!hwnd) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        while (nextKeyToken == 0 || pendingKeys.count(nextKeyToken)) ++nextKeyToken;
        const LPARAM token = nextKeyToken++;
        const UINT message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
        // The event is stored only once its message is queued, so a refused key leaves nothing in
        // the table. It is cloned because the original belongs to Qt and does not outlive this
        // delivery.
        if (Enqueue(hwnd, message, VirtualKey(key), token, false)) {
            // Makes room by dropping the lowest token, the oldest until the counter wraps. If its
            // message is still waiting, DeliverKey will find no event and do nothing.
            if (pendingKeys.size() >= kPendingKeyLimit) pendingKeys.erase(pendingKeys.begin());
            pendingKeys[token] = {static_cast<QWidget*>(watched),
                                  std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent*>(key->clone()))};
        }
        return true;  // a full input queue loses the key, as on the platform
    }
};

// ---------------------------------------------------------------- widgets

class FrameWidget : public QWidget {
public:
    FrameWidget(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {}
    HWND hwnd = 0;
    QMenuBar* menuBar = nullptr;
    int menuHeight = 0;
    QWidget* client = nullptr;

protected:
    // Focus moves only through IsDialogMessage.
    bool focusNextPrevChild(bool) override { return false; }
    void closeEvent(QCloseEvent* e) override
    {
        // Ignoring the event keeps Qt from closing the window itself; the class procedure decides.
        // DefWindowProc destroys it, and the scope makes that a deferred delete because this
        // widget's own handler is still running.
        e->ignore();
        EventScope scope;
        if (hwnd) SendMessage(hwnd, WM_CLOSE, 0, 0);
    }
    // A window of one size cannot be maximized, whatever the window manager offers.
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        const Qt::WindowStates big = Qt::WindowMaximized | Qt::WindowFullScreen;
        // Clearing the state raises another WindowStateChange, which finds neither flag set and so
        // ends there.
        if (e->type() == QEvent::WindowStateChange && minimumSize() == maximumSize() &&
            (windowState() & big))
            setWindowState(windowState() & ~big);
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (menuBar) menuBar->setGeometry(0, 0, width(), menuHeight);
        if (client) client->setGeometry(0, menuHeight, width(), height() - menuHeight);
    }
};

class ClientWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    bool focusNextPrevChild(bool) override { return false; }
};

// Edit behaviour shared by both kinds: typed and committed text is filtered to what
// the code page holds, and capitalised for ES_UPPERCASE.
template <class Base>
class Cp1252Edit : public Base {
public:
    using Base::Base;
    bool uppercase = false;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        const QString text = e->text();
        const QString kept = FilterCp1252(text, uppercase);
        // Keys without text, such as the arrows, leave here. This test has to come before the one
        // for empty filtered text, which would swallow them.
        if (kept == text) {
            Base::keyPressEvent(e);
            return;
        }
        if (kept.isEmpty()) {
            e->accept();  // refused
            return;
        }
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->nativeScanCode(),
                       e->nativeVirtualKey(), e->nativeModifiers(), kept, e->isAutoRepeat(),
                       static_cast<quint16>(e->count()));
        Base::keyPressEvent(&copy);
        // Qt offers an ignored key to the parent widget, judging by the original event, so the
        // copy's answer is carried back.
        e->setAccepted(copy.isAccepted());
    }
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        const QString kept = FilterCp1252(e->commitString(), uppercase);
        if (kept == e->commitString()) {
            Base::inputMethodEvent(e);
            return;
        }
        QInputMethodEvent copy(e->preeditString(), e->attributes());
        copy.setCommitString(kept, e->replacementStart(), e->replacementLength());
        Base::inputMethodEvent(&copy);
    }
};

class LineEdit : public Cp1252Edit<QLineEdit> {
public:
    explicit LineEdit(QWidget* parent) : Cp1252Edit<QLineEdit>(parent)
    {
        // QLineEdit has no single hook for paste, drop and middle-click insertion:
        // every user edit is checked here and what was inserted is filtered.
        QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { edited(t); });
    }
    // setText() does not emit textEdited, so text set by the program is recorded here as the base
    // for the next comparison in edited().
    void setShownText(const QString& text)
    {
        last_ = text;
        setText(text);
    }

private:
    // Compares the new text with last_ to find the inserted run, and filters only that. Say "1X"
    // is pasted after the "a" of "ab", and X is a character the filter drops: now is "a1Xb", end
    // is 3, tail 1 and start 1, so the run is "1X", the result "a1b" and the cursor goes to 2.
    void edited(const QString& now)
    {
        if (fixing_) return;
        const QString before = last_;
        // The inserted run ends at the cursor; what follows it is unchanged.
        int end = cursorPosition();
        if (hasSelectedText()) end = std::max(end, selectionEnd());
        // If the text after the cursor does not match the end of the old text, the cursor is no
        // guide to the edit, and the longest common ending of both texts is used instead.
        int tail = static_cast<int>(std::min(now.size() - end, before.size()));
        if (tail < 0 || now.right(tail) != before.right(tail)) {
            tail = 0;
            while (tail < now.size() && tail < before.size() &&
                   now[now.size() - 1 - tail] == before[before.size() - 1 - tail])
                ++tail;
            end = static_cast<int>(now.size()) - tail;
        }
        int start = 0;
        // Keeps the common start from running into the tail. When "aa" becomes "aaa" by typing in
        // front, end is 1 and tail 2, so maxStart is 0 and the run is the first "a".
        const int maxStart = std::min(end, static_cast<int>(before.size()) - tail);
        while (start < maxStart && now[start] == before[start]) ++start;
        const QString inserted = now.mid(start, end - start);
        const QString kept = FilterCp1252(inserted, uppercase);
        if (kept == inserted) {
            last_ = now;
            return;
        }
        const QString fixed = now.left(start) + kept + now.mid(end);
        fixing_ = true;
        setText(fixed);
        // setText() leaves the cursor at the end, so it is put back behind the kept part of the
        // insertion.
        setCursorPosition(start + static_cast<int>(kept.size()));
        fixing_ = false;
        last_ = fixed;
    }

    QString last_;
    bool fixing_ = false;
};

class TextEdit : public Cp1252Edit<QPlainTextEdit> {
public:
    using Cp1252Edit<QPlainTextEdit>::Cp1252Edit;

protected:
    // Paste and drop.
    void insertFromMimeData(const QMimeData* source) override
    {
        if (!source || !source->hasText()) return;
        QString text = source->text();
        // Pairs go first, so that CR LF gives one break and not two.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        textCursor().insertText(FilterCp1252(text, uppercase));
        ensureCursorVisible();
    }
};

// ---------------------------------------------------------------- helpers

int FrameSize(DWORD style)
{
    // The order matters, since WS_CAPTION includes WS_BORDER: a window with a caption and a thick
    // frame gets 4, one with a caption alone gets 1.
    if (style & WS_THICKFRAME) return kThickFrame;
    if (style & DS_MODALFRAME) return kDialogFrame;
    if (style & WS_BORDER) return kBorder;  // part of WS_CAPTION too
    return 0;
}

bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// Client size for an outer size, and back.
QSize ClientSize(DWORD style, bool menu, QSize outer)
{
    int w = 0, h = 0;
    // Adjusting a size of 0 by 0 yields the decorations alone. Thick frame, caption and menu give
    // 8 by 48, so an outer 300 by 200 leaves 292 by 152.
    QtAdjustWindowSize(style, menu, w, h);
    return {std::max(0, outer.width() - w), std::max(0, outer.height() - h)};
}

QString WithoutMnemonics(QString text)
{
    // The step after a removal skips the character that moved into its place, so "A&&B" becomes
    // "A&B" and "&Name" becomes "Name".
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('&')) text.remove(i, 1);  // "&&" keeps one
    return text;
}

QString TextOf(const Window& w)
{
    QWidget* widget = w.widget;
    if (!widget) return QString();
    switch (w.cls->kind) {
    case Kind::Button: return static_cast<QPushButton*>(widget)->text();
    case Kind::Static: return static_cast<QLabel*>(widget)->text();
    case Kind::Edit:
        if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
        else {
            // Raw block texts: toPlainText() would turn a no-break space into a space.
            QString text;
            const QTextDocument* doc = static_cast<QPlainTextEdit*>(widget)->document();
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
                if (b != doc->begin()) text += QLatin1String("\r\n");
                text += b.text();
            }
            return text;
        }
    case Kind::Frame: return widget->windowTitle();
    }
    return QString();
}

// An edit takes as its accessible name the text of the static control whose
// rectangle ends directly above it (within a few pixels) in the same parent,
// whichever was created first: a label over its field.
void NameEditsByLabels(const Window& parent)
{
    constexpr int kGap = 6;
    for (HWND e : parent.children) {
        const Window* edit = Find(e);
        if (!edit || edit->cls->kind != Kind::Edit || !edit->widget) continue;
        const QRect er = edit->widget->geometry();
        const Window* best = nullptr;
        // One more than the allowed gap, so a gap of 6 still counts. Later labels must be strictly
        // nearer, so the first created wins a tie.
        int bestGap = kGap + 1;
        for (HWND s : parent.children) {
            const Window* label = Find(s);
            if (!label || label->cls->kind != Kind::Static || !label->widget) continue;
            const QRect sr = label->widget->geometry();
            // QRect::bottom() is the last row inside, hence the 1. A label at top 10 with height
            // 15 has bottom 24, so an edit at top 28 gives 28 - 25 = 3.
            const int gap = er.top() - (sr.bottom() + 1);
            if (gap < 0 || gap >= bestGap) continue;
            if (sr.right() < er.left() || sr.left() > er.right()) continue;
            best = label;
            bestGap = gap;
        }
        if (best) edit->widget->setAccessibleName(WithoutMnemonics(TextOf(*best)));
    }
}

void KeyRouterInstall()
{
    static KeyRouter* router = nullptr;
    if (router || !qApp) return;
    router = new KeyRouter;
    router->setParent(qApp);
    qApp->installEventFilter(router);
}

void EnsureInit()
{
    // Tried on each call, because it does nothing as long as there is no application object.
    KeyRouterInstall();
    // The built-in classes go in first and are not removed, so a non-empty list means this was
    // done. It is also why RegisterClass refuses their names.
    if (!classes.empty()) return;
    for (auto [name, kind] : {std::pair{"button", Kind::Button}, std::pair{"static", Kind::Static},
                              std::pair{"edit", Kind::Edit}})
        classes.push_back(std::make_unique<ClassInfo>(
            ClassInfo{name, kind, DefWindowProc, 0, 0, std::string()}));
}

// Searches the 16-bit range once, from where the last search ended, skipping 0, which means no
// window. After 0xFFFF it goes on at 1. Going round delays the reuse of a freed handle, so a
// message still queued for a destroyed window is less likely to reach a new one. Returns 0 when
// all are taken.
HWND AllocateHandle()
{
    for (int tries = 0; tries < 0xFFFF; ++tries) {
        const HWND h = nextHandle;
        nextHandle = static_cast<HWND>(nextHandle == 0xFFFF ? 1 : nextHandle + 1);
        if (!windows.count(h)) return h;
    }
    return 0;
}

constexpr HBRUSH kWhiteBrush = 1;
constexpr HICON kApplicationIcon = 1;

void PaintBackground(QWidget* w, HBRUSH brush)
{
    if (brush != kWhiteBrush) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Runs inside the button's own click handling. The scope matters because the parent's WM_COMMAND
// handler may destroy the window that holds this button while Qt is still in it.
void OnClicked(HWND button)
{
    EventScope scope;
    const Window* w = Find(button);
    if (!w || !w->parent) return;
    SendMessage(w->parent, WM_COMMAND, static_cast<WPARAM>(w->id), MAKELPARAM(button, BN_CLICKED));
}

// Only makes the widget; the caller records it and maps it to the handle. An edit's text is left
// to SetText, which converts line breaks or records the text for later comparison.
QWidget* MakeControl(const Window& w, const QString& text, QWidget* host)
{
    const HWND hwnd = w.hwnd;
    switch (w.cls->kind) {
    case Kind::Button: {
        auto* b = new QPushButton(text, host);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, b, [hwnd] { OnClicked(hwnd); });
        return b;
    }
    case Kind::Static: {
        auto* l = new QLabel(host);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment(((w.style & 0x3) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        l->setText(text);
        return l;
    }
    case Kind::Edit:
        if (w.style & ES_MULTILINE) {
            auto* e = new TextEdit(host);
            e->uppercase = (w.style & ES_UPPERCASE) != 0;
            e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            e->setWordWrapMode(QTextOption::WordWrap);
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (!(w.style & WS_BORDER)) e->setFrameShape(QFrame::NoFrame);
            return e;
        } else {
            auto* e = new LineEdit(host);
            e->uppercase = (w.style & ES_UPPERCASE) != 0;
            e->setFrame((w.style & WS_BORDER) != 0);
            return e;
        }
    case Kind::Frame: {
        auto* c = new ClientWidget(host);
        PaintBackground(c, w.cls->background);
        return c;
    }
    }
    return nullptr;
}

void SetText(Window& w, const QString& text)
{
    QWidget* widget = w.widget;
    if (!widget) return;
    switch (w.cls->kind) {
    case Kind::Button: static_cast<QPushButton*>(widget)->setText(text); break;
    case Kind::Static:
        static_cast<QLabel*>(widget)->setText(text);
        // A static control may be the label of an edit, so a new text can change an accessible
        // name.
        if (const Window* parent = Find(w.parent)) NameEditsByLabels(*parent);
        break;
    case Kind::Edit:
        // Goes through setShownText so that last_ matches what the field shows; otherwise the next
        // user edit would be compared with old text.
        if (auto* line = dynamic_cast<LineEdit*>(widget)) {
            line->setShownText(text);
        } else {
            // CR LF, or a lone CR or LF, is a line break.
            QString plain = text;
            plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            static_cast<QPlainTextEdit*>(widget)->setPlainText(plain);
        }
        break;
    case Kind::Frame: widget->setWindowTitle(text); break;
    }
}

QWidget* TopWidgetOf(HWND hwnd)
{
    const Window* w = Find(hwnd);
    return w && w->widget ? w->widget->window() : nullptr;
}

QSize ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(800, 600);
}

// Takes down a window with everything it owns or contains; false if it is unknown or already
// going. With root set, its widget is deleted too. Children are passed false, because Qt deletes
// their widgets with the one that holds them.
bool DestroyTree(HWND hwnd, bool root)
{
    Window* w = Find(hwnd);
    if (!w || w->destroying) return false;
    w->destroying = true;

    // Owned windows go first, then the window itself hears WM_DESTROY, then its children.
    std::vector<HWND> owned;
    // Collected first, since destroying a window erases it from the map this loop walks.
    for (const auto& [h, other] : windows)
        if (other->owner == hwnd) owned.push_back(h);
    for (HWND h : owned) DestroyTree(h, true);

    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // The handler may have destroyed other windows, but this record is still there: destroying is
    // set, so a nested call for it returns at the top.
    w = Find(hwnd);
    // A copy, because each child removes itself from its parent's list as it goes.
    const std::vector<HWND> children = w->children;
    for (HWND c : children) DestroyTree(c, false);

    if (Window* parent = Find(w->parent)) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    }
    QPointer<QWidget> widget = w->widget;
    hwndOfWidget.remove(w->widget.data());
    hwndOfWidget.remove(w->client.data());
    windows.erase(hwnd);

    // Hidden at once, so it leaves the screen even if the deletion has to wait. Inside a Qt
    // handler of ours the widget may still be on the call stack, so deleteLater() leaves it to
    // GetMessage.
    if (root && widget) {
        widget->hide();
        if (eventDepth > 0)
            widget->deleteLater();
        else
            delete widget.data();
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- layer internals

QWidget* WidgetFromHwnd(HWND hwnd)
{
    const Window* w = Find(hwnd);
    return w ? w->widget.data() : nullptr;
}

HWND HwndFromWidget(const QWidget* widget)
{
    return widget ? hwndOfWidget.value(widget, 0) : 0;
}

void QtAdjustWindowSize(DWORD style, bool hasMenu, int& width, int& height)
{
    const int frame = FrameSize(style);
    width += 2 * frame;
    height += 2 * frame + (HasCaption(style) ? kCaption : 0) + (hasMenu ? kMenuBar : 0);
}

// Queued as input and not as posted, so it takes none of the program's message slots and survives
// SetMessageQueue. Its purpose is to make GetMessage return; DefWindowProc does nothing with it.
void QtWakeMessageLoop(HWND hwnd) { Enqueue(hwnd, WM_NULL, 0, 0, false); }

// Returns the number of bytes copied without the terminator, and stops at a zero byte in the text.
// With a size of 4, "Hello" gives "Hel" and 3. A usable buffer ends in a zero even for an unknown
// window.
int QtGetWindowText(HWND hwnd, LPSTR buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    const Window* w = Find(hwnd);
    if (!w) return 0;
    QByteArray bytes;
    EncodeCp1252(TextOf(*w), bytes);
    const int n = std::min(static_cast<int>(qstrnlen(bytes.constData(), bytes.size())), size - 1);
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

void QtSetWindowText(HWND hwnd, LPCSTR text)
{
    if (Window* w = Find(hwnd)) SetText(*w, DecodeCp1252(text ? text : ""));
}

LPVOID PointerFromLParam(LPARAM lParam)
{
    auto it = pointerTokens.find(lParam);
    return it == pointerTokens.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- USER

BOOL RegisterClass(const WNDCLASS* wc)
{
    EnsureInit();
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return FALSE;
    if (FindClass(wc->lpszClassName)) return FALSE;
    classes.push_back(std::make_unique<ClassInfo>(
        ClassInfo{wc->lpszClassName, Kind::Frame, wc->lpfnWndProc, wc->hbrBackground, wc->hIcon,
                  wc->lpszMenuName ? wc->lpszMenuName : ""}));
    return TRUE;
}

HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                  LPVOID lpParam)
{
    EnsureInit();
    const ClassInfo* cls = FindClass(lpClassName);
    if (!cls) return 0;
    const bool child = (dwStyle & WS_CHILD) != 0;
    Window* parent = Find(hWndParent);
    if (child && !parent) return 0;
    const HWND hwnd = AllocateHandle();
    if (!hwnd) return 0;

    auto record = std::make_unique<Window>();
    Window& w = *record;
    w.hwnd = hwnd;
    w.cls = cls;
    w.style = dwStyle;
    const QString text = DecodeCp1252(lpWindowName ? lpWindowName : "");

    if (child) {
        w.parent = hWndParent;
        // For a child the menu argument carries the control's number, which OnClicked sends back
        // in WM_COMMAND.
        w.id = hMenu;
        QWidget* host = parent->client ? parent->client.data() : parent->widget.data();
        w.widget = MakeControl(w, text, host);
        w.widget->setGeometry(x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y,
                              nWidth == CW_USEDEFAULT ? 0 : nWidth, nHeight == CW_USEDEFAULT ? 0 : nHeight);
        hwndOfWidget.insert(w.widget, hwnd);
        // Moves only the owning pointer; the record stays where it is, so w remains valid below.
        windows[hwnd] = std::move(record);
        parent->children.push_back(hwnd);
        if (cls->kind == Kind::Static || cls->kind == Kind::Edit) NameEditsByLabels(*parent);
        if (cls->kind == Kind::Edit) SetText(w, text);
    } else {
        w.owner = parent ? hWndParent : 0;
        Qt::WindowFlags flags = (dwStyle & WS_POPUP) ? Qt::Dialog : Qt::Window;
        flags |= Qt::CustomizeWindowHint;
        flags |= HasCaption(dwStyle) ? Qt::WindowTitleHint : Qt::FramelessWindowHint;
        if (dwStyle & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (dwStyle & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        // The owner's top widget becomes the Qt parent, which keeps this window above it and ties
        // its widget's life to the owner's.
        auto* frame = new FrameWidget(TopWidgetOf(w.owner), flags);
        frame->hwnd = hwnd;
        frame->setWindowTitle(text);
        frame->client = new ClientWidget(frame);
        PaintBackground(frame->client, cls->background);
        std::vector<MenuItemResource> items;
        if (!cls->menu.empty() && FindMenuResource(cls->menu.c_str(), items)) {
            // The menu bar is always the window's own, since the window's size counts
            // on it.  Said before one is made, Qt does not ask the desktop over the
            // session bus whether it offers a global one, a wait before the window shows.
            QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
            frame->menuBar = new QMenuBar(frame);
            frame->menuBar->setNativeMenuBar(false);
            for (const MenuItemResource& item : items) {
                QAction* action = frame->menuBar->addAction(DecodeCp1252(item.text.c_str()));
                const WPARAM id = static_cast<WPARAM>(item.id);
                QObject::connect(action, &QAction::triggered, frame, [hwnd, id] {
                    EventScope scope;
                    SendMessage(hwnd, WM_COMMAND, id, 0);
                });
            }
            frame->menuHeight = frame->menuBar->sizeHint().height();
        }
        w.widget = frame;
        w.client = frame->client;
        hwndOfWidget.insert(frame, hwnd);
        hwndOfWidget.insert(frame->client, hwnd);
        // Has to be in the table before WM_GETMINMAXINFO goes out, since SendMessage drops
        // messages for handles it cannot find.
        windows[hwnd] = std::move(record);

        const QSize screen = ScreenSize();
        const int f = FrameSize(dwStyle);
        // Defaults that the class procedure may change through the token. The largest size is the
        // screen plus the frame on each side: 800 by 600 with a frame of 4 gives 808 by 608,
        // placed at -4, -4.
        MINMAXINFO mmi{};
        mmi.ptMaxSize = {screen.width() + 2 * f, screen.height() + 2 * f};
        mmi.ptMaxPosition = {-f, -f};
        mmi.ptMinTrackSize = {100, 2 * f + (HasCaption(dwStyle) ? kCaption : 0) + 6};
        mmi.ptMaxTrackSize = mmi.ptMaxSize;
        {
            PointerToken token(&mmi);
            SendMessage(hwnd, WM_GETMINMAXINFO, 0, token.value());
        }
        // The handler may have destroyed the window, and frame could then point to a deleted
        // widget.
        if (!Find(hwnd)) return 0;
        // The width decides for both: if it is CW_USEDEFAULT, the height argument is ignored. A
        // screen of 800 by 600 then gives 600 by 450.
        QSize outer(nWidth == CW_USEDEFAULT ? screen.width() * 3 / 4 : nWidth,
                    nWidth == CW_USEDEFAULT ? screen.height() * 3 / 4 : nHeight);
        outer = outer.expandedTo({mmi.ptMinTrackSize.x, mmi.ptMinTrackSize.y})
                    .boundedTo({mmi.ptMaxTrackSize.x, mmi.ptMaxTrackSize.y});
        const bool menu = frame->menuBar != nullptr;
        // The size calculation takes off a nominal menu height of 20, and the real bar's height is
        // added back. An outer height of 300 with thick frame, caption and menu leaves 252; with a
        // bar of 24 the frame widget gets 276, and resizeEvent gives the client its 252 again.
        const QSize extra(0, frame->menuHeight);
        const QSize minimum = ClientSize(dwStyle, menu, {mmi.ptMinTrackSize.x, mmi.ptMinTrackSize.y}) + extra;
        const QSize maximum = ClientSize(dwStyle, menu, {mmi.ptMaxTrackSize.x, mmi.ptMaxTrackSize.y}) + extra;
        const bool fixed = minimum == maximum;
        if ((dwStyle & WS_MAXIMIZEBOX) && !fixed) frame->setWindowFlag(Qt::WindowMaximizeButtonHint);
        frame->setMinimumSize(minimum);
        frame->setMaximumSize(maximum);
        frame->resize(ClientSize(dwStyle, menu, outer) + extra);
        if (x != CW_USEDEFAULT) frame->move(x, y);
    }

    // The fields run height before width and y before x. All four values are int, so the compiler
    // would not notice a swap.
    CREATESTRUCT cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, y, x,
                    static_cast<LONG>(dwStyle), lpWindowName, lpClassName, 0};
    LRESULT created;
    {
        PointerToken token(&cs);
        created = SendMessage(hwnd, WM_CREATE, 0, token.value());
    }
    // WM_CREATE may have destroyed the window, so w must not be used from here on, and the widget
    // is looked up again.
    if (!Find(hwnd)) return 0;
    if (created == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (QWidget* widget = WidgetFromHwnd(hwnd)) {
        // A child is hidden explicitly, since Qt would otherwise show it along with its parent. A
        // top-level window without WS_VISIBLE stays hidden until ShowWindow.
        if (child)
            widget->setVisible((dwStyle & WS_VISIBLE) != 0);
        else if (dwStyle & WS_VISIBLE)
            widget->show();
    }
    return hwnd;
}

BOOL ShowWindow(HWND hwnd, int nCmdShow)
{
    QWidget* widget = WidgetFromHwnd(hwnd);
    if (!widget) return FALSE;
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE)
        widget->hide();
    else if (!widget->isWindow())
        widget->show();
    else if (nCmdShow == SW_SHOWMINIMIZED)
        widget->showMinimized();
    else if (nCmdShow == SW_SHOWNORMAL)
        widget->showNormal();
    else
        widget->show();
    return wasVisible;
}

void UpdateWindow(HWND hwnd)
{
    QWidget* widget = WidgetFromHwnd(hwnd);
    if (widget && widget->isVisible()) widget->repaint();
}

BOOL DestroyWindow(HWND hwnd) { return DestroyTree(hwnd, true) ? TRUE : FALSE; }

BOOL IsWindow(HWND hwnd) { return Find(hwnd) ? TRUE : FALSE; }

// Also the procedure of the built-in controls. A class procedure that does not pass key messages
// on to it keeps the key from the widget.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_KEYDOWN:
    case WM_KEYUP: DeliverKey(lParam); return 0;
    default: return 0;
    }
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const Window* w = Find(hwnd);
    if (!w) return 0;
    return w->cls->proc(hwnd, message, wParam, lParam);
}

// The window is not checked: if it is gone by the time the message is dispatched, SendMessage
// finds no record and returns 0.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Enqueue(hwnd, message, wParam, lParam, true) ? TRUE : FALSE;
}

void PostQuitMessage(int nExitCode)
{
    // A flag rather than an entry: a full queue cannot lose it, and it comes after
    // everything already queued.
    quitPending = true;
    quitCode = nExitCode;
}

BOOL SetMessageQueue(int cMsg)
{
    if (cMsg < 1 || cMsg > 120) return FALSE;
    // A new queue: posted messages waiting in the old one are gone.
    queue.erase(std::remove_if(queue.begin(), queue.end(), [](const Entry& e) { return e.posted; }),
                queue.end());
    // Waiting key and wake-up entries stay in the queue, so inputCount is left as it is.
    postedCount = 0;
    queueCapacity = static_cast<size_t>(cMsg);
    return TRUE;
}

// The window and range filters are not used by the program: every message is taken.
BOOL GetMessage(MSG* lpMsg, HWND, UINT, UINT)
{
    EnsureInit();
    // Windows destroyed from inside a handler of theirs are deleted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (;;) {
        if (!queue.empty()) {
            const Entry e = queue.front();
            queue.pop_front();
            --(e.posted ? postedCount : inputCount);
            if (lpMsg) *lpMsg = e.msg;
            return e.msg.message == WM_QUIT ? FALSE : TRUE;
        }
        // Reached only with an empty queue, so messages queued after PostQuitMessage are handed
        // out first as well. The flag is cleared, so a further call waits for messages again.
        if (quitPending) {
            quitPending = false;
            if (lpMsg) *lpMsg = MSG{0, WM_QUIT, static_cast<WPARAM>(quitCode), 0, MessageTime(), {0, 0}};
            return FALSE;
        }
        // processEvents() does not carry out deferred deletes when called from a loop like this
        // one, so they are sent before each wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Key presses already carry their text to the control: nothing to translate.
BOOL TranslateMessage(const MSG* lpMsg)
{
    return lpMsg && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_KEYUP) ? TRUE : FALSE;
}

LONG DispatchMessage(const MSG* lpMsg)
{
    if (!lpMsg) return 0;
    const LONG result = SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    // Drops the event of a key that the class procedure did not pass to DefWindowProc. If it was
    // delivered, the entry is gone already.
    if (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_KEYUP) pendingKeys.erase(lpMsg->lParam);
    return result;
}

namespace {

// A window counts as within itself. The walk follows parents and not owners, so an owned dialog is
// not within its owner.
bool IsWithin(HWND hwnd, HWND ancestor)
{
    for (const Window* w = Find(hwnd); w; w = Find(w->parent))
        if (w->hwnd == ancestor) return true;
    return false;
}

// Depth first in creation order, which becomes the Tab order. isVisibleTo() looks only as far up
// as top, so the result does not depend on whether the dialog itself is shown.
void CollectTabStops(const Window& w, const QWidget* top, std::vector<HWND>& out)
{
    for (HWND c : w.children) {
        const Window* child = Find(c);
        if (!child || !child->widget) continue;
        if ((child->style & WS_TABSTOP) && child->widget->isVisibleTo(top) && child->widget->isEnabled())
            out.push_back(c);
        CollectTabStops(*child, top, out);
    }
}

Kind KindOf(HWND hwnd)
{
    const Window* w = Find(hwnd);
    return w ? w->cls->kind : Kind::Frame;
}

bool IsMultiLineEdit(HWND hwnd)
{
    const Window* w = Find(hwnd);
    return w && w->cls->kind == Kind::Edit && (w->style & ES_MULTILINE);
}

// click() emits the same signal as the mouse, so this ends in OnClicked and WM_COMMAND; a disabled
// button does nothing.
void Press(HWND button)
{
    if (auto* b = qobject_cast<QPushButton*>(WidgetFromHwnd(button))) b->click();
}

}  // namespace

// On TRUE the message has been handled or dispatched here, so the caller must dispatch only on
// FALSE. Press and SendMessage can destroy the dialog, so dlg must not be read after them.
BOOL IsDialogMessage(HWND hDlg, MSG* lpMsg)
{
    if (!lpMsg || !hDlg || !IsWithin(lpMsg->hwnd, hDlg)) return FALSE;
    const Window* dlg = Find(hDlg);
    const bool isDialog = dlg && SameName(dlg->cls->name, kDialogClassName);
    const HWND current = lpMsg->hwnd;
    const UINT message = lpMsg->message;
    if (message != WM_KEYDOWN && message != WM_KEYUP) {
        DispatchMessage(lpMsg);
        return TRUE;
    }
    const QKeyEvent* key = PendingKeyEvent(lpMsg->lParam);
    const Qt::KeyboardModifiers mods = key ? key->modifiers() : Qt::NoModifier;
    bool consumed = false;
    switch (lpMsg->wParam) {
    case VK_TAB:
        if (mods & (Qt::ControlModifier | Qt::AltModifier)) break;
        consumed = true;
        if (message == WM_KEYDOWN) {
            std::vector<HWND> stops;
            CollectTabStops(*dlg, dlg->widget, stops);
            if (stops.empty()) break;
            const bool back = (mods & Qt::ShiftModifier) || (key && key->key() == Qt::Key_Backtab);
            const auto at = std::find(stops.begin(), stops.end(), current);
            size_t i;
            // Wraps at both ends: of three stops, Tab on the last gives (2 + 1) % 3 = 0 and
            // Shift+Tab on the first gives (0 + 2) % 3 = 2. From a window that is no stop, it goes
            // to the first or the last.
            if (at == stops.end())
                i = back ? stops.size() - 1 : 0;
            else
                i = (static_cast<size_t>(at - stops.begin()) + (back ? stops.size() - 1 : 1)) % stops.size();
            if (QWidget* target = WidgetFromHwnd(stops[i])) {
                target->window()->activateWindow();
                target->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            }
        }
        break;
    case VK_SPACE:
        if (KindOf(current) != Kind::Button || current == hDlg) break;
        consumed = true;
        // The release is consumed too but does nothing, so one stroke gives one click and the
        // button sees neither half of it.
        if (message == WM_KEYDOWN) Press(current);
        break;
    case VK_RETURN:
        // In a multi-line edit Return goes on to the control, to start a new line.
        if (IsMultiLineEdit(current)) break;
        consumed = true;
        if (message != WM_KEYDOWN) break;
        if (current != hDlg && KindOf(current) == Kind::Button) {
            Press(current);
        } else if (isDialog) {
            // Without a default button Return acts as IDOK. Only direct children are searched, and
            // the last match wins if there are several.
            HWND def = 0;
            for (HWND c : dlg->children)
                if (const Window* w = Find(c); w && w->cls->kind == Kind::Button && (w->style & 0xF) == BS_DEFPUSHBUTTON)
                    def = c;
            if (def)
                Press(def);
            else
                SendMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(IDOK), 0);
        }
        break;
    case VK_ESCAPE:
        consumed = true;
        if (message == WM_KEYDOWN && isDialog) SendMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
        break;
    default: break;
    }
    // A consumed message does not reach DispatchMessage, which would have dropped the stored
    // event, so it is dropped here.
    if (consumed)
        pendingKeys.erase(lpMsg->lParam);
    else
        DispatchMessage(lpMsg);
    return TRUE;
}

HWND GetFocus() { return OwningHwnd(QApplication::focusWidget()); }

HWND SetFocus(HWND hwnd)
{
    const HWND previous = GetFocus();
    if (!hwnd) {
        if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
        return previous;
    }
    QWidget* widget = WidgetFromHwnd(hwnd);
    // An unknown window leaves the focus where it is; the 0 looks the same to the caller as no
    // window having had the focus before.
    if (!widget) return 0;
    widget->window()->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

HICON LoadIcon(HINSTANCE, LPCSTR lpIconName)
{
    return lpIconName == IDI_APPLICATION ? kApplicationIcon : 0;
}

// ---------------------------------------------------------------- GDI

HGDIOBJ GetStockObject(int fnObject) { return fnObject == WHITE_BRUSH ? kWhiteBrush : 0; }
