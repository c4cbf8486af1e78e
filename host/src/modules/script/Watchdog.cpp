#include "Watchdog.h"

#include <QJSEngine>

namespace host {

Watchdog::Watchdog(QJSEngine& engine, std::chrono::milliseconds limit)
    : m_engine(engine)
    , m_limit(limit)
    , m_thread([this] { run(); })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_quitting.notify_all();
    m_thread.join();
}

std::optional<Watchdog::Clock::time_point> Watchdog::setDeadline(std::optional<Clock::time_point> deadline)
{
    const Clock::rep previous = m_deadline.exchange(deadline ? deadline->time_since_epoch().count() : 0);
    if (previous == 0)
        return std::nullopt;
    return Clock::time_point(Clock::duration(previous));
}

void Watchdog::reset()
{
    m_engine.setInterrupted(false);
    m_fired = false;
}

void Watchdog::run()
{
    const auto tick = std::max(std::chrono::milliseconds(1), m_limit / 10);
    std::unique_lock lock(m_mutex);
    while (!m_quitting.wait_for(lock, tick, [this] { return m_quit; })) {
        const Clock::rep deadline = m_deadline.load();
        if (deadline != 0 && !m_fired && Clock::now().time_since_epoch().count() >= deadline) {
            m_fired = true;
            m_engine.setInterrupted(true);
        }
    }
}

} // namespace host
