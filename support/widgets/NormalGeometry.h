#pragma once
// The place and size a window goes back to from maximized, kept from a step
// of the window manager's maximizing that a busy program hears late.

class QWidget;

// Keeps the place and size `window` goes back to from maximized (the toolkit's
// normal geometry, saved with the window) the ones it had before the window
// manager maximized it. The toolkit takes each move or resize it hears while
// it holds the window unmaximized for that geometry; heard late (a busy
// program), a step of the window manager's maximizing comes before the word
// that the window is maximized, and the window would come back at the
// screen's corner. A geometry heard while the X server already has the window
// maximized or full screen (as the window's state property said when last
// changed) is not taken. Elsewhere than on X it does nothing.
void keepNormalGeometry(QWidget& window);
