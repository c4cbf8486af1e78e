// The baseline of start_bench: a bare Qt desktop of the desktop's size (1024 x 720): a
// main window with a menu bar, an MDI area and one window in it, which exits once
// that window is first drawn, as `menudesk --exit-after-show` does with its startup
// form. It links Qt Widgets alone.

#include "ExitAfterPaint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTimer>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow desktop;
    desktop.setWindowTitle("bare");
    auto* area = new QMdiArea(&desktop);
    desktop.setCentralWidget(area);
    desktop.menuBar()->addMenu("&File")->addAction("E&xit", &app, &QApplication::quit);
    desktop.resize(1024, 720);
    desktop.show();
    std::unique_ptr<ExitAfterPaint> exit;
    QTimer::singleShot(0, &desktop, [&] {
        auto* label = new QLabel("A window");
        QMdiSubWindow* sub = area->addSubWindow(label);
        sub->resize(400, 300);
        sub->show();
        exit = std::make_unique<ExitAfterPaint>(label);
    });
    return QApplication::exec();
}
