#pragma once
// Whether a new pipe is being dragged from the palette: the grid offers every
// column while it is. One flag for the whole process, false at start.

bool isPipeDragActive();
void setPipeDragActive(bool active);
