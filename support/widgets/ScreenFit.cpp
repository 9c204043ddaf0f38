#include "support/widgets/ScreenFit.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>

#include <algorithm>

QRect windowArea(const QWidget* anchor) {
    QScreen* screen = anchor ? anchor->window()->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect();
    // The window manager's title bar and borders lie outside the window's own size.
    const QStyle* style = QApplication::style();
    const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight);
    return screen->availableGeometry().adjusted(border, title + border, -border, -border);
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

void keepWithin(QWidget* window, const QRect& area) {
    if (area.isEmpty()) return;
    QRect r = window->geometry();
    r.setSize(r.size().boundedTo(area.size()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    if (r != window->geometry()) window->setGeometry(r);
}
