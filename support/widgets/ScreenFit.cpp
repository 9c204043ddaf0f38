#include "support/widgets/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {

// No window is larger than this, and no screen lies this far out: a corrupt
// saved place, which may hold any value, is drawn back within it so that no
// edge computed from it overflows.
constexpr qint64 farthest = QWIDGETSIZE_MAX;

int reachable(qint64 v, qint64 least) { return int(std::clamp(v, least, farthest)); }

QPoint reachable(const QPoint& p) { return QPoint(reachable(p.x(), -farthest), reachable(p.y(), -farthest)); }

QRect reachable(const QRect& r) {
    return QRect(reachable(r.topLeft()),
                 QSize(reachable(qint64(r.right()) - r.left() + 1, 0), reachable(qint64(r.bottom()) - r.top() + 1, 0)));
}

}  // namespace

QMargins likelyFrame() {
    const QStyle* style = QApplication::style();
    const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight);
    return QMargins(border, title + border, border, border);
}

QRect screenArea(const QWidget* anchor) {
    QScreen* screen = anchor ? anchor->window()->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QList<QRect> availableAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    return areas;
}

QRect windowArea(const QWidget* anchor) {
    const QRect area = screenArea(anchor);
    // The window manager's title bar and borders lie outside the window's own size.
    return area.isNull() ? area : area - likelyFrame();
}

void fitToScreen(QWidget* window, const QSize& designSize, QScrollArea* scroll) {
    const QWidget* parent = window->parentWidget();
    fitToArea(window, designSize, scroll, windowArea(parent ? parent : window));
}

void fitToArea(QWidget* window, const QSize& designSize, QScrollArea* scroll, const QRect& area) {
    if (area.isEmpty()) {
        window->resize(designSize);
        return;
    }
    if (scroll && scroll->widget() && window->layout()) {
        // All that the scroll area holds, then what the window needs around it.
        const int frame = 2 * scroll->frameWidth();
        const QSize whole =
            scroll->widget()->minimumSizeHint().expandedTo(scroll->widget()->minimumSize()) + QSize(frame, frame);
        scroll->setMinimumSize(whole);
        window->layout()->activate();
        const QSize need = window->layout()->totalMinimumSize();
        // What does not fit scrolls; a scroll bar takes room across its direction.
        const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        bool vertical = need.height() > area.height();
        const bool horizontal = need.width() + (vertical ? bar : 0) > area.width();
        vertical = vertical || (horizontal && need.height() + bar > area.height());
        QSize least = whole;
        if (vertical)
            least.setHeight(whole.height() - std::max(0, need.height() + (horizontal ? bar : 0) - area.height()));
        if (horizontal) least.setWidth(whole.width() - std::max(0, need.width() + (vertical ? bar : 0) - area.width()));
        if (vertical) least.rwidth() += bar;
        if (horizontal) least.rheight() += bar;
        scroll->setMinimumSize(least.expandedTo(QSize(3 * bar, 3 * bar)));
        window->layout()->activate();
    }
    const QSize least = window->layout() ? window->layout()->totalMinimumSize() : window->minimumSizeHint();
    window->resize(designSize.expandedTo(least).boundedTo(area.size()));
}

QRect keptWithin(QRect r, const QRect& area) {
    if (area.isEmpty()) return r;
    r = reachable(r);
    r.setSize(r.size().boundedTo(area.size()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}

void keepWithin(QWidget* window, const QRect& area) {
    const QRect r = keptWithin(window->geometry(), area);
    if (r != window->geometry()) window->setGeometry(r);
}

QRect frameInView(const QRect& given, int titleHeight, const QList<QRect>& areas) {
    if (areas.isEmpty()) return given;
    const QRect frame = reachable(given);
    const int rows = std::clamp(titleHeight, 1, int(farthest));
    // The screen it covers most, or else the one nearest to its title bar.
    const QRect title(frame.topLeft(), QSize(frame.width(), rows));
    const auto distance = [&title](const QRect& a) {
        const int dx = std::max({a.left() - title.right(), title.left() - a.right(), 0});
        const int dy = std::max({a.top() - title.bottom(), title.top() - a.bottom(), 0});
        return qint64(dx) * dx + qint64(dy) * dy;
    };
    const QRect* home = &areas.first();
    qint64 most = std::numeric_limits<qint64>::min();
    for (const QRect& a : areas) {
        const QRect shared = a.intersected(frame);
        const qint64 covered = shared.isEmpty() ? -distance(a) - 1 : qint64(shared.width()) * shared.height();
        if (covered > most) {
            most = covered;
            home = &a;
        }
    }
    QRect r = frame;
    if (r.width() > home->width()) {
        r.setWidth(home->width());
        r.moveLeft(home->left());
    }
    if (r.height() > home->height()) {
        r.setHeight(home->height());
        r.moveTop(home->top());
    }
    // Where any of its title bar shows, the user can still take it by it.
    const QRect bar(r.topLeft(), QSize(r.width(), rows));
    if (std::any_of(areas.begin(), areas.end(), [&](const QRect& a) { return a.intersects(bar); })) return r;
    // Moved whole into that area as far as its size allows, the title bar first.
    r.moveLeft(std::max(home->left(), std::min(r.left(), home->right() + 1 - r.width())));
    r.moveTop(std::max(home->top(), std::min(r.top(), home->bottom() + 1 - r.height())));
    return r;
}

namespace {

const QString pendingName = QStringLiteral("velmora_place_pending");

// A frame brought into view, its title bar `titleHeight` rows high, or kept
// within `within` where that is given.
QRect inView(const QRect& frame, int titleHeight, const QRect& within) {
    return within.isValid() ? keptWithin(frame, within) : frameInView(frame, titleHeight, availableAreas());
}

// The frame a window manager put around a shown window, where it did.
bool framed(const QWidget* window) { return window->isVisible() && window->frameGeometry() != window->geometry(); }

QMargins frameMargins(const QWidget* window) {
    const QRect frame = window->frameGeometry(), client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// Moves and sizes a framed window so that its frame lies at `frame`.
void setFrame(QWidget* window, const QRect& frame) {
    const QRect client = frame.marginsRemoved(frameMargins(window));
    if (client != window->geometry()) window->setGeometry(client);
}

// The size a window takes when asked for `size`: no less than its layout needs.
QSize takes(const QWidget* window, const QSize& size) {
    return size.expandedTo(window->minimumSize()).expandedTo(window->minimumSizeHint());
}

// A window placed before it was framed. As it shows (before it is mapped),
// unless it was moved elsewhere meanwhile, it is placed again with the size
// it has then (a minimum it got since may have widened it) and, placed by its
// frame, the frame's place goes to the window system. Once the window manager
// has framed it, it is placed as asked with the frame it was given, its title
// bar as high as it is. A window that shows maximized (or full screen, or
// minimized) is left as it is; one never framed (no window manager) keeps its
// place.
class PlaceWhenFramed : public QObject {
public:
    // `asked` is the client area asked for; with `byFrame` its corner is the frame's.
    PlaceWhenFramed(QWidget* window, const QRect& asked, bool byFrame, const QRect& within)
        : QObject(window), window_(window), asked_(asked), byFrame_(byFrame), within_(within) {
        setObjectName(pendingName);
        place();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!native_ && watched == window_ && event->type() == QEvent::Show) {
            // Shown maximized, its normal place is set already; moved meanwhile, it is someone else's.
            QWindow* handle = window_->windowHandle();
            if (!handle || corner() != placed_ || unplaced()) {
                finish();
                return false;
            }
            place();
            if (byFrame_) handle->setFramePosition(placed_);
            native_ = handle;
            handle->installEventFilter(this);
            check();
        } else if (native_ &&
                   ((watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) ||
                    (watched == native_ && event->type() == QEvent::Expose))) {
            // The widget's own events come once its geometry is the new one.
            check();
        }
        return false;
    }

private:
    void place() {
        // Unframed, its client's size stands for the frame's, and its top rows for
        // the title bar: where no window manager frames it, they are its menu bar,
        // which must be in reach. A title bar's own height is checked once it has one.
        const QRect asked(asked_.topLeft(), takes(window_, window_->size()));
        const QRect r = inView(asked, likelyFrame().top(), within_);
        if (byFrame_) {
            window_->resize(r.size());
            window_->move(r.topLeft());
        } else {
            window_->setGeometry(r);
        }
        placed_ = corner();
    }
    // The corner placed: the frame's or the client's, as asked.
    QPoint corner() const { return byFrame_ ? window_->pos() : window_->geometry().topLeft(); }
    bool unplaced() const {
        return window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
    }
    void check() {
        if (!window_->isVisible()) return;
        if (unplaced()) {
            finish();
            return;
        }
        if (!framed(window_)) return;
        const QMargins m = frameMargins(window_);
        const QRect asked(asked_.topLeft(), takes(window_, asked_.size()));
        const QRect frame = byFrame_ ? QRect(asked.topLeft(), asked.size().grownBy(m)) : asked.marginsAdded(m);
        finish();
        setFrame(window_, inView(frame, m.top(), within_));
    }
    void finish() {
        window_->removeEventFilter(this);
        if (native_) native_->removeEventFilter(this);
        deleteLater();
    }

    QWidget* window_;
    QPointer<QWindow> native_;
    QRect asked_;
    bool byFrame_;
    QRect within_;
    QPoint placed_;
};

void dropPending(QWidget* window) {
    for (QObject* pending : window->findChildren<QObject*>(pendingName, Qt::FindDirectChildrenOnly)) delete pending;
}

}  // namespace

void placeFrame(QWidget* window, QPoint framePos, const QRect& within) {
    dropPending(window);
    framePos = reachable(framePos);
    if (framed(window)) {
        const QRect frame(framePos, window->frameGeometry().size());
        setFrame(window, inView(frame, frameMargins(window).top(), within));
        return;
    }
    new PlaceWhenFramed(window, QRect(framePos, window->size()), true, within);
}

void placeClient(QWidget* window, const QRect& given, const QRect& within) {
    dropPending(window);
    const QRect client = reachable(given);
    if (framed(window)) {
        const QMargins m = frameMargins(window);
        setFrame(window, inView(client.marginsAdded(m), m.top(), within));
        return;
    }
    window->resize(client.size());
    new PlaceWhenFramed(window, client, false, within);
}

void placeRestored(QWidget* window, bool restored, bool maximized, const QVariant& pos, const QVariant& size,
                   const QRect& within) {
    const QRect normal = window->normalGeometry();
    window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    if ((!maximized || !restored) && pos.isValid()) {
        if (size.isValid()) window->resize(size.toSize().boundedTo(QSize(int(farthest), int(farthest))));
        placeFrame(window, pos.toPoint(), within);
    } else {
        placeClient(window, normal, within);
    }
    if (maximized) window->showMaximized();
}
