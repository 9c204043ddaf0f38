#pragma once
// Whether a new pipe is being dragged from the palette: the grid offers every
// column while it is. One flag for the whole process, false at start.

#include <QObject>

bool isPipeDragActive();
// A change of the flag is told through pipeDragState()'s changed signal.
void setPipeDragActive(bool active);

class PipeDragState : public QObject {
    Q_OBJECT

signals:
    void changed(bool active);
};

// The one notifier of the flag, for models whose columns follow it.
PipeDragState* pipeDragState();
