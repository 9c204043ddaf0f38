#include "support/core/EventWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

bool EventWait::until(const std::function<bool()>& done, int limitMs) {
    if (done()) return true;
    if (!QAbstractEventDispatcher::instance()) return done();
    const QDeadlineTimer deadline = limitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(limitMs);
    // An event at the limit, so that the blocking wait ends then.
    QTimer limit;
    limit.setSingleShot(true);
    if (limitMs >= 0) limit.start(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void EventWait::wake() {
    if (const QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(app->thread())) events->wakeUp();
}
