// The start-up floors: a Qt Widgets program that shows one window of the main
// window's size.  Bare, it is empty; with --text it also shows a label and a
// button, so it pays for the font setup that any window with text pays; with
// --same it builds the main window's own widgets (menu bar, labels, fields and
// buttons) directly in Qt, which shows what our window layer adds on top.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

namespace {

void BuildSame(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(&window);
    bar->addAction(QStringLiteral("&About"));
    bar->addAction(QStringLiteral("&Help"));
    layout->setMenuBar(bar);
    auto* client = new QWidget(&window);
    client->setAutoFillBackground(true);
    QPalette white = client->palette();
    white.setColor(QPalette::Window, Qt::white);
    client->setPalette(white);
    layout->addWidget(client);
    for (const auto& [text, y] : {std::pair{"Puzzle Title", 10}, std::pair{"Puzzle Quote", 80}}) {
        auto* label = new QLabel(QString::fromLatin1(text), client);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(40, y, 320, 25);
    }
    (new QLineEdit(client))->setGeometry(40, 35, 320, 25);
    (new QPlainTextEdit(client))->setGeometry(40, 105, 320, 75);
    const struct {
        const char* text;
        int x, y;
    } buttons[] = {{"Play", 140, 270},
                   {"Load Puzzle", 60, 200},
                   {"Load WAV", 220, 200},
                   {"Save WAV", 220, 235},
                   {"Save Puzzle", 60, 235}};
    for (const auto& b : buttons)
        (new QPushButton(QString::fromLatin1(b.text), client))->setGeometry(b.x, b.y, 120, 25);
    window.setFixedSize(392, 347);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt Window"));
    window.resize(400, 375);
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "--text") == 0) {
        (new QLabel(QStringLiteral("Puzzle Title"), &window))->setGeometry(40, 10, 320, 25);
        (new QPushButton(QStringLiteral("Play"), &window))->setGeometry(140, 270, 120, 25);
    } else if (std::strcmp(mode, "--same") == 0) {
        BuildSame(window);
    }
    window.show();
    return app.exec();
}
