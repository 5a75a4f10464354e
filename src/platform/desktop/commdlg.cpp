// The Open and Save As dialogs on QFileDialog: Qt's own dialog, or the desktop's
// where the platform theme offers one.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include "platform/commdlg.h"
#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"

namespace {

// Names match in any case on the platform; the desktop's dialogs match globs case
// by case, so each letter becomes a set of both cases.  A set already written in
// the pattern is kept as it stands.
QString AnyCaseGlob(const QString& pattern)
{
    QString glob;
    bool inSet = false;
    for (const QChar c : pattern) {
        if (inSet) {
            glob += c;
            inSet = c != u']';
        } else if (c == u'[') {
            glob += c;
            inSet = true;
        } else if (c.toLower() != c.toUpper()) {
            glob += u'[';
            glob += c.toLower();
            glob += c.toUpper();
            glob += u']';
        } else {
            glob += c;
        }
    }
    return glob;
}

// "description\0pattern;pattern\0...\0" as Qt's name filters, "description(globs)".
// The dialogs show a filter's text before its last parenthesised group, where Qt
// reads the patterns: with HideNameFilterDetails that is the description exactly
// as given, in Qt's own dialog and in the portal's (GTK's cuts it at its first
// "(").  No space before the group, or the portal's text would end in one.
QStringList NameFilters(LPCSTR pairs, QStringList& descriptions)
{
    QStringList filters;
    if (!pairs) return filters;
    while (*pairs) {
        const char* description = pairs;
        const char* patterns = description + std::strlen(description) + 1;
        pairs = patterns + std::strlen(patterns) + 1;
        QStringList globs;
        for (const QString& p : DecodeCp1252(patterns).split(u';', Qt::SkipEmptyParts)) {
            const QString trimmed = p.trimmed();
            if (!trimmed.isEmpty()) globs += AnyCaseGlob(trimmed);
        }
        descriptions += DecodeCp1252(description);
        filters += descriptions.last() + u'(' + globs.join(u' ') + u')';
    }
    return filters;
}

// Which filter the user left chosen.  The desktop's dialogs name it by the filter
// given, Qt's own (up to 6.4) by the text it shows.
qsizetype SelectedFilter(const QStringList& filters, const QStringList& descriptions, const QString& selected)
{
    qsizetype i = filters.indexOf(selected);
    if (i < 0) i = descriptions.indexOf(selected);
    return std::max<qsizetype>(0, i);
}

struct Limits {
    DWORD path;  // bytes for the full path with its zero byte
    DWORD name;  // bytes for the bare name with its zero byte, 0 if not wanted
};

bool Fits(const QString& path, const Limits& limits)
{
    if (QFile::encodeName(path).size() >= static_cast<qsizetype>(limits.path)) return false;
    return limits.name == 0 ||
           QFile::encodeName(QFileInfo(path).fileName()).size() < static_cast<qsizetype>(limits.name);
}

void ReportTooLong(QWidget* parent, const QString& title, const QString& path, const Limits& limits)
{
    QMessageBox::warning(parent, title,
                         QStringLiteral("%1\nThis path is too long: at most %2 bytes can be used.")
                             .arg(path)
                             .arg(limits.path - 1));
}

// No Q_OBJECT: Qt shows the desktop's dialog only for a class whose meta-object is
// QFileDialog's own.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* parent, Limits limits) : QFileDialog(parent), limits_(limits) {}

    void accept() override
    {
        // In Qt's own dialog a path that cannot be returned is refused in place, so
        // the user can shorten it; the desktop's dialog has closed by now.
        const bool ownDialog =
            !testAttribute(Qt::WA_DontShowOnScreen) && findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (ownDialog) {
            const QString path = selectedFiles().value(0);
            if (!path.isEmpty() && !QFileInfo(path).isDir() && !Fits(path, limits_)) {
                ReportTooLong(this, windowTitle(), path, limits_);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    Limits limits_;
};

// Qt's own dialog asks for more room than a small screen at a large scale has,
// which would put its buttons and close box off the screen: it gets no more than
// the screen it opens on holds, less the frame the window manager adds (as the
// owner's shows it, a pixel more each side for the rounding at a fractional
// size), and a place on it.  The desktop's dialog sizes and places itself.
void FitScreen(QFileDialog& dialog, const QWidget* owner)
{
    if (!dialog.sizeHint().isValid()) return;  // the desktop's: no widgets of Qt's
    const QWidget* top = owner ? owner->window() : nullptr;
    const QScreen* screen = top ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect screenRect = screen->availableGeometry();
    QMargins frame;
    if (top && top->isVisible()) {
        const QRect outer = top->frameGeometry(), inner = top->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom()) +
                1;
    }
    const QRect room = screenRect.marginsRemoved(frame);
    if (room.isEmpty()) return;
    dialog.setMinimumSize(dialog.minimumSizeHint().boundedTo(room.size()));
    const QSize size = dialog.sizeHint().boundedTo(room.size());
    dialog.resize(size);
    // Centred on the owner, as Qt places it, then kept inside the room.
    QPoint at =
        (top ? top->geometry().center() : screenRect.center()) - QPoint(size.width() / 2, size.height() / 2);
    at.setX(std::clamp(at.x(), room.left(), room.right() + 1 - size.width()));
    at.setY(std::clamp(at.y(), room.top(), room.bottom() + 1 - size.height()));
    dialog.move(at - QPoint(frame.left(), frame.top()));
}

void CopyOut(char* buffer, const QByteArray& bytes)
{
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    buffer[bytes.size()] = '\0';
}

BOOL RunFileDialog(OPENFILENAME* ofn, QFileDialog::AcceptMode mode)
{
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    const Limits limits{ofn->nMaxFile, ofn->lpstrFileTitle ? ofn->nMaxFileTitle : 0};
    if (ofn->lpstrFileTitle && limits.name == 0) return FALSE;

    QStringList descriptions;
    const QStringList filters = NameFilters(ofn->lpstrFilter, descriptions);
    qsizetype filterIndex = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= filters.size()
                                ? static_cast<qsizetype>(ofn->nFilterIndex) - 1
                                : 0;
    // No folder given: the current one, which the last file chosen made its own.
    QString folder = ofn->lpstrInitialDir ? QFile::decodeName(ofn->lpstrInitialDir) : QDir::currentPath();
    QString name = QFile::decodeName(
        QByteArray(ofn->lpstrFile, static_cast<qsizetype>(strnlen(ofn->lpstrFile, ofn->nMaxFile))));
    QWidget* owner = WidgetFromHwnd(ofn->hwndOwner);

    for (;;) {
        FileDialog dialog(owner, limits);
        // Said outright: the desktop's dialog gets no default title of Qt's.
        if (ofn->lpstrTitle)
            dialog.setWindowTitle(DecodeCp1252(ofn->lpstrTitle));
        else
            dialog.setWindowTitle(mode == QFileDialog::AcceptOpen ? QFileDialog::tr("Open")
                                                                  : QFileDialog::tr("Save As"));
        dialog.setAcceptMode(mode);
        // A name that does not exist is the caller's to deal with, unless it asks otherwise.
        dialog.setFileMode(mode == QFileDialog::AcceptOpen && (ofn->Flags & OFN_FILEMUSTEXIST)
                               ? QFileDialog::ExistingFile
                               : QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(ofn->Flags & OFN_OVERWRITEPROMPT));
        dialog.setDefaultSuffix(QString());  // a name is used exactly as typed
        // Filters before the name: choosing a filter in a Save dialog rewrites the
        // extension of the name shown.
        if (!filters.isEmpty()) {
            dialog.setOption(QFileDialog::HideNameFilterDetails);
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.at(filterIndex));
        }
        if (!folder.isEmpty()) dialog.setDirectory(folder);
        if (!name.isEmpty()) dialog.selectFile(name);
        FitScreen(dialog, owner);

        if (dialog.exec() != QDialog::Accepted) return FALSE;
        const QString path = dialog.selectedFiles().value(0);
        if (path.isEmpty()) return FALSE;
        if (!filters.isEmpty())
            filterIndex = SelectedFilter(filters, descriptions, dialog.selectedNameFilter());
        if (!Fits(path, limits)) {
            // Only the desktop's dialog gets here: say why, and ask again where the user was.
            ReportTooLong(owner, dialog.windowTitle(), path, limits);
            folder = QFileInfo(path).path();
            name = QFileInfo(path).fileName();
            continue;
        }

        const QByteArray bytes = QFile::encodeName(path);
        const qsizetype offset = bytes.lastIndexOf('/') + 1;
        const qsizetype dot = bytes.lastIndexOf('.');
        CopyOut(ofn->lpstrFile, bytes);
        if (ofn->lpstrFileTitle) CopyOut(ofn->lpstrFileTitle, bytes.mid(offset));
        ofn->nFileOffset = static_cast<WORD>(offset);
        // No extension: the offset of the terminating zero.
        ofn->nFileExtension = static_cast<WORD>(dot > offset ? dot + 1 : bytes.size());
        if (!filters.isEmpty()) ofn->nFilterIndex = static_cast<DWORD>(filterIndex + 1);
        // The chosen file's folder becomes the current one, so the next dialog
        // opens there.  One that is gone leaves the current folder as it was.
        if (!(ofn->Flags & OFN_NOCHANGEDIR) && offset > 0) {
            const QByteArray parent = offset == 1 ? QByteArray("/") : bytes.left(offset - 1);
            [[maybe_unused]] const int changed = chdir(parent.constData());
        }
        return TRUE;
    }
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* lpofn) { return RunFileDialog(lpofn, QFileDialog::AcceptOpen); }

BOOL GetSaveFileName(OPENFILENAME* lpofn) { return RunFileDialog(lpofn, QFileDialog::AcceptSave); }
