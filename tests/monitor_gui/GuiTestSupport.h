#pragma once
// A way to answer the popup menus a slot opens on its own stack (the widget
// tests' own main makes the application).

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include "tests/support/WaitFor.h"

#include <functional>

namespace monitorgui {

// Runs answer(w) once the first popup of type T is shown; gives up after five
// seconds. Call before the code that opens it.
template <class T>
void whenPopupShown(std::function<void(T*)> answer) {
    auto* timer = new QTimer;
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, answer] {
        QWidget* w = QApplication::activePopupWidget();
        T* target = qobject_cast<T*>(w);
        if (!target && elapsed->elapsed() < 5000) return;
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        if (target)
            answer(target);
        else if (w)
            w->close();  // something else opened: unblock the caller, whose checks then fail
    });
    timer->start();
}

using testsupport::waitFor;

}  // namespace monitorgui
