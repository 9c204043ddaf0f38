#pragma once
// A main window's dock layout restored so that its floating docks stay above it.

#include <QByteArray>

class QMainWindow;

// QMainWindow::restoreState, except that a dock the state holds floating
// shows once its window has shown, just after it: mapped before the window it
// belongs to, a window manager takes it for a window of its own, stacks it
// below that window at the first click there, and it is lost behind it.
bool restoreDockState(QMainWindow* window, const QByteArray& state, int version = 0);
