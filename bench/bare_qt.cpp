// The start-up floor: a Qt Widgets program that shows one window of the main
// window's size.  Bare, it is empty; with --text it also shows a label and a
// button, so it pays for the font setup that any window with text pays.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt Window"));
    window.resize(400, 375);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        (new QLabel(QStringLiteral("Puzzle Title"), &window))->setGeometry(40, 10, 320, 25);
        (new QPushButton(QStringLiteral("Play"), &window))->setGeometry(140, 270, 120, 25);
    }
    window.show();
    return app.exec();
}
