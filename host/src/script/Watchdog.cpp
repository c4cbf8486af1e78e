/*
 * Runs a thread that sleeps until a script call's deadline and then interrupts the engine.
 * setDeadline() swaps the deadline under m_mutex and wakes the thread to look again. After firing,
 * the thread ignores deadlines until reset() clears m_fired.
 */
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
    m_changed.notify_all();
    m_thread.join();
}

std::optional<Watchdog::Clock::time_point> Watchdog::setDeadline(std::optional<Clock::time_point> deadline)
{
    std::optional<Clock::time_point> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = m_deadline;
        m_deadline = deadline;
    }
    m_changed.notify_all();
    return previous;
}

bool Watchdog::fired() const
{
    std::lock_guard lock(m_mutex);
    return m_fired;
}

void Watchdog::reset()
{
    std::lock_guard lock(m_mutex);
    m_fired = false;
    m_engine.setInterrupted(false);
}

void Watchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_deadline || m_fired) {
            m_changed.wait(lock);
            continue;
        }
        const Clock::time_point deadline = *m_deadline;
        // The deadline may be replaced between the timeout and the lock's return, so it is
        // compared again: a call that ended just in time must not interrupt the next one.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_deadline == deadline && !m_fired) {
            m_fired = true;
            m_engine.setInterrupted(true);
        }
    }
}

} // namespace host
