// Files dropped on a window: a filter on the application turns a drop of local
// files anywhere in a window that takes them into WM_DROPFILES with a handle to
// their paths.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/queue.h"
#include "platform/desktop/windowtable.h"
#include "platform/shellapi.h"

namespace {

std::map<HDROP, std::vector<std::string>>& Drops()
{
    static std::map<HDROP, std::vector<std::string>> drops;
    return drops;
}

std::vector<std::string> LocalPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) {
            // From the encoded form: a name that is not UTF-8 keeps its bytes.
            const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
            if (!bytes.isEmpty() && !bytes.contains('\0')) paths.push_back(bytes.toStdString());
        }
    return paths;
}

// A child of the widget of a window that takes files, naming that window.
class DropTarget : public QObject {
public:
    DropTarget(QObject* parent, HWND hwnd) : QObject(parent), hwnd(hwnd) { setObjectName(kName); }
    static constexpr char kName[] = "brindlox-drop-target";
    const HWND hwnd;
};

// The window that takes what is dropped on widget: the nearest one, from the
// widget itself up to its top level, that said it takes files.  Controls never
// do, so a file dropped on an edit goes to its window, as it does on the
// platform, rather than being pasted as its URL.
const DropTarget* TargetFor(QObject* watched)
{
    if (!watched->isWidgetType()) return nullptr;
    for (const QWidget* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
        if (const QObject* t =
                w->findChild<QObject*>(QLatin1String(DropTarget::kName), Qt::FindDirectChildrenOnly))
            return static_cast<const DropTarget*>(t);
        if (w->isWindow()) break;
    }
    return nullptr;
}

// Sees every drag before the widget under it does.
class DropRouter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
        const DropTarget* target = TargetFor(watched);
        if (!target) return false;
        auto* e = static_cast<QDropEvent*>(event);
        std::vector<std::string> paths = LocalPaths(e->mimeData());
        if (paths.empty()) return false;  // text dragged between the fields stays the fields'
        e->acceptProposedAction();
        if (type != QEvent::Drop) return true;
        HDROP h = 1;
        while (Drops().count(h)) ++h;
        Drops()[h] = std::move(paths);
        // The window owns the handle now; one it never finishes goes with the next drop.
        // Posted, as on the platform: the drop ends for its source at once, whatever
        // the window then does with it (a box, a dialog of its own).
        Enqueue(target->hwnd, WM_DROPFILES, h, 0, true, true);
        return true;
    }
};

void InstallDropRouter()
{
    static DropRouter* router = nullptr;
    if (router || !qApp) return;
    router = new DropRouter;
    router->setParent(qApp);
    qApp->installEventFilter(router);
}

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL fAccept)
{
    QWidget* widget = WidgetFromHwnd(hwnd);
    if (!widget) return;
    QObject* existing =
        widget->findChild<QObject*>(QLatin1String(DropTarget::kName), Qt::FindDirectChildrenOnly);
    if (fAccept) InstallDropRouter();
    if (fAccept && !existing) new DropTarget(widget, hwnd);
    if (!fAccept && existing) delete existing;
    widget->setAcceptDrops(fAccept != FALSE);
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cb)
{
    const auto it = Drops().find(hDrop);
    if (it == Drops().end()) return 0;
    const std::vector<std::string>& paths = it->second;
    if (iFile == 0xFFFF) return static_cast<UINT>(paths.size());
    if (iFile >= paths.size()) return 0;
    const std::string& path = paths[iFile];
    if (lpszFile && cb > 0) {
        const size_t n = std::min<size_t>(path.size(), cb - 1);
        std::memcpy(lpszFile, path.data(), n);
        lpszFile[n] = '\0';
        return static_cast<UINT>(n);
    }
    return static_cast<UINT>(std::min<size_t>(path.size(), 0xFFFF));
}

void DragFinish(HDROP hDrop) { Drops().erase(hDrop); }
