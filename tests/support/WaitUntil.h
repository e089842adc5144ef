#pragma once
// Waiting on a real window system: events are processed until a condition holds, within a bound.
#include <functional>

#include <QElapsedTimer>
#include <QTest>

namespace TestSupport {

inline constexpr int WaitPollMs = 20;

// Processes events until `done` holds or `ms` pass; whether it holds.
inline bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(WaitPollMs);
    }
    return true;
}

}  // namespace TestSupport
