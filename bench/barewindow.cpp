// duovault-bare-window: the yardstick of duovault-startbench, a frameless
// Qt window of the main window's size with nothing in it.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(788, 527);
    window.show();
    return app.exec();
}
