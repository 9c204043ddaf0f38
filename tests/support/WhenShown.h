#pragma once
// What shows outside the prompt and runs its own loop (a popup menu, a
// progress dialog waiting for the device): a test acts on it once it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testsupport {

// Runs act on the widget find() gives once it gives one; after five seconds
// without, fails the test and closes the open popup so a waiting caller returns.
template <class T>
void whenShown(std::function<T*()> find, std::function<void(T*)> act) {
    // Owned by the application, so a test that ends before the deferred delete
    // runs leaves nothing behind.
    auto* timer = new QTimer(qApp);
    QElapsedTimer elapsed;
    elapsed.start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, find, act] {
        T* shown = find();
        if (!shown && elapsed.elapsed() < 5000) return;
        timer->stop();
        timer->deleteLater();
        if (shown) {
            act(shown);
            return;
        }
        ADD_FAILURE() << "no " << T::staticMetaObject.className() << " showed";
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    timer->start();
}

// The open popup of type T.
template <class T>
T* activePopup() {
    return qobject_cast<T*>(QApplication::activePopupWidget());
}

// A shown top-level widget of type T.
template <class T>
T* shownTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

}  // namespace testsupport
