#pragma once
// A drop scripted before a real drag starts, as the drag's loop runs posted
// events: `during` runs first (a preset switch, say), then the pointer goes
// onto the target's point `to`, moves once more and is released there.
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testsupport {

inline void postMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QCoreApplication::postEvent(target,
                                new QMouseEvent(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier));
}

inline void scriptDropAt(QWidget* target, const QPoint& to, std::function<void()> during) {
    QTimer::singleShot(40, target, [target, to, during] {
        if (during) during();
        QCursor::setPos(target->mapToGlobal(to));
    });
    QTimer::singleShot(120, target,
                       [target, to] { postMouse(target, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); });
    QTimer::singleShot(200, target, [target, to] {
        postMouse(target, QEvent::MouseMove, to + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
    });
    QTimer::singleShot(280, target, [target, to] {
        postMouse(target, QEvent::MouseButtonRelease, to + QPoint(1, 0), Qt::LeftButton, Qt::NoButton);
    });
}

}  // namespace testsupport
