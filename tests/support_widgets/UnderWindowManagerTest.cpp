// Boxes the program raises, under a window manager that frames and focuses
// its windows as a desktop's does, typed at and clicked as a keyboard and a
// mouse do: the keyboard comes back after them at once, goes where the user
// puts it meanwhile, and stays with another program the user went to; a box
// that comes while the user is in another program leaves them there.
#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QX11Info>

#include <cstdlib>
#include <functional>
#include <memory>

#include "support/core/Prompt.h"
#include "support/widgets/MainWindowRef.h"
#include "support/widgets/NormalGeometry.h"
#include "support/widgets/WidgetPrompt.h"
#include "support/widgets/WindowSystemFocus.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowManager.h"

namespace {

using testsupport::waitFor;
using testsupport::XClient;

constexpr xcb_keysym_t kReturn = 0xff0d, kEscape = 0xff1b, kTab = 0xff09, kAlt = 0xffe9;

xcb_window_t idOf(const QWidget* w) { return xcb_window_t(w->winId()); }

// While it lives, the X server hears the program's own connection alone: the
// window manager, which would give the keyboard to a window of its choice at
// once, changes nothing meanwhile, and the program still reads the server.
class HeardAlone {
public:
    HeardAlone() : c_(QX11Info::connection()) {
        xcb_grab_server(c_);
        inputFocus();
    }
    ~HeardAlone() {
        xcb_ungrab_server(c_);
        xcb_flush(c_);
    }
    HeardAlone(const HeardAlone&) = delete;
    HeardAlone& operator=(const HeardAlone&) = delete;

    void setInputFocus(xcb_window_t w) { xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME); }
    xcb_window_t inputFocus() {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t w = r ? r->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(r);
        return w;
    }

private:
    xcb_connection_t* c_;
};

// Asks the window manager to activate the window, as a program does.
void activate(QWidget* w) { askForKeyboard(*w); }

// The centre of a widget on the screen.
QPoint centreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

class UnderWindowManager : public testsupport::UnderWindowManagerTest {
protected:
    // The X server sends the keys to the window.
    bool hasTheKeyboard(const QWidget* w, int ms = 15000) {
        return waitFor([&] { return x.inputFocus() == idOf(w); }, ms);
    }
    // What is typed now reaches the field, without a click first.
    bool typedReaches(QLineEdit* field, const char* text) {
        const QString before = field->text();
        x.typeText(text);
        return waitFor([&] { return field->text() == before + QLatin1String(text); }, 10000);
    }
    // A window of another program, managed by the window manager.
    xcb_window_t otherProgram(const QRect& at) {
        const xcb_window_t other = x.makeWindow(at, "Another Program");
        EXPECT_TRUE(waitFor([&] { return x.managed(other); }, 10000)) << "the other program's window never framed";

        return other;
    }
    // The user clicks into another program's window, which takes the keyboard.
    void clickInto(xcb_window_t other) {
        // A busy window manager may miss a click, as a user sees: clicked again.
        for (int click = 0; click < 3 && x.inputFocus() != other; ++click) {
            x.click(x.geometryOf(other).center());
            waitFor([&] { return x.inputFocus() == other; }, 3000);
        }
        ASSERT_EQ(x.inputFocus(), other) << "the other program's window never took the keyboard";
    }
};

// The main window of a program, its field with the keyboard.
struct Starting {
    Starting() {
        main.setWindowTitle(QStringLiteral("Velmora Editor - New Pipeline"));
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        layout->addWidget(field);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++pressed; });
        main.setCentralWidget(central);
        main.setGeometry(200, 150, 600, 400);
        setMainWindow(&main);
    }
    ~Starting() { setMainWindow(nullptr); }
    // Ctrl+Q, typed, reaches the window's shortcut: the toolkit, not only the
    // X server, knows the window has the keyboard (typing into a field works
    // either way).
    bool quits(XClient& x) {
        const int before = quit;
        x.type('q', true);
        return waitFor([&] { return quit > before; }, 10000);
    }
    QMainWindow main;
    QLineEdit* field = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("Apply"));
    int pressed = 0;
    int quit = 0;
    QAction* quitAction = [this] {
        auto* a = new QAction(QStringLiteral("&Quit"), &main);
        a->setShortcut(QKeySequence::Quit);
        QObject::connect(a, &QAction::triggered, [this] { ++quit; });
        main.addAction(a);
        return a;
    }();
};

// A floating dock of the main window with a field of its own.
struct FloatingDock {
    FloatingDock(QMainWindow& main, const QString& title, const QRect& at) : dock(new QDockWidget(title, &main)) {
        dock->setObjectName(title);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(field);
        layout->addWidget(button);
        dock->setWidget(content);
        main.addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->setFloating(true);
        dock->setGeometry(at);
        dock->show();
    }
    QDockWidget* dock;
    QLineEdit* field = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("Show in Grid"));
};

// The news, a box the program raises by itself, answered by the mouse as soon
// as it is there (the keys wait out its quiet time).
void newsAnsweredByTheMouse(WidgetPrompt& prompt, QWidget* parent) {
    PromptRequest request =
        IPrompt::okBox(PromptRequest::Information, parent, QStringLiteral("News"), QStringLiteral("Something new."));
    request.unasked = true;
    QTimer::singleShot(0, [] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (shown && waitFor([shown] { return QApplication::activeWindow() == shown; }, 5000))
            QTest::mouseClick(shown->buttons().first(), Qt::LeftButton);
    });
    prompt.ask(request);
}

// A progress that closes a given while after it is shown (0: as soon as the
// event loop runs, as the start-up check's does where there is no network),
// or once it has the keyboard (-1).
void closeAfter(QProgressDialog& progress, XClient& x, int ms) {
    if (ms >= 0) {
        QTimer::singleShot(ms, &progress, &QDialog::accept);
        return;
    }
    QTimer::singleShot(0, &progress, [&x, &progress] {
        waitFor([&] { return x.inputFocus() == idOf(&progress); }, 2000);
        progress.accept();
    });
}

// A progress that comes and goes within moments, before the window manager
// gave it the keyboard or just after: at start-up (before any window of the
// program had the keyboard: the automatic update check finding no network)
// and asked for from the menu. Afterwards the main window takes the keys at
// once, every time: the toolkit heard its own request to activate the
// progress and took it for the progress having the keyboard, which the X
// server never gave it, and no shortcut worked until a click.
TEST_F(UnderWindowManager, AfterAProgressThatEndsAtOnceTheMainWindowTakesKeysAtOnce) {
    struct Case {
        const char* name;
        bool atStartUp;
        bool unasked;
        int closesAfterMs;
    };
    const Case cases[] = {
        {"start-up, closed at once", true, true, 0},
        {"start-up, closed after 5 ms", true, true, 5},
        {"start-up, closed after 20 ms", true, true, 20},
        {"start-up, closed once it had the keyboard", true, true, -1},
        {"asked from the menu, closed at once", false, false, 0},
        {"asked from the menu, closed after 5 ms", false, false, 5},
    };
    for (const Case& c : cases)
        for (int run = 1; run <= 4; ++run) {
            SCOPED_TRACE(testing::Message() << c.name << ", run " << run);
            Starting program;
            program.main.show();
            if (!c.atStartUp) {
                ASSERT_TRUE(hasTheKeyboard(&program.main));
                ASSERT_TRUE(typedReaches(program.field, "a"));
            }
            WidgetPrompt prompt;
            QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0,
                                     &program.main, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
            progress.setMinimumDuration(0);
            QTest::qWait(1);
            closeAfter(progress, x, c.closesAfterMs);
            prompt.runProgress(progress, c.unasked);
            EXPECT_TRUE(hasTheKeyboard(&program.main));
            EXPECT_TRUE(typedReaches(program.field, "abc"));
            EXPECT_TRUE(program.quits(x)) << "Ctrl+Q reached no shortcut";
        }
}

// The check's progress, then its news, then its offer, each as the one before
// closed; the user had typed into a floating dock. Once the last is answered,
// what the keyboard types goes on into the dock's field.
TEST_F(UnderWindowManager, AfterBoxesInARowTheKeysGoOnWhereTheUserTyped) {
    Starting program;
    program.main.show();
    ASSERT_TRUE(hasTheKeyboard(&program.main));
    FloatingDock description(program.main, QStringLiteral("Description"), QRect(850, 150, 250, 120));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(description.dock, 20000));
    activate(description.dock);
    ASSERT_TRUE(hasTheKeyboard(description.dock));
    description.field->setFocus();
    ASSERT_TRUE(typedReaches(description.field, "typed"));

    WidgetPrompt prompt;
    QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0, &program.main);
    progress.setMinimumDuration(0);
    closeAfter(progress, x, -1);
    prompt.runProgress(progress, true);
    for (int box = 0; box < 2; ++box) newsAnsweredByTheMouse(prompt, &program.main);
    EXPECT_TRUE(hasTheKeyboard(description.dock));
    EXPECT_TRUE(typedReaches(description.field, " on"));
}

// The user went to another program while the progress was open; the progress
// then closes by itself. The keyboard stays with the other program: nothing
// typed reaches the editor, and the editor does not come to the front.
TEST_F(UnderWindowManager, ABoxClosingByItselfLeavesTheKeyboardWithAnotherProgram) {
    Starting program;
    program.main.show();
    ASSERT_TRUE(hasTheKeyboard(&program.main));
    ASSERT_TRUE(typedReaches(program.field, "typed"));

    WidgetPrompt prompt;
    QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0, &program.main);
    progress.setMinimumDuration(0);
    xcb_window_t other = XCB_WINDOW_NONE;
    bool otherHadIt = false;
    QTimer::singleShot(0, [&] {
        if (!waitFor([&] { return x.inputFocus() == idOf(&progress); }, 5000))
            ADD_FAILURE() << "the progress never had the keyboard";
        // The user reads it a moment before going elsewhere.
        QTest::qWait(1000);
        other = otherProgram(QRect(700, 500, 300, 200));
        x.activate(other);
        otherHadIt = waitFor([&] { return x.inputFocus() == other; }, 5000);
        // A moment later, as the user works there.
        QTest::qWait(300);
        progress.accept();
    });
    prompt.runProgress(progress, true);
    ASSERT_TRUE(otherHadIt) << "the other program's window never took the keyboard";
    QTest::qWait(1000);
    EXPECT_EQ(x.inputFocus(), other);
    EXPECT_EQ(x.activeWindow(), other);
    x.typeText("xyz");
    QTest::qWait(300);
    EXPECT_EQ(program.field->text(), QStringLiteral("typed"));
}

// The user went to another program while the update check ran; then the
// check's offer comes (a box, or a progress or window the program raises by
// itself). It shows without taking the keyboard and without coming in front
// of the other program, asking for the user's attention: the Return meant for
// the other program answers nothing. Back in the editor (a click on its main
// window, which the box blocks: the click presses nothing) the box has the
// keyboard, and its quiet time starts then: a Return typed at once answers
// nothing, one after it answers the box; the keyboard is then back in the
// main window's field.
TEST_F(UnderWindowManager, ABoxComingWhileAnotherProgramHasTheKeyboardLeavesItThere) {
    setKeyQuietMs(600);
    struct Kind {
        const char* name;
        const char* windowType;  // as the program made it, once shown
        xcb_keysym_t answer;
        std::function<void(WidgetPrompt&, QWidget* parent)> raise;
    };
    const Kind kinds[] = {
        {"a box", "_NET_WM_WINDOW_TYPE_DIALOG", kReturn,
         [](WidgetPrompt& prompt, QWidget* parent) {
             PromptRequest offer =
                 IPrompt::okBox(PromptRequest::Information, parent, QStringLiteral("Editor Update Available"),
                                QStringLiteral("Velmora Editor 1.17.0 is available."));
             offer.unasked = true;
             EXPECT_EQ(prompt.ask(offer), 0);
         }},
        {"a progress of its own window", "_NET_WM_WINDOW_TYPE_NORMAL", kEscape,
         [](WidgetPrompt& prompt, QWidget* parent) {
             QProgressDialog progress(QStringLiteral("Downloading..."), QStringLiteral("Cancel"), 0, 0, parent,
                                      Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
             progress.setMinimumDuration(0);
             prompt.runProgress(progress, true);
         }},
        {"a window", "_NET_WM_WINDOW_TYPE_NORMAL", kReturn,
         [](WidgetPrompt& prompt, QWidget* parent) {
             QMainWindow preview(parent);
             preview.setWindowTitle(QStringLiteral("Insert Preview"));
             preview.setWindowModality(Qt::WindowModal);
             preview.setCentralWidget(new QLineEdit);
             preview.resize(400, 300);
             auto* ok = new QAction(&preview);
             ok->setShortcut(Qt::Key_Return);
             QObject::connect(ok, &QAction::triggered, &preview, &QWidget::close);
             preview.addAction(ok);
             prompt.runWindow(preview, true);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Starting program;
        program.main.show();
        ASSERT_TRUE(hasTheKeyboard(&program.main));
        ASSERT_TRUE(typedReaches(program.field, "typed"));
        const xcb_window_t other = otherProgram(QRect(250, 200, 500, 350));
        ASSERT_NO_FATAL_FAILURE(clickInto(other));
        // Longer ago than a window manager counts as the user working there right now.
        QTest::qWait(700);

        WidgetPrompt prompt;
        bool checked = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = nullptr;
            // Shown, framed, and blocking the program's other windows.
            const bool shown = waitFor(
                [&] {
                    box = QApplication::activeModalWidget();
                    return box && x.managed(idOf(box));
                },
                10000);
            if (!shown) {
                ADD_FAILURE() << "never shown modal";
                return;
            }
            QTest::qWait(300);
            EXPECT_EQ(x.inputFocus(), other) << "the box took the keyboard";
            EXPECT_EQ(x.activeWindow(), other);
            EXPECT_TRUE(x.above(other, idOf(box))) << "the box came in front of the other program";
            EXPECT_TRUE(x.above(other, idOf(&program.main))) << "the editor came in front of the other program";
            EXPECT_TRUE(x.hasState(idOf(box), "_NET_WM_STATE_DEMANDS_ATTENTION"));
            EXPECT_TRUE(x.hasType(idOf(box), kind.windowType));
            if (&kind == &kinds[0])
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    testsupport::screenshotPath(QStringLiteral("unasked-box-behind-another-program")));
            x.type(kind.answer);
            QTest::qWait(300);
            EXPECT_TRUE(box->isVisible()) << "the key meant for the other program answered the box";

            x.click(centreOf(program.button));
            EXPECT_TRUE(hasTheKeyboard(box, 10000)) << "back in the editor, the box has no keyboard";
            x.type(kind.answer);
            QTest::qWait(200);
            EXPECT_TRUE(box->isVisible()) << "a key typed as the user came back answered the box";
            QTest::qWait(keyQuietMs());
            x.type(kind.answer);
            checked = waitFor([box] { return !box->isVisible(); }, 5000);
            if (!checked) {
                ADD_FAILURE() << "the box took no key after its quiet time";
                box->close();
            }
        });
        kind.raise(prompt, &program.main);
        EXPECT_TRUE(checked);
        EXPECT_EQ(program.pressed, 0) << "the click on the blocked main window pressed its button";
        EXPECT_TRUE(hasTheKeyboard(&program.main));
        EXPECT_TRUE(typedReaches(program.field, " on"));
        x.destroy(other);
    }
    setKeyQuietMs(-1);
}

// An unasked box closed while the user typed into the Description dock: the
// keyboard goes back to the dock. What the user does meanwhile stands: a
// window-manager key (Alt+Tab to the main window), the window manager's switch
// to another dock, a shortcut that focuses another dock's field, opens a
// window or goes to the main window, a click into the main window, a click on
// a dock's button that goes to the main window, picks from a taskbar (another
// program: the editor hears no key or click) of another window, the Help dock
// or another program's, and then of the main window. Only where the window
// manager moves the keyboard to the box's parent by itself is the dock given
// it again.
TEST_F(UnderWindowManager, TheKeyboardGoesWhereTheUserPutsItAsABoxCloses) {
    enum Act {
        AltTab,
        SwitchToHelp,
        ShortcutToHelp,
        ShortcutOpens,
        ShortcutToMain,
        ClickIntoMain,
        ClickDockButton,
        PickHelpThenMain,
        PickOtherThenMain,
        ManagersOwnMove
    };
    enum Where { Main, Help, Opened, Description };
    struct Move {
        const char* name;
        Act act;
        int afterMs;  // after the box closed
        Where endsIn;
    };
    const Move moves[] = {
        {"Alt+Tab to the main window, Alt held since before the box closed", AltTab, 80, Main},
        {"the window manager's switch to the Help dock", SwitchToHelp, 80, Help},
        {"a shortcut to the Help dock's field", ShortcutToHelp, 80, Help},
        {"a shortcut that opens a window", ShortcutOpens, 80, Opened},
        {"a shortcut to the main window's field", ShortcutToMain, 80, Main},
        {"a click into the main window", ClickIntoMain, 80, Main},
        {"a click on the dock's button that goes to the main window", ClickDockButton, 80, Main},
        {"a taskbar's pick of the Help dock, then of the main window", PickHelpThenMain, 80, Main},
        {"a taskbar's pick of another program, then of the main window", PickOtherThenMain, 80, Main},
        {"the window manager's own move to the main window", ManagersOwnMove, 700, Description},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        Starting program;
        program.main.show();
        ASSERT_TRUE(hasTheKeyboard(&program.main));
        FloatingDock description(program.main, QStringLiteral("Description"), QRect(850, 100, 250, 120));
        FloatingDock help(program.main, QStringLiteral("Help"), QRect(850, 400, 250, 120));
        QWidget opened;
        opened.setWindowTitle(QStringLiteral("Opened"));
        opened.setGeometry(100, 650, 300, 100);
        auto* openedField = new QLineEdit(&opened);
        const auto toMain = [&] {
            activate(&program.main);
            program.field->setFocus();
        };
        QObject::connect(description.button, &QPushButton::clicked, toMain);
        const std::pair<int, std::function<void()>> shortcuts[] = {
            {Qt::Key_H,
             [&] {
                 activate(help.dock);
                 help.field->setFocus();
             }},
            {Qt::Key_O,
             [&] {
                 opened.show();
                 activate(&opened);
                 openedField->setFocus();
             }},
            {Qt::Key_M, toMain},
        };
        for (const auto& [key, run] : shortcuts) {
            auto* action = new QAction(&program.main);
            action->setShortcut(QKeySequence(Qt::CTRL + key));
            action->setShortcutContext(Qt::ApplicationShortcut);
            QObject::connect(action, &QAction::triggered, run);
            program.main.addAction(action);
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help.dock, 20000));
        const xcb_window_t other = move.act == PickOtherThenMain ? otherProgram(QRect(100, 650, 300, 150)) : 0;
        // The main window had the keyboard before the Description dock: Alt+Tab goes back to it.
        activate(help.dock);
        ASSERT_TRUE(hasTheKeyboard(help.dock));
        activate(&program.main);
        ASSERT_TRUE(hasTheKeyboard(&program.main));
        activate(description.dock);
        ASSERT_TRUE(hasTheKeyboard(description.dock));
        description.field->setFocus();
        ASSERT_TRUE(typedReaches(description.field, "typed"));

        WidgetPrompt prompt;
        // A key of the window manager's the program never hears of: only its grab of the keyboard shows.
        if (move.act == AltTab) x.keyDown(kAlt);
        newsAnsweredByTheMouse(prompt, &program.main);
        QTest::qWait(move.afterMs);
        switch (move.act) {
        case AltTab:
            x.type(kTab);
            QTest::qWait(150);
            x.keyUp(kAlt);
            break;
        case SwitchToHelp:
            x.activate(idOf(help.dock));
            break;
        case ShortcutToHelp:
            x.type('h', true);
            break;
        case ShortcutOpens:
            x.type('o', true);
            break;
        case ShortcutToMain:
            x.type('m', true);
            break;
        case ClickIntoMain:
            x.slowClick(centreOf(program.field));
            break;
        case ClickDockButton:
            x.click(centreOf(description.button));
            break;
        case PickHelpThenMain:
        case PickOtherThenMain: {
            const xcb_window_t first = move.act == PickHelpThenMain ? idOf(help.dock) : other;
            x.activate(first);
            EXPECT_TRUE(waitFor([&] { return x.inputFocus() == first; }, 1000));
            QTest::qWait(100);
            x.activate(idOf(&program.main));
            break;
        }
        case ManagersOwnMove:
            x.activate(idOf(&program.main));
            break;
        }
        const std::pair<QWidget*, QLineEdit*> ends[] = {{&program.main, program.field},
                                                        {help.dock, help.field},
                                                        {&opened, openedField},
                                                        {description.dock, description.field}};
        const auto [where, field] = ends[move.endsIn];
        EXPECT_TRUE(hasTheKeyboard(where, 5000));
        if (move.endsIn == Main || move.endsIn == Help) field->setFocus();  // where the user's own move left it
        // Still there once the return's time is long past.
        QTest::qWait(2500);
        EXPECT_EQ(x.inputFocus(), idOf(where));
        EXPECT_TRUE(typedReaches(field, "z"));
        if (other) x.destroy(other);
    }
}

// A busy program hears its window manager's maximizing late: a move to the
// maximized window's corner may come before the word that the window is
// maximized. The place the window goes back to (saved as it closes) stays
// the one it had; a place the user gives it afterwards is taken.
TEST_F(UnderWindowManager, AMoveHeardLateAsTheWindowManagerMaximizesIsNotTheWindowsPlace) {
    QMainWindow window;
    window.setCentralWidget(new QLineEdit);
    keepNormalGeometry(window);
    window.setGeometry(200, 150, 600, 400);
    ASSERT_NO_FATAL_FAILURE(showFramed(window));
    const QRect placed(200, 150, 600, 400);
    ASSERT_TRUE(waitFor([&] { return window.geometry() == placed; }));
    const xcb_window_t id = idOf(&window);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_NO_FATAL_FAILURE(maximizeWhileBusy(window));
    QWindowSystemInterface::handleGeometryChange(window.windowHandle(),
                                                 QRect(available.topLeft() + QPoint(0, 19), placed.size()));
    ASSERT_TRUE(waitFor([&] { return window.isMaximized() && window.geometry().width() > placed.width(); }));
    EXPECT_EQ(window.normalGeometry(), placed);

    x.maximize(id, false);
    ASSERT_TRUE(waitFor([&] { return !window.isMaximized() && window.geometry() == placed; }));
    const QRect moved(260, 210, 600, 400);
    window.setGeometry(moved);
    ASSERT_TRUE(waitFor([&] { return window.geometry() == moved && x.geometryOf(id).topLeft() == moved.topLeft(); }));
    x.maximize(id, true);
    ASSERT_TRUE(waitFor([&] { return window.isMaximized() && window.geometry().width() > moved.width(); }));
    EXPECT_EQ(window.normalGeometry(), moved);
}

// Where the X server has the keyboard, as the program reads it: one of its
// windows, another program's, or none (the screen's root, the pointer's
// root, no window, a window of the window manager's).
TEST_F(UnderWindowManager, TheXServerTellsWhoseWindowHasTheKeyboard) {
    Starting program;
    auto* inner = new QWidget(&program.main);
    inner->setAttribute(Qt::WA_NativeWindow);
    inner->setGeometry(10, 10, 50, 50);
    program.main.show();
    ASSERT_TRUE(hasTheKeyboard(&program.main));
    const xcb_window_t other = otherProgram(QRect(700, 500, 300, 200));
    const auto managers = x.values(x.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    ASSERT_EQ(managers.size(), 1u);
    struct Case {
        const char* name;
        xcb_window_t focus;
        QWidget* window;
        bool elsewhere;
    };
    const Case cases[] = {
        {"the main window", idOf(&program.main), &program.main, false},
        {"a window inside the main window", xcb_window_t(inner->winId()), nullptr, false},
        {"another program's window", other, nullptr, true},
        {"the window manager's own", managers[0], nullptr, false},
        {"the window manager's frame of another program's window", x.parentOf(other), nullptr, false},
        {"the screen's root", x.root(), nullptr, false},
        {"the pointer's root", XCB_INPUT_FOCUS_POINTER_ROOT, nullptr, false},
        {"no window", XCB_NONE, nullptr, false},
    };
    HeardAlone alone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alone.setInputFocus(c.focus);
        ASSERT_EQ(alone.inputFocus(), c.focus);
        const SystemKeyboard keyboard = systemKeyboard();
        EXPECT_EQ(keyboard.window, c.window);
        EXPECT_EQ(keyboard.elsewhere, c.elsewhere);
    }
}

}  // namespace
