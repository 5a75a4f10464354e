// The application queue (posted messages, sized by SetMessageQueue; input in a
// queue of its own, as on the platform) and the routing of keys into it.
#include "platform/desktop/queue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "platform/desktop/windowtable.h"

namespace {

constexpr size_t kInputLimit = 120;
constexpr size_t kPendingKeyLimit = 256;

struct Entry {
    MSG msg;
    bool posted;
};

struct PendingKey {
    QPointer<QWidget> target;
    std::unique_ptr<QKeyEvent> event;
};

struct QueueState {
    std::deque<Entry> queue;
    size_t capacity = 8;
    size_t postedCount = 0;
    size_t inputCount = 0;
    bool quitPending = false;
    int quitCode = 0;
    std::map<LPARAM, PendingKey> pendingKeys;
    LPARAM nextKeyToken = 1;
    bool deliveringKey = false;
    // True while a GetMessage waits for the toolkit's input, with the handler
    // depth it waits at: a focus change there is the user's, not the program's.
    bool waiting = false;
    int waitDepth = 0;
};

QueueState& State()
{
    static QueueState state;
    return state;
}

DWORD MessageTime()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return static_cast<DWORD>(clock.elapsed());
}

WPARAM VirtualKey(const QKeyEvent* e)
{
    const int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WPARAM>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<WPARAM>('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Tab:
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
    case Qt::Key_F1: return VK_F1;
    default: return 0;
    }
}

class KeyRouter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        QueueState& s = State();
        if (s.deliveringKey || !watched->isWidgetType()) return false;
        const HWND hwnd = OwningHwnd(static_cast<QWidget*>(watched));
        if (!hwnd) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        while (s.nextKeyToken == 0 || s.pendingKeys.count(s.nextKeyToken)) ++s.nextKeyToken;
        const LPARAM token = s.nextKeyToken++;
        const UINT message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
        if (Enqueue(hwnd, message, VirtualKey(key), token, false)) {
            if (s.pendingKeys.size() >= kPendingKeyLimit) s.pendingKeys.erase(s.pendingKeys.begin());
            s.pendingKeys[token] = {static_cast<QWidget*>(watched),
                                    std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent*>(key->clone()))};
        }
        return true;  // a full input queue loses the key, as on the platform
    }
};

// Keys read ahead were aimed at the control that had the focus when they were
// read.  Where the program then moves the focus (Tab, SetFocus), those still
// waiting follow it, as keys taken from the queue go to the focus of the moment;
// where the user moves it (a click), they stay with the control typed into.
void FollowFocus(QWidget* old, QWidget* now)
{
    QueueState& s = State();
    if (!old || !now || (s.waiting && Windows().eventDepth <= s.waitDepth)) return;
    const HWND to = OwningHwnd(now);
    if (!to) return;
    for (Entry& e : s.queue) {
        if (e.posted || (e.msg.message != WM_KEYDOWN && e.msg.message != WM_KEYUP)) continue;
        auto it = s.pendingKeys.find(e.msg.lParam);
        if (it == s.pendingKeys.end() || it->second.target != old) continue;
        it->second.target = now;
        e.msg.hwnd = to;
    }
}

// The application-wide filter that turns key presses into messages.
void InstallKeyRouter()
{
    static KeyRouter* router = nullptr;
    if (router || !qApp) return;
    router = new KeyRouter;
    router->setParent(qApp);
    qApp->installEventFilter(router);
    QObject::connect(qApp, &QApplication::focusChanged, router, &FollowFocus);
}

}  // namespace

bool Enqueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool posted, bool always)
{
    QueueState& s = State();
    if (!always && (posted ? s.postedCount >= s.capacity : s.inputCount >= kInputLimit)) return false;
    MSG msg{hwnd, message, wParam, lParam, MessageTime(), {0, 0}};
    s.queue.push_back({msg, posted});
    ++(posted ? s.postedCount : s.inputCount);
    return true;
}

void WakeMessageLoop(HWND hwnd) { Enqueue(hwnd, WM_NULL, 0, 0, false); }

const QKeyEvent* PendingKeyEvent(LPARAM token)
{
    const auto& keys = State().pendingKeys;
    auto it = keys.find(token);
    return it == keys.end() ? nullptr : it->second.event.get();
}

void DeliverKey(LPARAM token)
{
    QueueState& s = State();
    auto it = s.pendingKeys.find(token);
    if (it == s.pendingKeys.end()) return;
    PendingKey key = std::move(it->second);
    s.pendingKeys.erase(it);
    if (!key.target) return;
    EventScope scope;
    const bool was = s.deliveringKey;
    s.deliveringKey = true;
    QCoreApplication::sendEvent(key.target, key.event.get());
    s.deliveringKey = was;
}

void DropPendingKey(LPARAM token) { State().pendingKeys.erase(token); }

bool OnLoopThread() { return !qApp || QThread::currentThread() == qApp->thread(); }

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (OnLoopThread()) return Enqueue(hwnd, message, wParam, lParam, true) ? TRUE : FALSE;
    // The queue is the loop thread's alone; Qt's own queue of qApp carries the
    // message there, in the order this thread posted.
    QMetaObject::invokeMethod(
        qApp, [=] { Enqueue(hwnd, message, wParam, lParam, true); }, Qt::QueuedConnection);
    return TRUE;
}

void PostQuitMessage(int nExitCode)
{
    // A flag rather than an entry: a full queue cannot lose it, and it comes after
    // everything already queued.
    State().quitPending = true;
    State().quitCode = nExitCode;
}

BOOL SetMessageQueue(int cMsg)
{
    if (cMsg < 1 || cMsg > 120) return FALSE;
    QueueState& s = State();
    // A new queue: posted messages waiting in the old one are gone.
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [](const Entry& e) { return e.posted; }),
                  s.queue.end());
    s.postedCount = 0;
    s.capacity = static_cast<size_t>(cMsg);
    return TRUE;
}

BOOL GetMessage(MSG* lpMsg, HWND, UINT, UINT)
{
    // Keys become messages from the first loop on: only a loop takes them out.
    InstallKeyRouter();
    QueueState& s = State();
    // Windows destroyed from inside a handler of theirs are deleted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (;;) {
        if (!s.queue.empty()) {
            const Entry e = s.queue.front();
            s.queue.pop_front();
            --(e.posted ? s.postedCount : s.inputCount);
            if (lpMsg) *lpMsg = e.msg;
            return e.msg.message == WM_QUIT ? FALSE : TRUE;
        }
        if (s.quitPending) {
            s.quitPending = false;
            if (lpMsg) *lpMsg = MSG{0, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, MessageTime(), {0, 0}};
            return FALSE;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool wasWaiting = s.waiting;
        const int wasDepth = s.waitDepth;
        s.waiting = true;
        s.waitDepth = Windows().eventDepth;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        s.waiting = wasWaiting;
        s.waitDepth = wasDepth;
    }
}

BOOL TranslateMessage(const MSG* lpMsg)
{
    return lpMsg && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_KEYUP) ? TRUE : FALSE;
}

LONG DispatchMessage(const MSG* lpMsg)
{
    if (!lpMsg) return 0;
    const LONG result = SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    if (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_KEYUP) DropPendingKey(lpMsg->lParam);
    return result;
}
