// The yardstick for the window program's start: a bare Qt Widgets program with
// a main window holding a list of 300 lines, and nothing else.

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QString>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto* list = new QListWidget(&window);
    for (int i = 0; i < 300; ++i) {
        list->addItem(QStringLiteral("分類%1            [あ] memo %2").arg(i % 30).arg(i));
    }
    window.setCentralWidget(list);
    window.resize(640, 480);
    window.show();
    return app.exec();
}
