#pragma once
// Windows that fit the screen they open on. A dialog keeps its design size
// where the screen has room for it; on a smaller screen it takes what there is,
// the part of it that can scroll gives way, and its buttons stay in view.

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
