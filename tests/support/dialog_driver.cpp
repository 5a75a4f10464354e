/*
 * Each queued step has the same two halves: a finder that looks for the active modal dialog of the
 * right kind, records its contents in seen_ and remembers it in target_, and an action that then
 * works on that dialog. The actions reach the child widgets by the object names of Qt's own file
 * dialog and use synthesized clicks and keys, so the dialog's normal signal handling runs. An
 * action that can't go on reports through fail() and returns, which leaves the dialog open.
 */
#include "support/dialog_driver.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

std::string Std(const QString& s) { return s.toStdString(); }

QWidget* ActiveModal()
{
    QWidget* w = QApplication::activeModalWidget();
    return w && w->isVisible() ? w : nullptr;
}

// Fields that don't apply to the kind of dialog keep their defaults, so a message box leaves type
// at -1. This runs before the step's action, so a file dialog's text is the name it proposed, not
// the one the step types.
DialogDriver::Seen Look(QWidget* w)
{
    DialogDriver::Seen seen;
    seen.title = Std(w->windowTitle());
    seen.owner = w->parentWidget();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        seen.text = Std(box->text());
    } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            seen.text = Std(name->text());
        seen.save = dialog->acceptMode() == QFileDialog::AcceptSave;
        // Qt's option says not to confirm, hence the negation.
        seen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        seen.defaultSuffix = Std(dialog->defaultSuffix());
        seen.folder = Std(dialog->directory().absolutePath());
        for (const QString& f : dialog->nameFilters()) seen.nameFilters.push_back(Std(f));
        seen.selectedNameFilter = Std(dialog->selectedNameFilter());
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i) seen.typeBox.push_back(Std(types->itemText(i)));
            seen.type = types->currentIndex();
        }
    }
    return seen;
}

}  // namespace

DialogDriver& DialogDriver::add(std::string what, bool wantsFileDialog, bool modal,
                                std::function<void(QWidget*)> act)
{
    const auto found = [this, wantsFileDialog] {
        QWidget* w = ActiveModal();
        const bool fits = w && (wantsFileDialog ? qobject_cast<QFileDialog*>(w) != nullptr
                                                : qobject_cast<QMessageBox*>(w) != nullptr);
        // A dialog of the other kind does not count, so a file dialog step keeps waiting while a
        // message box is the active modal.
        if (!fits) return false;
        // Nothing is recorded until the dialog fits, which keeps seen_ at one entry per step that
        // found its dialog, however often the finder is tried.
        seen_.push_back(Look(w));
        target_ = w;
        return true;
    };
    // target_ is a QPointer and turns null if the dialog is destroyed between finding and acting;
    // the action is then skipped instead of using a dangling pointer.
    const auto onIt = [this, act] {
        if (target_) act(target_);
    };
    steps_.when(std::move(what), found, onIt, modal);
    return *this;
}

DialogDriver& DialogDriver::chooseFile(const std::string& path)
{
    return add("choose " + path + " in a file dialog", true, true, [this, path](QWidget* w) {
        // The finder has already checked the type, so a static_cast is enough.
        auto* dialog = static_cast<QFileDialog*>(w);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!name || !buttons) {
            fail("the file dialog has no name field or buttons");
            return;
        }
        name->setFocus();
        // setText replaces the proposed name as a whole, where typed keys could add to it.
        name->setText(QString::fromStdString(path));
        for (QAbstractButton* b : buttons->buttons()) {
            // Open and Save both have the accept role, so one search serves both modes and does
            // not depend on the label.
            if (buttons->buttonRole(b) != QDialogButtonBox::AcceptRole) continue;
            // A click on a disabled button does nothing, and the step would pass for done with the
            // dialog still open.
            if (!b->isEnabled()) {
                fail("the file dialog's " + Std(b->text()) + " button is disabled for " + path);
                return;
            }
            QTest::mouseClick(b, Qt::LeftButton);
            // Leave at once: the click may have run a whole confirmation inside it and closed the
            // dialog before returning.
            return;
        }
        fail("the file dialog has no Open or Save button");
    });
}

DialogDriver& DialogDriver::listFiles()
{
    // Not modal: the wait below runs the event loop, and the next step must not start in the
    // middle of it.
    return add("list the files in a file dialog", true, false, [this](QWidget* w) {
        auto* dialog = static_cast<QFileDialog*>(w);
        auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (!view || !model) {
            fail("the file dialog has no list of files");
            return;
        }
        // The model reads the folder on a thread and adds rows in batches: wait
        // until the count has held still for a while, taking no other step meanwhile.
        QElapsedTimer still;
        still.start();
        // No count equals -1, so the first one, even 0, restarts the clock.
        int rows = -1;
        (void)QTest::qWaitFor(
            [&] {
                const int now = view->model()->rowCount(view->rootIndex());
                if (now != rows) {
                    rows = now;
                    still.restart();
                }
                // If the count becomes 45 after 120 ms and stays there, the wait ends soon after
                // 420 ms. An empty folder never meets rows > 0, so it takes the full 5 seconds and
                // lists nothing, without a failure.
                return rows > 0 && still.elapsed() > 300;
            },
            5000);
        // No other step has run since the finder pushed this step's entry, so back() is still that
        // entry.
        std::vector<std::string>& listed = seen_.back().listed;
        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
            listed.push_back(Std(view->model()->index(r, 0, view->rootIndex()).data().toString()));
    });
}

DialogDriver& DialogDriver::chooseType(int index)
{
    return add("choose file type " + std::to_string(index), true, true, [this, index](QWidget* w) {
        auto* types = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // The range check also lets the loop below end, since no arrow key could reach an index
        // outside the box.
        if (!types || index < 0 || index >= types->count()) {
            fail("the file dialog has no file type " + std::to_string(index));
            return;
        }
        types->setFocus();
        // One key a pass, with the index read again each time: from entry 0 to entry 2 takes two
        // presses of Down.
        while (types->currentIndex() != index) {
            const int before = types->currentIndex();
            QTest::keyClick(types, before < index ? Qt::Key_Down : Qt::Key_Up);
            // Without this check a box that ignores the keys would keep the loop going forever.
            if (types->currentIndex() == before) {
                fail("the arrow keys do not move in the file type box");
                return;
            }
        }
    });
}

DialogDriver& DialogDriver::cancelFileDialog()
{
    return add("cancel a file dialog", true, true, [this](QWidget* w) {
        auto* buttons = w->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
        if (!cancel) {
            fail("the file dialog has no Cancel button");
            return;
        }
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
}

DialogDriver& DialogDriver::press(QMessageBox::StandardButton button)
{
    return add("press a message box button", false, true, [this, button](QWidget* w) {
        // The lookup is by standard button, not by label, and gives null when the box lacks it.
        QAbstractButton* b = static_cast<QMessageBox*>(w)->button(button);
        if (!b) {
            fail("the message box has no such button");
            return;
        }
        QTest::mouseClick(b, Qt::LeftButton);
    });
}
