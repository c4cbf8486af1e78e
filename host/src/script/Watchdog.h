#pragma once

// Stops a script that runs past its time limit: a thread of its own waits for the
// deadline of the script call that runs now and then interrupts the engine
// (QJSEngine::setInterrupted is the one call made from that thread).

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
    // Answers the deadline it replaced.
    std::optional<Clock::time_point> setDeadline(std::optional<Clock::time_point> deadline);
    // True once the watchdog has interrupted the engine; reset() lets scripts run again.
    bool fired() const;
    void reset();

private:
    void run();

    QJSEngine& m_engine;
    const std::chrono::milliseconds m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Clock::time_point> m_deadline;
    bool m_fired = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace host
