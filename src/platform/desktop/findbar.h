// The help viewer's find bar: finds text in the page of a QTextBrowser, as the
// user types it.  Internal to the desktop part.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;

class FindBar : public QWidget {
public:
    FindBar(QTextBrowser* browser, QWidget* parent);
    // Shows the bar with the focus in its field, the text there selected.
    void open();
    // Puts the bar away and gives the focus back to the page.
    void dismiss();
    // Finds the field's text after the current match (before it, backwards),
    // round the end of the page.
    void findAgain(bool backward) { find(backward, true); }

private:
    void find(bool backward, bool again);

    QTextBrowser* browser_;
    QLineEdit* field_;
    QLabel* status_;
};
