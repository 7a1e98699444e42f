// The reference window of the start-up figure: what any Qt Widgets program of this build pays
// to show one window with one label.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(u"TOVRA"_s);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(u"TOVRA"_s, &window), 0, Qt::AlignCenter);
    window.resize(1100, 720);
    window.show();
    return QApplication::exec();
}
