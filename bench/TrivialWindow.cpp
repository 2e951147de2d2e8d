// keld_probe_trivial_window: the least a window costs, the baseline of the
// programs' start-up: an application with one plain window shown, ended at
// its first paint (FirstPaintProbe.cpp).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    return QApplication::exec();
}
