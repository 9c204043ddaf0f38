/*
 * Keeps the zoom, the registered window and its DPI for the whole process, and works out the DPI
 * by falling back from widget to window to primary screen to 96.
 */
#include "support/core/Scale.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPointer>
#include <QScreen>

namespace {
// At 144 DPI this start value gives a scale factor of 1.5.
double zoom = 1.0 / 96.0;
QPointer<QObject> window;
double windowDpi = 0.0;
}  // namespace

double logicalDpi(const QPaintDevice* widget) {
    if (widget) return widget->logicalDpiX();
    // The QPointer turns null once the window is destroyed, so its last DPI is not used after
    // that; 0 means that none was reported yet.
    if (window && windowDpi > 0.0) return windowDpi;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

double scaleFactor(const QPaintDevice* widget) { return logicalDpi(widget) * zoom; }

double zoomScale() { return zoom; }
void setZoomScale(double scale) { zoom = scale; }

void setDpiWindow(QObject* w) {
    window = w;
    if (!w) windowDpi = 0.0;
}
void setMainWindowDpi(double dpi) { windowDpi = dpi; }
