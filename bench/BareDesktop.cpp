// The baseline of start_bench: a bare Qt desktop of the desktop's size (1024 x 720): a
// main window with a menu bar, an MDI area and one window in it, which exits once
// that window is first drawn, as `menudesk --exit-after-show` does with its startup
// form. It links Qt Widgets alone.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

class ExitAfterPaint : public QObject {
public:
    explicit ExitAfterPaint(QWidget* window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && m_window
            && (watched == m_window || m_window->isAncestorOf(static_cast<QWidget*>(watched)))) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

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
