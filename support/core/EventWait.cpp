#include "support/core/EventWait.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

bool EventWait::until(const std::function<bool()>& done, int limitMs) {
    if (done()) return true;
    if (!QAbstractEventDispatcher::instance()) return done();
    const QDeadlineTimer deadline = limitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(limitMs);
    // An event at the limit, so that the blocking wait ends then. A timer may
    // fire a little before the deadline: it is started again for what is left,
    // or the next wait would block with nothing to wake it.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        if (limitMs >= 0 && !limit.isActive()) limit.start(int(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void EventWait::wake() {
    if (const QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(app->thread())) events->wakeUp();
}
