#pragma once

// Stops a script that runs past its time or memory limit. A thread of its own looks,
// every few milliseconds while a script call runs, at that call's deadline and at the
// memory the process holds (/proc/self/statm), and interrupts the engine once either
// limit is passed (QJSEngine::setInterrupted is the one call made from that thread).
// Starting, pausing and ending a call are atomic stores: a script call costs no
// thread wake-up.
//
// Time is the script's own: pause() while a box is up banks what is left of it and
// resume() hands that back, so a box never gives a script more time. Memory is what
// the process holds beyond what it held when the outermost call began (as the watchdog
// last saw it, a tick before at most).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class QJSEngine;

namespace host {

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    enum class Stop { None, Time, Memory };

    Watchdog(QJSEngine& engine, std::chrono::milliseconds limit, std::int64_t memoryLimitBytes);
    ~Watchdog();

    std::chrono::milliseconds limit() const { return m_limit; }
    std::int64_t memoryLimit() const { return m_memoryLimit; }
    // The outermost call begins: its whole time limit, and the memory held now as the
    // base its own is counted from.
    void start();
    // A box is up: answers the time left and stops the clock.
    Clock::duration pause();
    // The box is gone (or a script runs while it is up): the clock runs with that time.
    void resume(Clock::duration left);
    // The outermost call is over.
    void finish();
    // Why the watchdog interrupted the engine; None while it has not. reset() lets
    // scripts run again.
    Stop fired() const { return m_fired.load(); }
    void reset();
    // Looks at the process's memory now, as the next script's start: after a script
    // stopped for its memory and its garbage collected, the watchdog's last look may
    // be from before that script grew (its thread late on a busy machine), and the
    // next script would be charged with what the stopped one left resident.
    void lookAtMemory();

    // The memory the process holds now, in bytes (0 when it cannot be read: no limit).
    std::int64_t residentBytes() const;

private:
    void run();

    QJSEngine& m_engine;
    const std::chrono::milliseconds m_limit;
    const std::int64_t m_memoryLimit;
    const int m_statm; // /proc/self/statm
    const std::int64_t m_pageSize;
    std::atomic<Clock::rep> m_deadline { 0 }; // ticks since the clock's epoch; 0: no script runs
    std::atomic<std::int64_t> m_memoryBase { 0 };
    std::atomic<std::int64_t> m_idleResident; // looked at while no script runs
    std::atomic<Stop> m_fired { Stop::None };
    std::mutex m_mutex;
    std::condition_variable m_quitting;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace host
