#pragma once

#include <QRandomGenerator>

#include <algorithm>

namespace host {

// Waits between tries to reach a server that is full, down or unreachable: 1 s,
// doubling up to 30 s. Each wait is drawn from its upper half at random, so that
// desktops refused together do not all come back in the same instant.
class Backoff {
public:
    static constexpr int kFirstMs = 1000;
    static constexpr int kLastMs = 30000;

    int next()
    {
        const int ceiling = m_ms;
        m_ms = std::min(m_ms * 2, kLastMs);
        return ceiling / 2 + int(QRandomGenerator::global()->bounded(ceiling / 2 + 1));
    }
    void reset() { m_ms = kFirstMs; }

private:
    int m_ms = kFirstMs;
};

} // namespace host
