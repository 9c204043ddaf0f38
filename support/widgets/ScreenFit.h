#pragma once
// Windows that fit the screen they open on. A dialog keeps its design size
// where the screen has room for it; on a smaller screen it takes what there is,
// the part of it that can scroll gives way, and its buttons stay in view.

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVariant>

class QScrollArea;
class QWidget;

// The available area of the screen a top-level window opened over `anchor`
// (a widget of its parent window, or the window itself; null for none) is on.
QRect screenArea(const QWidget* anchor);
// The available areas of every screen.
QList<QRect> availableAreas();

// The room a top-level window opened over `anchor` has on that window's screen
// (see screenArea): the screen's available area less the title bar and
// borders a window manager puts around it.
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

// Where a window frame saved as `frame` opens again: no larger than the
// available area of the screen it is on (the one it covers most, else the
// nearest to its title bar), moved into that area along a side it was too
// large for; and where its title bar (the frame's top `titleHeight` rows) then
// lies wholly off every area, moved into that area, as whole as its size allows.
QRect frameInView(const QRect& frame, int titleHeight, const QList<QRect>& areas);

// The title bar and borders a window manager is likely to put around a window
// that has none yet: left, top, right and bottom.
QMargins likelyFrame();

// Puts a top-level window's frame (its title bar and borders, where a window
// manager adds them: what pos() reads and a saved "pos" holds) at `framePos`,
// brought into view as frameInView says, or, with `within` given, kept whole
// within that area. Until the window is framed, the frame's size is unknown:
// the place goes to the window system as the frame's as the window shows (a
// plain move of a window whose native window exists, as a floating dock's
// makes its parent's, would place the client area there and the title bar
// above it, so the window would creep up with every start), a window whose
// top rows (a likely title bar's height: with no window manager, its menu
// bar) lie off every screen is brought back and one larger than its screen's
// area is reduced to it; once the window manager has framed it, its title bar
// and size are checked again with the frame it was given, whatever its
// height. A place or size of any value is taken without overflow.
void placeFrame(QWidget* window, QPoint framePos, const QRect& within = QRect());
// The same for a window placed by its client area (as the toolkit's normal
// geometry holds it): shown there exactly where it is in view.
void placeClient(QWidget* window, const QRect& client, const QRect& within = QRect());
// Places a window whose geometry the toolkit has just restored (`restored`
// says whether it could): closed maximized, it goes to the normal geometry the
// toolkit saved, where it was just before it was maximized (a saved "pos" and
// "size" are an older run's), and is maximized again; else to the saved frame
// corner `pos` and `size`, where there are any (see placeFrame).
void placeRestored(QWidget* window, bool restored, bool maximized, const QVariant& pos, const QVariant& size,
                   const QRect& within = QRect());
