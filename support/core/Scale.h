#pragma once
// The editor's own pixel scale: Qt's high-DPI scaling stays off and every
// design size is multiplied by scaleFactor. The main window registers itself
// (setMainWindow) and reports the DPI of the screen it is on.

class QObject;
class QPaintDevice;

// The widget's logical horizontal DPI; without a widget the main window's
// current DPI; without a main window the primary screen's.
double logicalDpi(const QPaintDevice* widget = nullptr);
// logicalDpi times the zoom scale: 1.0 at 96 DPI and 100 %.
double scaleFactor(const QPaintDevice* widget = nullptr);
// zoom percentage / 100 / 96; 1/96 at start.
double zoomScale();
void setZoomScale(double scale);

// The window whose DPI logicalDpi answers without a widget, while it lives;
// null forgets the DPI too. setMainWindow sets it.
void setDpiWindow(QObject* window);
// The DPI the main window applied last; read by logicalDpi without a widget.
void setMainWindowDpi(double dpi);
