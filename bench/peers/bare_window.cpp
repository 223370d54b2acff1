// The peer of the start-up benchmark: a bare Qt program that shows a
// 1024 x 768 window and says so on stdout, then waits to be ended.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1024, 768);
    window.setWindowTitle("peer");
    window.show();
    QTimer::singleShot(0, [] {
        std::printf("main window shown\n");
        std::fflush(stdout);
    });
    return app.exec();
}
