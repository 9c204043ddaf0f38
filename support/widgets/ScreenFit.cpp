#include "support/widgets/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

QMargins likelyFrame() {
    const QStyle* style = QApplication::style();
    const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight);
    return QMargins(border, title + border, border, border);
}

QRect windowArea(const QWidget* anchor) {
    QScreen* screen = anchor ? anchor->window()->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect();
    // The window manager's title bar and borders lie outside the window's own size.
    return screen->availableGeometry() - likelyFrame();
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
    r.setSize(r.size().boundedTo(area.size()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}

void keepWithin(QWidget* window, const QRect& area) {
    const QRect r = keptWithin(window->geometry(), area);
    if (r != window->geometry()) window->setGeometry(r);
}

QPoint titleBarInView(const QRect& frame, int titleHeight, const QList<QRect>& areas) {
    const QRect title(frame.topLeft(), QSize(frame.width(), std::max(titleHeight, 1)));
    // Where any of it shows, the user can still take it by its title bar.
    if (areas.isEmpty() || std::any_of(areas.begin(), areas.end(), [&](const QRect& a) { return a.intersects(title); }))
        return frame.topLeft();
    // The screen it covers most, or else the one nearest to its title bar.
    const auto distance = [&title](const QRect& a) {
        const int dx = std::max({a.left() - title.right(), title.left() - a.right(), 0});
        const int dy = std::max({a.top() - title.bottom(), title.top() - a.bottom(), 0});
        return qint64(dx) * dx + qint64(dy) * dy;
    };
    const QRect* nearest = &areas.first();
    qint64 most = std::numeric_limits<qint64>::min();
    for (const QRect& a : areas) {
        const QRect shared = a.intersected(frame);
        const qint64 covered = shared.isEmpty() ? -distance(a) - 1 : qint64(shared.width()) * shared.height();
        if (covered > most) {
            most = covered;
            nearest = &a;
        }
    }
    // Moved whole into that area as far as its size allows, the title bar first.
    QRect r = frame;
    r.moveLeft(std::max(nearest->left(), std::min(r.left(), nearest->right() + 1 - r.width())));
    r.moveTop(std::max(nearest->top(), std::min(r.top(), nearest->bottom() + 1 - r.height())));
    return r.topLeft();
}

namespace {

// Hands a window's frame position to the window system as the window shows
// (before it is mapped), unless it was moved elsewhere meanwhile.
class FrameOnShow : public QObject {
public:
    FrameOnShow(QWidget* window, QPoint at) : QObject(window), at_(at) {
        setObjectName(QStringLiteral("velmora_frame_on_show"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent() || event->type() != QEvent::Show) return false;
        auto* window = static_cast<QWidget*>(watched);
        QWindow* handle = window->windowHandle();
        if (handle && window->pos() == at_) handle->setFramePosition(at_);
        window->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    QPoint at_;
};

}  // namespace

void placeFrame(QWidget* window, QPoint framePos) {
    for (QObject* pending :
         window->findChildren<QObject*>(QStringLiteral("velmora_frame_on_show"), Qt::FindDirectChildrenOnly))
        delete pending;
    const bool framed = window->isVisible();
    const QRect frame = framed ? QRect(framePos, window->frameGeometry().size())
                               : QRect(framePos, window->size()).marginsAdded(likelyFrame());
    const int title = framed ? window->geometry().top() - window->frameGeometry().top() : likelyFrame().top();
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    framePos = titleBarInView(QRect(framePos, frame.size()), title, areas);
    window->move(framePos);
    if (!framed) new FrameOnShow(window, framePos);
}
