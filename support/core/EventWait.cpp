#include "support/core/EventWait.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace {

bool runUntil(const std::function<bool()>& done, int limitMs, QEventLoop::ProcessEventsFlags flags) {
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
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Qt keeps the input it held back and delivers it with the next events; on
// X11 those of the window system come only with the server's next event, which
// a quiet window may not get for long. A native window made and dropped here
// brings one at once.
void deliverHeldInput() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<const QGuiApplication*>(app) == nullptr || QThread::currentThread() != app->thread() ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow nudge;
    nudge.create();
}

}  // namespace

bool EventWait::until(const std::function<bool()>& done, int limitMs, Input input) {
    if (done()) return true;
    if (!QAbstractEventDispatcher::instance()) return done();
    if (input == Input::Delivered) return runUntil(done, limitMs, QEventLoop::AllEvents);
    const bool ended = runUntil(done, limitMs, QEventLoop::ExcludeUserInputEvents);
    deliverHeldInput();
    return ended;
}

void EventWait::wake() {
    if (const QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(app->thread())) events->wakeUp();
}
