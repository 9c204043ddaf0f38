// The editor under a window manager that frames its windows (a title bar and
// a border around each, as a desktop's): the main window opens where it closed
// start after start, a floating dock in its layout included (and above it),
// closed maximized it un-maximizes where it was, and one saved off the screen
// (or its title bar under a panel, or larger than the screen, or on a second
// screen) comes back into view; the whole program, started again and again
// with its update check finding no network, takes the keyboard at once.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <qpa/qwindowsysteminterface.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/core/WebGetTask.h"
#include "app/velmora_editor.h"
#include "support/core/Settings.h"
#include "support/widgets/MainWindowRef.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowManager.h"
#include "tests/support/https/HttpsTestServer.h"
#include "tools/loomhall-server/MakerSampleService.h"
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

    // A place and size as an earlier run saved them.
    static void savePlace(const QPoint& pos, const QSize& size) {
        auto settings = makeSettings();
        settings->setValue(QStringLiteral("mainwindow/pos"), pos);
        settings->setValue(QStringLiteral("mainwindow/size"), size);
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
        setMainWindow(&w);
        // Mapped there, not a title bar off and moved once framed.
        EXPECT_EQ(showMapped(w).topLeft(), saved) << "mapped elsewhere than it closed";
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

#ifdef VELMORA_EDITOR_PROGRAM
// The whole editor program, with settings, data and simulated devices of its
// own in a scratch home; the sharing service reached nowhere.
struct EditorProgram {
    EditorProgram() {
        EXPECT_TRUE(home.isValid());
        // An address nothing answers at: a port just freed.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length), 0);
        ::close(probe);
        offline = QStringLiteral("https://127.0.0.1:%1").arg(ntohs(at.sin_port));
        QSettings s = settings();
        s.setValue(QStringLiteral("version/automaticUpdateCheck"), true);
        s.setValue(QStringLiteral("version3/editorVersion"), QString::fromLatin1(velmora::VERSION_TEXT));
        s.setValue(QStringLiteral("sendAnonymousTelemetry"), false);
        s.setValue(QStringLiteral("web/origin"), offline);
        s.setValue(QStringLiteral("loomhall/origin"), offline);
    }
    QSettings settings() const {
        return QSettings(home.path() + QStringLiteral("/config/Dravik/Velmora Editor.conf"), QSettings::IniFormat);
    }
    void start(QProcess& editor) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("VELMORA_SIM_DIR"), home.path() + QStringLiteral("/sim"));
        editor.setProcessEnvironment(env);
        editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        editor.start(QStringLiteral(VELMORA_EDITOR_PROGRAM), QStringList());
        EXPECT_TRUE(editor.waitForStarted(10000));
    }
    // Ends it where a test left it running.
    static void end(XClient& x, QProcess& editor, xcb_window_t main) {
        if (editor.state() == QProcess::NotRunning) return;
        if (main != XCB_WINDOW_NONE) x.close(main);
        if (!editor.waitForFinished(10000)) editor.kill();
        editor.waitForFinished(5000);
    }
    // The window of the program's with the title, or none.
    static xcb_window_t windowTitled(XClient& x, const QProcess& editor, const QString& prefix) {
        for (xcb_window_t w : x.windowsOf(editor.processId()))
            if (x.title(w).startsWith(prefix)) return w;
        return XCB_WINDOW_NONE;
    }

    QTemporaryDir home;
    QString offline;
};
#endif

// The whole program, started three times from one settings store, with the
// automatic update check on and no network (the check ends at once with
// nothing to show, after its progress came and went): each time Ctrl+Q,
// typed as soon as the window is up, quits it. Before, the window the
// window manager had given the keyboard took no key until it was clicked.
TEST_F(UnderWindowManager, AfterTheStartUpCheckTheProgramTakesKeysAtOnceStartAfterStart) {
#ifndef VELMORA_EDITOR_PROGRAM
    GTEST_SKIP() << "the editor program is not built here";
#else
    EditorProgram program;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        QProcess editor;
        program.start(editor);
        // Up: its main window has the keyboard, and the check's progress came
        // and went (where it was too quick to be seen, a while went by).
        xcb_window_t main = XCB_WINDOW_NONE;
        bool progressSeen = false;
        QElapsedTimer sinceUp;
        const bool up = waitFor(
            [&] {
                const std::vector<xcb_window_t> windows = x.windowsOf(editor.processId());
                main = EditorProgram::windowTitled(x, editor, QStringLiteral("Velmora Editor - "));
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
        EditorProgram::end(x, editor, main);
        EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
    }
#endif
}

// The update server is slow to answer. While "Checking for Updates..." shows,
// the user clicks into another program's window and works there. The offer
// that comes then waits unshown, takes no keyboard, brings the editor to no
// front, and the main window asks for the user's attention: a Return meant
// for the other program does not press "Download Latest Editor". Back in the
// editor by a click on its main window, the offer shows, modal, with the
// keyboard; Escape after its quiet time closes it, and Ctrl+Q quits at once.
TEST_F(UnderWindowManager, AnOfferThatComesWhileTheUserIsInAnotherProgramLeavesThemThere) {
#ifndef VELMORA_EDITOR_PROGRAM
    GTEST_SKIP() << "the editor program is not built here";
#else
    HttpsTestServer server;
    MakerSampleService maker(MakerSampleService::defaultKeyPath(), {true, false});
    ASSERT_TRUE(maker.canSign());
    maker.addRoutes(server);
    server.setInterceptor([](const httplib::Request& request, httplib::Response&) {
        if (request.path == CheckForUpdatesTask::PATH) std::this_thread::sleep_for(std::chrono::seconds(3));
        return false;
    });
    ASSERT_TRUE(server.start());
    EditorProgram program;
    {
        QSettings settings = program.settings();
        settings.setValue(QStringLiteral("web/origin"), QString::fromStdString(server.origin()));
        settings.setValue(QStringLiteral("web/ca_bundle"), QString::fromStdString(server.caBundlePath()));
    }
    QProcess editor;
    program.start(editor);
    xcb_window_t main = XCB_WINDOW_NONE;
    // Up, its check still asking: the check's progress has the keyboard, as
    // the window manager gave it (the user is in the editor).
    ASSERT_TRUE(waitFor(
        [&] {
            main = EditorProgram::windowTitled(x, editor, QStringLiteral("Velmora Editor - "));
            const std::vector<xcb_window_t> windows = x.windowsOf(editor.processId());
            const xcb_window_t focus = x.inputFocus();
            return main != XCB_WINDOW_NONE && focus != main &&
                   std::find(windows.begin(), windows.end(), focus) != windows.end();
        },
        60000))
        << "the check's progress never took the keyboard";
    // The user reads it a moment before going elsewhere (a program busy still
    // as the progress shows may yet ask for the keyboard for it: not this test's case).
    QTest::qWait(1000);
    const xcb_window_t other = x.makeWindow(QRect(300, 250, 700, 500), "Another Program");
    ASSERT_TRUE(waitFor([&] { return x.managed(other); }));
    for (int click = 0; click < 3 && x.inputFocus() != other; ++click) {
        x.click(x.geometryOf(other).center());
        waitFor([&] { return x.inputFocus() == other; }, 3000);
    }
    ASSERT_EQ(x.inputFocus(), other) << "the other program's window never took the keyboard";

    // The offer comes: it waits unshown, and the main window asks for attention.
    ASSERT_TRUE(waitFor([&] { return x.hasState(main, "_NET_WM_STATE_DEMANDS_ATTENTION"); }, 30000))
        << "the editor never asked for attention";
    QTest::qWait(500);
    EXPECT_EQ(EditorProgram::windowTitled(x, editor, QStringLiteral("Editor Update Available")), XCB_WINDOW_NONE)
        << "the offer showed while the user was in another program";
    EXPECT_EQ(x.inputFocus(), other) << "the editor took the keyboard";
    EXPECT_EQ(x.activeWindow(), other);
    EXPECT_TRUE(x.above(other, main)) << "the editor came in front of the other program";
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        testsupport::screenshotPath(QStringLiteral("offer-held-while-in-another-program")));
    // Typed for the other program, after the offer's quiet time would have passed.
    QTest::qWait(1200);
    x.type(0xff0d /* Return */);
    QTest::qWait(800);
    EXPECT_EQ(editor.state(), QProcess::Running) << "the Return pressed \"Download Latest Editor\"";

    // Back in the editor by a click on its main window's title bar, where no box is.
    const QRect window = x.geometryOf(main);
    const QMargins frame = WindowManager::frameOf(x, main);
    x.click(QPoint(window.left() + 80, window.top() - frame.top() / 2));
    xcb_window_t offer = XCB_WINDOW_NONE;
    EXPECT_TRUE(waitFor(
        [&] {
            offer = EditorProgram::windowTitled(x, editor, QStringLiteral("Editor Update Available"));
            return offer != XCB_WINDOW_NONE && x.inputFocus() == offer;
        },
        10000))
        << "back in the editor, the offer has no keyboard";
    EXPECT_TRUE(x.hasState(offer, "_NET_WM_STATE_MODAL")) << "the window manager was not told the offer is modal";
    QTest::qWait(1300);
    x.type(0xff1b /* Escape */);
    EXPECT_TRUE(waitFor([&] {
        return EditorProgram::windowTitled(x, editor, QStringLiteral("Editor Update Available")) == XCB_WINDOW_NONE;
    })) << "Escape after the quiet time left the offer open";
    EXPECT_TRUE(waitFor([&] { return x.inputFocus() == main; }, 10000));
    x.type('q', true);
    EXPECT_TRUE(editor.waitForFinished(5000)) << "Ctrl+Q did not end the program at once";
    EditorProgram::end(x, editor, main);
    x.destroy(other);
#endif
}

// Closed maximized, by the window manager (a double click on its title bar)
// or by the program, the window comes back maximized start after start, and
// taken back to its size, by the program (showNormal) or by the window
// manager, it goes to the place and size it had just before it was
// maximized: never a title bar lower, and not where an older run closed it.
TEST_F(UnderWindowManager, AWindowClosedMaximizedUnmaximizesWhereItWasStartAfterStart) {
    const QPoint place(160, 110);  // the frame's corner
    const QSize size(900, 600);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool olderRun : {false, true}) {
        SCOPED_TRACE(olderRun ? "an older run closed elsewhere" : "never closed at its size");
        browsertest::freshSettingsAtSampleServer();
        if (olderRun) {
            velmora_editor w(nullptr, nullptr, nullptr, &prompt);
            ASSERT_NO_FATAL_FAILURE(showFramed(w));
            w.resize(700, 500);
            w.move(420, 260);
            ASSERT_TRUE(waitFor([&] { return frameOnScreen(w).topLeft() == QPoint(420, 260); }));
            w.close();
        }
        {
            velmora_editor w(nullptr, nullptr, nullptr, &prompt);
            ASSERT_NO_FATAL_FAILURE(showFramed(w));
            w.resize(size);
            w.move(place);
            ASSERT_TRUE(waitFor([&] { return frameOnScreen(w).topLeft() == place && w.size() == size; }));
            x.maximize(xcb_window_t(w.winId()), true);
            ASSERT_TRUE(waitFor([&] { return w.isMaximized(); }));
            w.close();
        }
        for (int start = 1; start <= 10; ++start) {
            SCOPED_TRACE(testing::Message() << "start " << start);
            velmora_editor w(nullptr, nullptr, nullptr, &prompt);
            ASSERT_NO_FATAL_FAILURE(showFramed(w));
            const xcb_window_t id = xcb_window_t(w.winId());
            EXPECT_TRUE(waitFor([&] { return w.isMaximized() && frameOnScreen(w) == available; })) << "not maximized";
            // Back to its size by the program on odd starts, by the window manager on even ones.
            if (start % 2)
                w.showNormal();
            else
                x.maximize(id, false);
            QRect frame;
            const bool back = waitFor([&] {
                frame = frameOnScreen(w);
                return !w.isMaximized() && frame.topLeft() == place && w.size() == size;
            });
            EXPECT_TRUE(back) << "un-maximized to " << frame.x() << "," << frame.y() << " " << w.width() << "x"
                              << w.height();
            if (!back) break;
            // Maximized again by the other side.
            if (start % 2)
                x.maximize(id, true);
            else
                w.showMaximized();
            ASSERT_TRUE(waitFor([&] { return w.isMaximized(); }));
            w.close();
        }
    }
}

// A busy editor hears its window manager's maximizing late: a step of it
// (the window moved to the screen's corner) comes before the word that the
// window is maximized. Taken back to its size, the window goes where it was.
TEST_F(UnderWindowManager, AMaximizingHeardLateLeavesTheWindowWhereItWas) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_NO_FATAL_FAILURE(showFramed(w));
    const QPoint place(160, 110);  // the frame's corner
    w.resize(900, 600);
    w.move(place);
    ASSERT_TRUE(waitFor([&] { return frameOnScreen(w).topLeft() == place && w.size() == QSize(900, 600); }));
    const QRect placed = w.geometry();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_NO_FATAL_FAILURE(maximizeWhileBusy(w));
    QWindowSystemInterface::handleGeometryChange(w.windowHandle(),
                                                 QRect(available.topLeft() + QPoint(0, 19), placed.size()));
    ASSERT_TRUE(waitFor([&] { return w.isMaximized() && w.width() > placed.width(); }));
    EXPECT_EQ(w.normalGeometry(), placed);
    w.showNormal();
    QRect frame;
    EXPECT_TRUE(waitFor([&] { return !w.isMaximized() && (frame = frameOnScreen(w)).topLeft() == place; }))
        << "un-maximized to " << frame.x() << "," << frame.y();
    w.close();
}

// A dock the saved layout holds floating, over a corner of the main window,
// shows above it as the window comes back, and stays above it, as a dock
// floated by hand does, when the user clicks the window's title bar or inside
// it (another program's window lay over them first) and when the window is
// moved: a drag by the title bar is a press there, then a move.
TEST_F(UnderWindowManager, AFloatingDockOfTheSavedLayoutStaysAboveItsWindow) {
    QPoint dockAt;
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        w.resize(900, 600);
        w.move(100, 80);
        QDockWidget* dock = w.form().descriptionDockWidget;
        dock->setFloating(true);
        // Placed by the user once the window manager has placed it.
        ASSERT_TRUE(waitFor([&] { return dock->isVisible() && stacked(w, *dock).dock >= 0; }));
        dock->resize(300, 250);
        dock->move(800, 150);
        ASSERT_TRUE(waitFor([&] { return frameOnScreen(w).topLeft() == QPoint(100, 80); }));
        // A floating dock draws its own title bar: its window is all of it.
        ASSERT_TRUE(waitFor([&] { return x.geometryOf(xcb_window_t(dock->winId())).topLeft() == QPoint(800, 150); }));
        const Stacked byHand = stacked(w, *dock);
        EXPECT_GT(byHand.dock, byHand.window) << "floated by hand, it shows above its window";
        dockAt = x.geometryOf(xcb_window_t(dock->winId())).topLeft();
        w.close();
    }
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    QDockWidget* dock = w.form().descriptionDockWidget;
    ASSERT_TRUE(dock->isFloating()) << "the layout restored";
    ASSERT_NO_FATAL_FAILURE(showFramed(w));
    expectDockStaysAbove(w, *dock, dockAt, QStringLiteral("main-window-floating-dock-above"));
}

// With a panel along the top of the screen (its strip reserved, as a task
// bar's): a frame saved with its title bar wholly above the available area,
// whether by the title bar's height or a few rows more, comes back just
// below the panel; one with half its title bar below the panel stays where it
// was; a saved size larger than the available area is reduced to it, the
// status bar in view.
TEST_F(UnderWindowManager, ATitleBarOffTheAreaComesBackWhateverItsHeightAndALargeWindowFitsTheArea) {
    const xcb_window_t panel = x.makePanel(QRect(0, 0, 1280, 40), {0, 0, 40, 0});
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(waitFor([&] { return screen->availableGeometry().top() == 40; })) << "the strip reserved";
    const QRect area = screen->availableGeometry();
    int title = 0;
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        title = w.geometry().top() - w.frameGeometry().top();
        w.close();
    }
    ASSERT_GT(title, 2);
    const struct {
        const char* what;
        QPoint saved;
        QSize size;
        QRect frame;  // the frame expected; its size empty where it is the saved one's and the frame's
    } cases[] = {
        {"the title bar just above", {200, area.top() - title}, {900, 600}, {200, area.top(), 0, 0}},
        {"the title bar and 5 rows above", {200, area.top() - title - 5}, {900, 600}, {200, area.top(), 0, 0}},
        {"half the title bar below the panel",
         {200, area.top() - title / 2},
         {900, 600},
         {200, area.top() - title / 2, 0, 0}},
        {"larger than the area", {area.left(), area.top()}, area.size() + QSize(100, 100), area},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        savePlace(c.saved, c.size);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        QRect frame;
        const bool there = waitFor([&] {
            frame = frameOnScreen(w);
            return frame.topLeft() == c.frame.topLeft() &&
                   (c.frame.size().isEmpty() ? w.size() == c.size : frame.size() == c.frame.size());
        });
        EXPECT_TRUE(there) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        const QWidget* status = w.form().statusBar;
        EXPECT_TRUE(area.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())) || c.frame.size().isEmpty())
            << "the status bar off the area";
        w.close();
    }
    x.destroy(panel);
    ASSERT_TRUE(waitFor([&] { return screen->availableGeometry() == screen->geometry(); }));
}

// Two screens, the second reaching past the first to the right and below (as
// Xvfb lays them out): the run with the ctest entry that gives them.
class TwoScreensUnderWindowManager : public UnderWindowManager {};

// A window saved where only the second screen shows its title bar comes back
// there; one larger than the first screen that fits the second keeps its size
// there; one saved past the second's right edge comes back into the second.
TEST_F(TwoScreensUnderWindowManager, AWindowOnTheSecondScreenComesBackThere) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the entry's X server has two screens";
    const QRect first = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect second =
        (screens[0] == QGuiApplication::primaryScreen() ? screens[1] : screens[0])->availableGeometry();
    ASSERT_GT(second.bottom(), first.bottom() + 200);
    ASSERT_GT(second.right(), first.right() + 200);
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        w.close();
    }
    const struct {
        const char* what;
        QPoint saved;
        QSize size;
        QPoint at;  // where the frame comes back; with `toRightEdge`, its x where its right is
        bool toRightEdge;
    } cases[] = {
        {"below the first screen", {100, first.bottom() + 40}, {900, 600}, {100, first.bottom() + 40}, false},
        {"larger than the first screen", second.topLeft(), first.size() + QSize(100, 100), second.topLeft(), false},
        {"past the second's right edge", {second.right() + 300, 100}, {900, 600}, {second.right(), 100}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        savePlace(c.saved, c.size);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_NO_FATAL_FAILURE(showFramed(w));
        QRect frame;
        const bool there = waitFor([&] {
            frame = frameOnScreen(w);
            return (c.toRightEdge ? QPoint(frame.right(), frame.top()) : frame.topLeft()) == c.at && w.size() == c.size;
        });
        EXPECT_TRUE(there) << frame.x() << "," << frame.y() << " " << w.width() << "x" << w.height();
        w.close();
    }
}
}  // namespace
