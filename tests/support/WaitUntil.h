#pragma once
// Waiting on a real window system: events are processed until a condition holds, within a bound.
#include <functional>

#include <QTest>

namespace TestSupport {

// Processes events until `done` holds or `ms` pass; whether it holds.
inline bool WaitUntil(const std::function<bool()>& done, int ms) {
    return QTest::qWaitFor(done, ms);
}

}  // namespace TestSupport
