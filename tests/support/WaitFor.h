// Waiting on a state while the event loop runs.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTest>

#include <functional>
#include <memory>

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

/// Lets events run for `milliseconds`, looking at `holds` all along; whether
/// it held at every look (a check that nothing happens meanwhile).
inline bool StaysTrue(const std::function<bool()>& holds, int milliseconds)
{
    return !WaitFor([&] { return !holds(); }, milliseconds);
}

/// Lets events run until every call queued to `receiver` before this one has
/// run (at most `milliseconds`); whether they have.
inline bool RunQueuedCalls(QObject* receiver, int milliseconds = 10000)
{
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        receiver, [reached] { *reached = true; }, Qt::QueuedConnection);
    return WaitFor([&] { return *reached; }, milliseconds);
}

}  // namespace keld::test
