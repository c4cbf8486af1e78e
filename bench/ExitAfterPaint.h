#pragma once

// Ends a baseline once its window's first frame is out, as `menudesk
// --exit-after-show` ends the desktop: after the paint's flush it prints "shown" (the
// line start_bench times) and exits with what `finish` answers (0 without one).

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <utility>

class ExitAfterPaint : public QObject {
public:
    explicit ExitAfterPaint(QWidget* window, std::function<int()> finish = {})
        : m_window(window)
        , m_finish(std::move(finish))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && m_window
            && (watched == m_window || m_window->isAncestorOf(static_cast<QWidget*>(watched)))) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [this] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(m_finish ? m_finish() : 0);
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<int()> m_finish;
};
