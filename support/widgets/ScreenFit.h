#pragma once
// Windows that fit the screen they open on. A dialog keeps its design size
// where the screen has room for it; on a smaller screen it takes what there is,
// the part of it that can scroll gives way, and its buttons stay in view.

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

// The room a top-level window opened over `anchor` (a widget of its parent
// window, or the window itself; null for none) has on that window's screen:
// the screen's available area less the title bar and borders a window
// manager puts around it.
QRect windowArea(const QWidget* anchor);

// Sizes `window` (a top-level widget with a layout) to `designSize` where that
// fits the room over its parent (see windowArea), else to as much as fits.
// `scroll`, when given, holds the part that may scroll: it asks for all of
// what it holds where the room allows, and for less where it does not, so
// that the rest of the window still fits whole.
void fitToScreen(QWidget* window, const QSize& designSize, QScrollArea* scroll = nullptr);
// The same within a given room (a screen's, in tests of small screens).
void fitToArea(QWidget* window, const QSize& designSize, QScrollArea* scroll, const QRect& area);

// Moves a top-level window's frame into `area` where it lies partly outside.
void keepWithin(QWidget* window, const QRect& area);
// The same for a rectangle: moved into `area`, no larger than it.
QRect keptWithin(QRect r, const QRect& area);

// Where a window frame saved at `frame` opens again: where it was while any of
// its title bar (the frame's top `titleHeight` rows) lies within the available
// area of a screen, else moved into the area nearest to it, as whole as its
// size allows.
QPoint titleBarInView(const QRect& frame, int titleHeight, const QList<QRect>& areas);

// The title bar and borders a window manager is likely to put around a window
// that has none yet: left, top, right and bottom.
QMargins likelyFrame();

// Puts a top-level window's frame (its title bar and borders, where a window
// manager adds them: what pos() reads and a saved "pos" holds) at `framePos`,
// brought into view as titleBarInView says. Until the window shows, its native
// window has no frame yet (one made early, as a floating dock's makes its
// parent's, included): a plain move would place the client area there and the
// window manager the title bar above it, so the window would creep up with
// every start. The frame's place is handed to the window system as it shows.
void placeFrame(QWidget* window, QPoint framePos);
