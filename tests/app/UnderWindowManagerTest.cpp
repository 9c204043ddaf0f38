// The editor under a window manager that frames its windows (a title bar and
// a border around each, as a desktop's): the main window opens where it closed
// start after start, a floating dock in its layout included, and one saved off
// the screen comes back; the whole program, started again and again with its
// update check finding no network, takes the keyboard at once.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/velmora_editor.h"
#include "support/core/Settings.h"
#include "support/widgets/MainWindowRef.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowManager.h"
#include "velmora/Version.h"

namespace {

using testsupport::waitFor;
using testsupport::WindowManager;
using testsupport::XClient;

class UnderWindowManager : public testsupport::UnderWindowManagerTest {
protected:
    void SetUp() override {
        UnderWindowManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        browsertest::freshSettingsAtSampleServer();
    }
    void TearDown() override { setMainWindow(nullptr); }

    // Shown as the main window, and framed.
    void showFramed(velmora_editor& w) {
        setMainWindow(&w);
        UnderWindowManagerTest::showFramed(w);
    }
    // The title bar (the frame's top) within the available area of a screen.
    static bool titleBarInView(const QRect& frame) {
        const QRect title(frame.topLeft(), QSize(frame.width(), 20));
        for (const QScreen* s : QGuiApplication::screens())
            if (s->availableGeometry().contains(title)) return true;
        return false;
    }

    RecordingPrompt prompt;
};

// The user left the window at a place of their own with the Description dock
// floating beside it. Three starts: each shows it there, its title bar in
// view, and saves that same place again.
TEST_F(UnderWindowManager, TheMainWindowOpensWhereItClosedStartAfterStart) {
    QPoint saved;
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        w.form().descriptionDockWidget->setFloating(true);
        w.move(140, 90);
        // There as the X server and the toolkit see it.
        ASSERT_TRUE(
            waitFor([&] { return frameOnScreen(w).topLeft() == QPoint(140, 90) && w.pos() == QPoint(140, 90); }, 5000));
        w.close();
        saved = makeSettings()->value(QStringLiteral("mainwindow/pos")).toPoint();
        ASSERT_EQ(saved, QPoint(140, 90));
    }
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_TRUE(w.form().descriptionDockWidget->isFloating()) << "the layout restored";
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        const QRect frame = frameOnScreen(w);
        EXPECT_EQ(frame.topLeft(), saved) << "shown elsewhere than it closed";
        EXPECT_EQ(w.pos(), saved);
        EXPECT_TRUE(titleBarInView(frame));
        if (start == 3)
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                testsupport::screenshotPath(QStringLiteral("main-window-under-window-manager")));
        w.close();
        EXPECT_EQ(makeSettings()->value(QStringLiteral("mainwindow/pos")).toPoint(), saved) << "saved elsewhere";
    }
}

// A position saved where the title bar lies off every screen (another screen
// once, or a window dragged up too far): the window comes back into the
// available area, its title bar and menu bar in reach.
TEST_F(UnderWindowManager, ASavedPositionOffTheScreenComesBackIntoView) {
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        w.resize(900, 600);
        w.close();
    }
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint off : {QPoint(150, -40), QPoint(-2000, 200), QPoint(available.right() + 50, 300)}) {
        SCOPED_TRACE(testing::Message() << "saved at " << off.x() << "," << off.y());
        makeSettings()->setValue(QStringLiteral("mainwindow/pos"), off);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        const QRect frame = frameOnScreen(w);
        EXPECT_TRUE(titleBarInView(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_TRUE(available.contains(frame)) << "the whole window brought into the area";
        // The menu bar, under the title bar, is where a click reaches it.
        const QPoint menu = w.menuBar()->mapToGlobal(QPoint(5, 5));
        EXPECT_TRUE(available.contains(menu));
        w.close();
    }
}

// The whole program, started three times from one settings store, with the
// automatic update check on and no network (the check ends at once with
// nothing to show, after its progress came and went): each time Ctrl+Q,
// typed as soon as the window is up, quits it. Before, the window the
// window manager had given the keyboard took no key until it was clicked.
TEST_F(UnderWindowManager, AfterTheStartUpCheckTheProgramTakesKeysAtOnceStartAfterStart) {
#ifndef VELMORA_EDITOR_PROGRAM
    GTEST_SKIP() << "the editor program is not built here";
#else
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // An address nothing answers at: a port just freed.
    quint16 closed = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length), 0);
        closed = ntohs(at.sin_port);
        ::close(probe);
    }
    const QString offline = QStringLiteral("https://127.0.0.1:%1").arg(closed);
    {
        QSettings settings(home.path() + QStringLiteral("/config/Dravik/Velmora Editor.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("version/automaticUpdateCheck"), true);
        settings.setValue(QStringLiteral("version3/editorVersion"), QString::fromLatin1(velmora::VERSION_TEXT));
        settings.setValue(QStringLiteral("sendAnonymousTelemetry"), false);
        settings.setValue(QStringLiteral("web/origin"), offline);
        settings.setValue(QStringLiteral("loomhall/origin"), offline);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("VELMORA_SIM_DIR"), home.path() + QStringLiteral("/sim"));
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        QProcess editor;
        editor.setProcessEnvironment(env);
        editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        editor.start(QStringLiteral(VELMORA_EDITOR_PROGRAM), QStringList());
        ASSERT_TRUE(editor.waitForStarted(10000));
        // Up: its main window has the keyboard, and the check's progress came
        // and went (where it was too quick to be seen, a while went by).
        xcb_window_t main = XCB_WINDOW_NONE;
        bool progressSeen = false;
        QElapsedTimer sinceUp;
        const bool up = waitFor(
            [&] {
                const std::vector<xcb_window_t> windows = x.windowsOf(editor.processId());
                for (xcb_window_t w : windows)
                    if (x.title(w).startsWith(QLatin1String("Velmora Editor - "))) main = w;
                progressSeen = progressSeen || windows.size() > 1;
                if (main == XCB_WINDOW_NONE || x.inputFocus() != main || windows.size() != 1) return false;
                if (!sinceUp.isValid()) sinceUp.start();
                return progressSeen || sinceUp.elapsed() > 3000;
            },
            60000);
        EXPECT_TRUE(up) << "the main window never had the keyboard alone";
        x.type('q', true);
        const bool quit = editor.waitForFinished(15000);
        EXPECT_TRUE(quit) << "Ctrl+Q did nothing; windows " << x.windowsOf(editor.processId()).size() << " focus "
                          << x.inputFocus() << " main " << main << " seen " << progressSeen << " waited "
                          << sinceUp.elapsed();
        if (!quit) {
            if (main != XCB_WINDOW_NONE) x.close(main);
            if (!editor.waitForFinished(10000)) editor.kill();
            editor.waitForFinished(5000);
        }
        EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
    }
#endif
}

}  // namespace
