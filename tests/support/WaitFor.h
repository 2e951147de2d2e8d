// Waiting on a state while the event loop runs.
#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace keld::test {

/// Lets events run until `done` holds or `milliseconds` passed; whether it holds.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    return done();
}

/// Lets events run for `milliseconds` while `holds` stays true; false as soon
/// as it fails. For checks that something does not happen.
inline bool HoldsFor(const std::function<bool()>& holds, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (holds() && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    return holds();
}

}  // namespace keld::test
