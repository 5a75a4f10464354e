// The start-up floor: a Qt Widgets program that shows one empty window of the
// main window's size, and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt Window"));
    window.resize(400, 375);
    window.show();
    return app.exec();
}
