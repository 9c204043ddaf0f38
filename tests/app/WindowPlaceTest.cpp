// The main window's place across starts without a window manager: on the
// offscreen platform, which stands in for one (a frame of its own, windows
// maximized to the screen), and on a bare X server, where nothing frames or
// maximizes a window (the ctest entry app_no_window_manager_xvfb).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <climits>
#include <string>

#include "app/velmora_editor.h"
#include "support/core/Settings.h"
#include "support/widgets/MainWindowRef.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/WaitFor.h"

namespace {

using testsupport::waitFor;

class WithoutWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("VELMORA_TEST_WINDOW_MANAGER") == "openbox") GTEST_SKIP() << "the run under a window manager";
        browsertest::freshSettingsAtSampleServer();
    }
    void TearDown() override { setMainWindow(nullptr); }

    void show(velmora_editor& w) {
        setMainWindow(&w);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    static std::string text(const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    }

    RecordingPrompt prompt;
};

// Closed maximized, the window comes back maximized start after start, and
// taken back to its size it goes to the place and size it had just before it
// was maximized, not where an older run closed it.
TEST_F(WithoutWindowManager, AWindowClosedMaximizedUnmaximizesWhereItWasStartAfterStart) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect before;  // the frame just before it was maximized
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(show(w));
        // An older run leaves it at one place; this one closes maximized at another.
        w.move(area.topLeft() + QPoint(5, 5));
        w.close();
    }
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(show(w));
        w.move(area.topLeft() + QPoint(30, 20));
        ASSERT_TRUE(waitFor([&] { return w.pos() == area.topLeft() + QPoint(30, 20); }));
        before = w.frameGeometry();
        w.showMaximized();
        ASSERT_TRUE(waitFor([&] { return w.isMaximized(); }));
        w.close();
    }
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(show(w));
        EXPECT_TRUE(w.isMaximized());
        w.showNormal();
        EXPECT_TRUE(waitFor([&] { return !w.isMaximized() && w.frameGeometry() == before; }))
            << text(w.frameGeometry()) << " not " << text(before);
        w.showMaximized();
        w.close();
    }
}

// A place saved off every screen, or with the window's top rows (its menu bar,
// where nothing frames it) above the area, or a size larger than the available
// area, comes back within that area, as far as the window's least size lets it
// (on the offscreen platform's small screen the window is wider than the
// screen: it then lies along the area's left edge); so does a place or size
// at the integers' limits, as a corrupt settings file may hold.
TEST_F(WithoutWindowManager, ASavedPlaceOffTheScreenOrASizeLargerThanItComesBackWithin) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QSize least;
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(show(w));
        least = w.minimumSizeHint();
        w.close();
    }
    const struct {
        const char* what;
        QPoint saved;
        QSize size;
        bool whole;  // all of the area taken, as far as the least size lets it
    } cases[] = {
        {"past the right edge", {area.right() + 50, area.top() + 10}, least, false},
        {"far above and left", {-3000, -3000}, least, false},
        {"larger than the area", area.topLeft(), area.size() + QSize(100, 100), true},
        {"its top rows above the area", {area.left() + 150, area.top() - 200}, least.expandedTo({800, 560}), false},
        {"at the integers' far end", {INT_MAX, INT_MAX}, least, false},
        {"at the integers' near end", {INT_MIN, INT_MIN}, least, false},
        {"as large as the integers go", {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, true},
        {"as large as the integers go, from their far end", {INT_MAX, INT_MAX}, {INT_MAX, INT_MAX}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto settings = makeSettings();
            settings->setValue(QStringLiteral("mainwindow/pos"), c.saved);
            settings->setValue(QStringLiteral("mainwindow/size"), c.size);
        }
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(show(w));
        QRect f;
        const bool within = waitFor([&] {
            f = w.frameGeometry();
            // What the window needs at least, its docks laid out, may be more than the first size hint.
            const QSize need = least.expandedTo(w.minimumSizeHint()).expandedTo(w.minimumSize());
            const QSize most = area.size().expandedTo(need + (f.size() - w.size()));
            const bool fits = f.width() <= most.width() && f.height() <= most.height();
            const bool in = area.contains(f.topLeft()) && (f.right() <= area.right() || f.left() == area.left()) &&
                            (f.bottom() <= area.bottom() || f.top() == area.top());
            return fits && in && (!c.whole || (f.topLeft() == area.topLeft() && f.size() == most));
        });
        EXPECT_TRUE(within) << text(f) << " in " << text(area);
        w.close();
    }
}

}  // namespace
