// Files dropped on a window: a filter on the window's widget turns a drop of
// local files into WM_DROPFILES with a handle to their paths.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

class DropTarget : public QObject {
public:
    DropTarget(QObject* parent, HWND hwnd) : QObject(parent), hwnd_(hwnd) { setObjectName(kName); }
    static constexpr char kName[] = "brindlox-drop-target";

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDropEvent*>(event);
            if (LocalPaths(e->mimeData()).empty()) return false;
            e->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            std::vector<std::string> paths = LocalPaths(e->mimeData());
            if (paths.empty()) return false;
            e->acceptProposedAction();
            HDROP h = 1;
            while (Drops().count(h)) ++h;
            Drops()[h] = std::move(paths);
            EventScope scope;
            // The window owns the handle now; one it never finishes goes with the next drop.
            SendMessage(hwnd_, WM_DROPFILES, h, 0);
            return true;
        }
        default: return false;
        }
    }

private:
    HWND hwnd_;
};

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL fAccept)
{
    QWidget* widget = WidgetFromHwnd(hwnd);
    if (!widget) return;
    QObject* existing =
        widget->findChild<QObject*>(QLatin1String(DropTarget::kName), Qt::FindDirectChildrenOnly);
    if (fAccept && !existing) widget->installEventFilter(new DropTarget(widget, hwnd));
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
