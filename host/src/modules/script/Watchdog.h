#pragma once

// Stops a script that runs past its time limit: a thread of its own looks at the
// deadline of the script call that runs now, ten times a limit, and interrupts the
// engine once it has passed (QJSEngine::setInterrupted is the one call made from
// that thread). Setting a deadline is one atomic store: a script call costs no
// thread wake-up.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class QJSEngine;

namespace host {

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    Watchdog(QJSEngine& engine, std::chrono::milliseconds limit);
    ~Watchdog();

    std::chrono::milliseconds limit() const { return m_limit; }
    // The deadline of the call that runs now; none while no script runs or a box is up.
    // Answers the deadline it replaced. A script is stopped within a tenth of the
    // limit after its deadline.
    std::optional<Clock::time_point> setDeadline(std::optional<Clock::time_point> deadline);
    // True once the watchdog has interrupted the engine; reset() lets scripts run again.
    bool fired() const { return m_fired.load(); }
    void reset();

private:
    void run();

    QJSEngine& m_engine;
    const std::chrono::milliseconds m_limit;
    std::atomic<Clock::rep> m_deadline { 0 }; // ticks since the clock's epoch; 0: none
    std::atomic<bool> m_fired { false };
    std::mutex m_mutex;
    std::condition_variable m_quitting;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace host
