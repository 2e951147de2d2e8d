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

}  // namespace keld::test
