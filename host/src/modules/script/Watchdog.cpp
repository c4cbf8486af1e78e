#include "Watchdog.h"

#include <QJSEngine>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace host {

namespace {
// How often a running script is looked at: a script that allocates fast gains at most
// what it allocates in this time past its memory limit.
constexpr auto Tick = std::chrono::milliseconds(5);
}

Watchdog::Watchdog(QJSEngine& engine, std::chrono::milliseconds limit, std::int64_t memoryLimitBytes)
    : m_engine(engine)
    , m_limit(limit)
    , m_memoryLimit(memoryLimitBytes)
    , m_statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC))
    , m_pageSize(::sysconf(_SC_PAGESIZE))
    , m_idleResident(residentBytes())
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
    if (m_statm >= 0)
        ::close(m_statm);
}

std::int64_t Watchdog::residentBytes() const
{
    // statm: size resident shared text lib data dt, in pages. The file stays open: a
    // read from its start makes it anew, one system call a look.
    if (m_statm < 0)
        return 0;
    char text[128];
    const ssize_t n = ::pread(m_statm, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = 0;
    long long size = 0, resident = 0;
    if (std::sscanf(text, "%lld %lld", &size, &resident) != 2)
        return 0;
    return std::int64_t(resident) * m_pageSize;
}

void Watchdog::start()
{
    // The watchdog's last look while no script ran, a few milliseconds old at most: no
    // system call on the way into a script.
    m_memoryBase = m_idleResident.load();
    m_deadline = (Clock::now() + m_limit).time_since_epoch().count();
}

Watchdog::Clock::duration Watchdog::pause()
{
    const Clock::rep deadline = m_deadline.exchange(0);
    if (deadline == 0)
        return Clock::duration::zero();
    return std::max(Clock::duration::zero(), Clock::time_point(Clock::duration(deadline)) - Clock::now());
}

void Watchdog::resume(Clock::duration left)
{
    // At least one tick: a script resumed with nothing left is stopped at once.
    const Clock::rep deadline = (Clock::now() + left).time_since_epoch().count();
    m_deadline = deadline == 0 ? 1 : deadline;
}

void Watchdog::finish() { m_deadline = 0; }

void Watchdog::reset()
{
    m_engine.setInterrupted(false);
    m_fired = Stop::None;
}

void Watchdog::lookAtMemory()
{
    if (m_memoryLimit > 0)
        m_idleResident = residentBytes();
}

void Watchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quitting.wait_for(lock, Tick, [this] { return m_quit; })) {
        const Clock::rep deadline = m_deadline.load();
        if (deadline == 0) {
            if (m_memoryLimit > 0)
                m_idleResident = residentBytes();
            continue;
        }
        if (m_fired != Stop::None)
            continue;
        Stop stop = Stop::None;
        if (Clock::now().time_since_epoch().count() >= deadline)
            stop = Stop::Time;
        else if (m_memoryLimit > 0 && residentBytes() - m_memoryBase.load() > m_memoryLimit)
            stop = Stop::Memory;
        if (stop != Stop::None) {
            m_fired = stop;
            m_engine.setInterrupted(true);
        }
    }
}

} // namespace host
