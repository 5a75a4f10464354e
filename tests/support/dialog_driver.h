// Plays the user for the modal dialogs that the code under test opens.
//
// Queue the steps, then make the call that opens the dialogs:
//
//     DialogDriver user;
//     user.chooseFile("/tmp/x/a.wav");
//     BOOL ok = GetOpenFileName(&ofn);
//     EXPECT_TRUE(user.finished()) << user.failure();
//
// Each step waits for the next modal dialog of its kind
// (QApplication::activeModalWidget()), notes what it shows, and acts on it the way
// a user would.  The steps are a Scenario's: they run from a timer, so they also
// run inside the modal loop of a call that has not returned yet, and inside a
// dialog a step opened (the confirmation over a file dialog).  A step that finds
// nothing in time, and a modal dialog left open once the steps are done, are
// recorded as a failure and the dialogs are rejected, so a test fails instead of
// hanging.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/scenario.h"

class DialogDriver {
public:
    // What a step found when its dialog came up.
    struct Seen {
        std::string title;
        std::string text;  // a message box's text; a file dialog's name field
        QWidget* owner = nullptr;
        // File dialogs only.
        bool save = false;
        bool confirmsOverwrite = false;
        std::string defaultSuffix;
        std::string folder;
        std::vector<std::string> nameFilters;
        std::string selectedNameFilter;
        std::vector<std::string> typeBox;  // the file type box's entries, as shown
        int type = -1;                     // the entry chosen in it
        std::vector<std::string> listed;   // listFiles() only: the names the list shows
    };

    explicit DialogDriver(std::chrono::milliseconds timeout = std::chrono::seconds(10)) : steps_(timeout) {}
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // File dialog: types the path into the name field and presses Open or Save.
    DialogDriver& chooseFile(const std::string& path);
    // File dialog: waits until its list shows the folder's files and notes their
    // names; the dialog stays open for the next step.
    DialogDriver& listFiles();
    // File dialog: chooses the type box's entry at index with the arrow keys, as
    // a user would; the dialog stays open.
    DialogDriver& chooseType(int index);
    // File dialog: presses Cancel.
    DialogDriver& cancelFileDialog();
    // Message box: presses the button (failing if the box has no such button).
    DialogDriver& press(QMessageBox::StandardButton button = QMessageBox::Ok);

    // Runs the event loop until every step is done or the timeout has passed; for
    // calls that do not block, such as the help viewer's.
    bool waitUntilFinished() { return steps_.waitUntilFinished(); }

    bool finished() const { return steps_.finished(); }
    // Empty while everything went as the steps expected.
    const std::string& failure() const { return steps_.failure(); }
    // One entry per step taken, in order.
    const std::vector<Seen>& seen() const { return seen_; }

private:
    // modal: act may open a modal dialog in which the next step runs; otherwise
    // the next step waits until it has returned.
    DialogDriver& add(std::string what, bool wantsFileDialog, bool modal, std::function<void(QWidget*)> act);
    void fail(const std::string& why) { steps_.fail(why); }

    Scenario steps_;
    std::vector<Seen> seen_;
    QPointer<QWidget> target_;  // the dialog the step found
};
