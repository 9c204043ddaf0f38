/*
 * Holds the main window in a QPointer, which turns null when it is destroyed.
 */
#include "support/widgets/MainWindowRef.h"

#include <QPointer>
#include <QWidget>

#include "support/core/Scale.h"

namespace {
QPointer<QWidget> window;
}  // namespace

QWidget* mainWindow() { return window.data(); }

void setMainWindow(QWidget* w) {
    window = w;
    setDpiWindow(w);
}
