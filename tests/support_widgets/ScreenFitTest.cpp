// Windows that fit their screen: a dialog of a grid of fields in a scroll
// area over a row of buttons, fitted into rooms of several sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <climits>

#include "support/widgets/ScreenFit.h"
#include "tests/support/Screenshot.h"

namespace {

// Fields of 10 rows by 4 columns, then OK and Cancel.
struct FieldsDialog {
    FieldsDialog() {
        auto* outer = new QVBoxLayout(&dialog);
        scroll = new QScrollArea(&dialog);
        scroll->setWidgetResizable(true);
        auto* fields = new QWidget(scroll);
        auto* grid = new QGridLayout(fields);
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 4; ++c) {
                auto* e = new QLineEdit(fields);
                e->setMinimumWidth(150);
                grid->addWidget(e, r, c);
            }
        scroll->setWidget(fields);
        outer->addWidget(scroll, 1);
        auto* row = new QHBoxLayout;
        row->addStretch();
        ok = new QPushButton(QStringLiteral("OK"), &dialog);
        cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
        row->addWidget(ok);
        row->addWidget(cancel);
        outer->addLayout(row);
    }
    // The whole of a widget lies within the dialog.
    bool inView(const QWidget* w) const {
        return dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()));
    }
    QDialog dialog;
    QScrollArea* scroll = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

TEST(ScreenFit, ADialogKeepsItsDesignSizeWhereItFitsAndScrollsWhereNot) {
    const QSize design(760, 480);
    const struct {
        const char* name;
        QSize room;
        QSize size;  // empty: the room's
        bool vertical, horizontal;
    } cases[] = {
        {"fits", {1920, 1040}, design, false, false},
        {"too short", {1024, 240}, {760, 240}, true, false},
        {"too narrow", {480, 1040}, {480, 0}, false, true},
        {"too small", {420, 220}, {420, 220}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FieldsDialog d;
        fitToArea(&d.dialog, design, d.scroll, QRect(QPoint(0, 0), c.room));
        d.dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog));
        QApplication::processEvents();
        testsupport::screenshot(&d.dialog,
                                QStringLiteral("screen-fit-") + QString::fromLatin1(c.name).replace(' ', '-'));
        EXPECT_LE(d.dialog.width(), c.room.width());
        EXPECT_LE(d.dialog.height(), c.room.height());
        if (c.size.width() > 0) {
            EXPECT_EQ(d.dialog.width(), c.size.width());
        }
        if (c.size.height() > 0) {
            EXPECT_EQ(d.dialog.height(), c.size.height());
        }
        EXPECT_TRUE(d.inView(d.ok));
        EXPECT_TRUE(d.inView(d.cancel));
        EXPECT_EQ(d.scroll->verticalScrollBar()->maximum() > 0, c.vertical);
        EXPECT_EQ(d.scroll->horizontalScrollBar()->maximum() > 0, c.horizontal);
    }
}

TEST(ScreenFit, AWindowMovesIntoTheRoomAndShrinksToIt) {
    QWidget w;
    const QRect room(0, 30, 1024, 570);
    const struct {
        QRect given, kept;
    } cases[] = {{{100, 100, 600, 400}, {100, 100, 600, 400}},
                 {{900, 500, 600, 400}, {424, 200, 600, 400}},
                 {{-50, 0, 1400, 900}, {0, 30, 1024, 570}}};
    for (const auto& c : cases) {
        w.setGeometry(c.given);
        keepWithin(&w, room);
        EXPECT_EQ(w.geometry(), c.kept);
    }
}

// A saved window frame opens where it was while any of its title bar (20
// rows) shows on a screen; off every screen it comes into the nearest one, as
// whole as it fits; larger than its screen's area, it is reduced to it.
TEST(ScreenFit, ATitleBarOffEveryScreenComesIntoTheNearestAndAFrameFitsItsScreen) {
    const QList<QRect> one = {QRect(0, 0, 1600, 1000)};
    const QList<QRect> two = {QRect(0, 0, 1600, 1000), QRect(1600, 200, 1280, 800)};
    const struct {
        const char* what;
        QList<QRect> areas;
        QRect frame;
        QRect at;  // empty: where it was
    } cases[] = {
        {"within", one, {154, 80, 1282, 821}, {}},
        {"partly off the right, its title bar still in reach", one, {900, 100, 1282, 821}, {}},
        {"half its title bar above the screen", one, {154, -10, 1282, 821}, {}},
        {"the title bar just above the screen", one, {154, -20, 1282, 821}, {154, 0, 1282, 821}},
        {"far above", one, {154, -400, 1282, 821}, {154, 0, 1282, 821}},
        {"off the left", one, {-3000, 300, 1282, 821}, {0, 179, 1282, 821}},
        {"below", one, {100, 1200, 800, 600}, {100, 400, 800, 600}},
        {"larger than the screen, off it", one, {-2000, -2000, 2000, 1200}, {0, 0, 1600, 1000}},
        {"taller than the screen", one, {300, 50, 800, 1100}, {300, 0, 800, 1000}},
        {"wider than the screen, partly off the right", one, {900, 100, 1700, 600}, {0, 100, 1600, 600}},
        {"across two screens", two, {1200, 100, 800, 600}, {}},
        {"above the second screen, nearer the first", two, {1700, 0, 800, 150}, {800, 0, 800, 150}},
        {"above the second screen", two, {2000, -100, 800, 150}, {2000, 200, 800, 150}},
        {"off the second screen's right", two, {5000, 400, 800, 600}, {2080, 400, 800, 600}},
        {"on the second screen, larger than it", two, {1700, 250, 1400, 900}, {1600, 200, 1280, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(frameInView(c.frame, 20, c.areas), c.at.isEmpty() ? c.frame : c.at);
    }
}

// Frames at the integers' limits (a corrupt saved place) come into the area
// like any other frame off it, their edges computed without overflow.
TEST(ScreenFit, AFrameAtTheIntegersLimitsComesIntoTheArea) {
    const QList<QRect> one = {QRect(0, 0, 1600, 1000)};
    const struct {
        const char* what;
        QRect frame;
        QRect at;
    } cases[] = {
        {"at the far bottom right",
         {QPoint(INT_MAX - 799, INT_MAX - 559), QPoint(INT_MAX, INT_MAX)},
         {800, 440, 800, 560}},
        {"at the far top left", {QPoint(INT_MIN, INT_MIN), QPoint(INT_MIN + 799, INT_MIN + 559)}, {0, 0, 800, 560}},
        {"across every integer", {QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX)}, {0, 0, 1600, 1000}},
        {"far left, as tall as the integers go",
         {QPoint(INT_MIN, 0), QPoint(INT_MIN + 799, INT_MAX)},
         {0, 0, 800, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(frameInView(c.frame, 20, one), c.at);
        EXPECT_EQ(keptWithin(c.frame, one.first()), c.at);
    }
}

// Where a window goes as it is about to show, before any window manager
// frames it (with none, it stays there): its top rows (a likely title bar's
// height, its menu bar where nothing frames it) within the available area,
// whole where they were not, and a saved place or size of any value taken
// without overflow.
TEST(ScreenFit, AWindowAboutToShowHasItsTopRowsInReach) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize half = area.size() / 2;
    const int rows = likelyFrame().top();
    ASSERT_GT(rows, 2);
    const struct {
        const char* what;
        QPoint pos;
        QSize size;
        QRect at;  // empty: where it was saved, at its size
    } cases[] = {
        {"within", area.topLeft() + QPoint(40, 30), half, {}},
        {"its top row alone in the area", {area.left() + 40, area.top() - rows + 1}, half, {}},
        {"its top rows above the area",
         {area.left() + 40, area.top() - 200},
         half,
         {area.topLeft() + QPoint(40, 0), half}},
        {"at the integers' top", {area.left() + 40, INT_MIN}, half, {area.topLeft() + QPoint(40, 0), half}},
        {"at the integers' bottom right",
         {INT_MAX, INT_MAX},
         half,
         {area.bottomRight() - QPoint(half.width(), half.height()) + QPoint(1, 1), half}},
        {"as large as the integers go", {INT_MAX, INT_MAX}, {INT_MAX, INT_MAX}, area},
        {"as large as the integers go, at the top left", {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, area},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget w;
        w.resize(half);
        placeRestored(&w, false, false, c.pos, c.size);
        EXPECT_EQ(QRect(w.pos(), w.size()), c.at.isEmpty() ? QRect(c.pos, c.size) : c.at);
    }
}

}  // namespace
