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
#include <QDialog>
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
// itself). Nothing shows in front of the other program nor behind it, the
// keyboard stays there, and the program asks for the user's attention: the
// Return meant for the other program answers nothing. Back in the editor (a
// click on its main window's button: the click presses nothing) the box shows
// as any box, modal, with the keyboard, and its quiet time starts then: a
// Return typed at once answers nothing, one after it answers the box; the
// keyboard is then back in the main window's field.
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
        QTimer shown;
        shown.setInterval(50);
        // Shown, inside its own loop.
        QObject::connect(&shown, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible() || !x.managed(idOf(box))) return;
            shown.stop();
            EXPECT_TRUE(hasTheKeyboard(box, 10000)) << "back in the editor, the box has no keyboard";
            EXPECT_TRUE(x.hasType(idOf(box), kind.windowType));
            EXPECT_TRUE(x.hasState(idOf(box), "_NET_WM_STATE_MODAL")) << "the window manager was not told it is modal";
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
        // While the user is away, inside the loop that holds the box back.
        QTimer::singleShot(300, [&] {
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "shown while the user is away";
            EXPECT_EQ(x.inputFocus(), other) << "the box took the keyboard";
            EXPECT_EQ(x.activeWindow(), other);
            EXPECT_TRUE(x.above(other, idOf(&program.main))) << "the editor came in front of the other program";
            EXPECT_TRUE(x.hasState(idOf(&program.main), "_NET_WM_STATE_DEMANDS_ATTENTION"));
            if (&kind == &kinds[0])
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    testsupport::screenshotPath(QStringLiteral("unasked-box-held-while-in-another-program")));
            x.type(kind.answer);
            QTest::qWait(300);
            x.click(centreOf(program.button));
            shown.start();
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

// The window manager gives the keyboard to the dialog the user typed in while
// the box over it is still open (its fallback as the box goes, heard before
// the box's close): the toolkit, told the dialog is blocked, asks for the box,
// and hears no word of the dialog's keyboard again. Once the box is answered,
// the toolkit takes the dialog for active, as the X server does, and the keys
// typed reach its field.
TEST_F(UnderWindowManager, TheKeyboardGivenToADialogUnderABoxIsTheDialogsOnceTheBoxCloses) {
    Starting program;
    program.main.show();
    ASSERT_TRUE(hasTheKeyboard(&program.main));
    QDialog dialog(&program.main);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(QStringLiteral("What's New"));
    auto* field = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(field);
    WidgetPrompt prompt;
    bool walked = false;
    QTimer::singleShot(0, [&] {
        if (!hasTheKeyboard(&dialog)) return ADD_FAILURE() << "the dialog never had the keyboard";
        field->setFocus();
        if (!typedReaches(field, "ab")) return ADD_FAILURE() << "the keys never reached the dialog";
        QTimer::singleShot(0, [&] {
            QWidget* box = nullptr;
            if (!waitFor([&] {
                    return (box = QApplication::activeModalWidget()) != &dialog && box && x.inputFocus() == idOf(box);
                }))
                return ADD_FAILURE() << "the box never had the keyboard";
            {
                HeardAlone alone;
                alone.setInputFocus(idOf(&dialog));
            }
            QTest::qWait(300);
            QTest::mouseClick(static_cast<QMessageBox*>(box)->buttons().first(), Qt::LeftButton);
        });
        PromptRequest offer = IPrompt::okBox(PromptRequest::Information, &program.main,
                                             QStringLiteral("Editor Update Available"), QStringLiteral("1.17.0."));
        offer.unasked = true;
        prompt.ask(offer);
        EXPECT_TRUE(hasTheKeyboard(&dialog, 3000));
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &dialog; }, keyQuietMs()))
            << "the toolkit's active window is not the X server's";
        EXPECT_TRUE(typedReaches(field, "cd")) << "the keys after the box reach nothing";
        walked = true;
        dialog.accept();
    });
    prompt.run(dialog, false);
    EXPECT_TRUE(walked);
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

namespace {

// The same program on a bare X server, where nothing frames or focuses a
// window: only the program and the user move the keyboard.
class WithoutWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("VELMORA_TEST_WINDOW_MANAGER") == "openbox") GTEST_SKIP() << "the run under a window manager";
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "not on an X server";
        ASSERT_TRUE(x.connected());
    }
    XClient x;
};

// Where the user types when the program's box comes, and how it comes.
enum class TypesIn { Main, Dock, WindowModal, AppModal, Preview, Box };
enum class Comes {
    Here,                // the user is in the program
    AwayBackByClick,     // the user is in another program; comes back by a click on the main window
    AwayBackByDock,      // ... by a click on a floating dock
    AwayBackByTaskbar,   // ... by a taskbar's pick of the main window (a window manager's)
    AwayTwoBackByClick,  // two boxes (a progress, a box over it) come while away
};

struct Row {
    const char* name;
    TypesIn in;
    Comes comes;
};

// After a box the program raised by itself closes, the keys typed reach the
// window and the field the user typed in, whatever the window: the X server's
// keyboard and the toolkit's active window agree once the box's quiet time is
// past. One that came while the user was in another program took nothing
// there; back in the program, it has the keyboard and answers keys after its
// quiet time, and the click that brought the user back pressed nothing.
void walkKindsOfWindow(XClient& x, bool managed) {
    setKeyQuietMs(400);
    const Row rows[] = {
        {"the main window", TypesIn::Main, Comes::Here},
        {"a floating dock", TypesIn::Dock, Comes::Here},
        {"a window-modal dialog", TypesIn::WindowModal, Comes::Here},
        {"an application-modal dialog", TypesIn::AppModal, Comes::Here},
        {"the insert preview", TypesIn::Preview, Comes::Here},
        {"a box still open", TypesIn::Box, Comes::Here},
        {"the main window, away, back by a click on it", TypesIn::Main, Comes::AwayBackByClick},
        {"the main window, away, back by a click on a dock", TypesIn::Main, Comes::AwayBackByDock},
        {"the main window, away, back by the taskbar", TypesIn::Main, Comes::AwayBackByTaskbar},
        {"the main window, two boxes while away", TypesIn::Main, Comes::AwayTwoBackByClick},
        {"the insert preview, away, back by a click on the main window", TypesIn::Preview, Comes::AwayBackByClick},
    };
    const auto hasTheKeyboard = [&x](const QWidget* w, int ms = 10000) {
        return waitFor([&] { return x.inputFocus() == idOf(w); }, ms);
    };
    const auto typedReaches = [&x](QLineEdit* field, const char* text) {
        const QString before = field->text();
        x.typeText(text);
        return waitFor([&] { return field->text() == before + QLatin1String(text); }, 5000);
    };
    for (const Row& row : rows) {
        if (!managed && row.comes == Comes::AwayBackByTaskbar) continue;
        SCOPED_TRACE(row.name);
        Starting program;
        program.main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.main, 20000));
        if (!managed) askForKeyboard(program.main);
        ASSERT_TRUE(hasTheKeyboard(&program.main));
        FloatingDock dock(program.main, QStringLiteral("Description"), QRect(850, 150, 250, 120));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.dock, 20000));
        WidgetPrompt prompt;

        // The window the user types in, with its field.
        QWidget* window = &program.main;
        QLineEdit* field = program.field;
        QDialog dialog(&program.main);
        auto* dialogField = new QLineEdit(&dialog);
        (new QVBoxLayout(&dialog))->addWidget(dialogField);
        dialog.resize(300, 120);
        QMainWindow preview(&program.main);
        auto* previewField = new QLineEdit;
        preview.setCentralWidget(previewField);
        preview.setWindowTitle(QStringLiteral("Insert Preview"));
        preview.setWindowModality(Qt::WindowModal);
        preview.setAttribute(Qt::WA_DeleteOnClose, false);
        preview.setGeometry(250, 200, 420, 300);
        switch (row.in) {
        case TypesIn::Main:
            break;
        case TypesIn::Dock:
            window = dock.dock;
            field = dock.field;
            break;
        case TypesIn::WindowModal:
        case TypesIn::AppModal:
        case TypesIn::Box:
            dialog.setWindowModality(row.in == TypesIn::WindowModal ? Qt::WindowModal : Qt::ApplicationModal);
            dialog.setWindowTitle(row.in == TypesIn::Box ? QStringLiteral("Rename") : QStringLiteral("What's New"));
            window = &dialog;
            field = dialogField;
            break;
        case TypesIn::Preview:
            window = &preview;
            field = previewField;
            break;
        }

        bool walked = false;
        const auto walk = [&] {
            if (row.in == TypesIn::Dock) askForKeyboard(*dock.dock);
            if (!hasTheKeyboard(window)) return ADD_FAILURE() << "the window typed in never had the keyboard";
            field->setFocus();
            if (!typedReaches(field, "ab")) return ADD_FAILURE() << "the keys never reached the field";
            const bool away = row.comes != Comes::Here;
            xcb_window_t other = XCB_WINDOW_NONE;
            if (away) {
                other = x.makeWindow(QRect(150, 600, 400, 250), "Another Program");
                if (managed) {
                    waitFor([&] { return x.managed(other); }, 10000);
                    for (int click = 0; click < 3 && x.inputFocus() != other; ++click) {
                        x.click(x.geometryOf(other).center());
                        waitFor([&] { return x.inputFocus() == other; }, 3000);
                    }
                } else {
                    x.setInputFocus(other);
                }
                if (x.inputFocus() != other) return ADD_FAILURE() << "the other program never had the keyboard";
                QTest::qWait(700);
            }
            // The box (or, two while away, the progress and a box over it),
            // answered by the keyboard once it is back.
            QWidget* parent = row.in == TypesIn::Box ? window : &program.main;
            const auto raiseBox = [&prompt, parent] {
                PromptRequest offer =
                    IPrompt::okBox(PromptRequest::Information, parent, QStringLiteral("Editor Update Available"),
                                   QStringLiteral("Velmora Editor 1.17.0 is available."));
                offer.unasked = true;
                return prompt.ask(offer);
            };
            int answered = -1;
            bool checked = false;
            // Once the box shows (inside its own loop, where a wait blocks nothing of it).
            const auto answer = [&](QWidget* box) {
                if (!waitFor([&] { return x.inputFocus() == idOf(box); }, 10000))
                    return ADD_FAILURE() << "the box never had the keyboard";
                EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == box; }, 2000))
                    << "the toolkit never took the box for active";
                x.type(kReturn);  // at once: the quiet time
                QTest::qWait(100);
                EXPECT_TRUE(box->isVisible()) << "a key in the quiet time answered the box";
                QTest::qWait(keyQuietMs() + 100);
                x.type(kReturn);
                checked = waitFor([box] { return !box->isVisible(); }, 5000);
                if (!checked) box->close();
            };
            QTimer shown;
            shown.setInterval(50);
            QObject::connect(&shown, &QTimer::timeout, [&] {
                QWidget* box = QApplication::activeModalWidget();
                if (!box || !box->isVisible() || box->windowTitle() != QLatin1String("Editor Update Available")) return;
                shown.stop();
                answer(box);
            });
            // While away: nothing shows, the keyboard stays with the other
            // program, the program asks for attention; then the user comes back.
            const auto comeBack = [&] {
                EXPECT_EQ(x.inputFocus(), other) << "a box took the keyboard from the other program";
                if (managed) {
                    EXPECT_EQ(x.activeWindow(), other);
                    EXPECT_TRUE(x.hasState(idOf(&program.main), "_NET_WM_STATE_DEMANDS_ATTENTION"))
                        << "the program asked for no attention";
                }
                x.type(kReturn);  // meant for the other program
                QTest::qWait(300);
                switch (row.comes) {
                case Comes::AwayBackByDock:
                    x.click(centreOf(dock.button));
                    break;
                case Comes::AwayBackByTaskbar:
                    x.activate(idOf(&program.main));
                    break;
                default:
                    // Its title bar under a window manager, the button with none.
                    if (managed) {
                        const QRect frame = program.main.frameGeometry();
                        x.click(
                            QPoint(frame.left() + 60, frame.top() + (program.main.geometry().top() - frame.top()) / 2));
                    } else {
                        x.click(centreOf(program.button));
                    }
                    break;
                }
                shown.start();
            };
            if (away)
                QTimer::singleShot(600, comeBack);
            else
                shown.start();
            if (row.comes == Comes::AwayTwoBackByClick) {
                QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0,
                                         &program.main);
                progress.setMinimumDuration(0);
                QTimer::singleShot(100, [&] {
                    answered = raiseBox();
                    progress.accept();
                });
                prompt.runProgress(progress, true);
            } else {
                answered = raiseBox();
            }
            EXPECT_TRUE(checked);
            EXPECT_EQ(answered, 0);
            EXPECT_EQ(program.pressed, 0) << "the click that brought the user back pressed a button";
            // Where the user is: the window typed in, or, come back by a click
            // on a dock, the dock.
            QWidget* back = row.comes == Comes::AwayBackByDock ? dock.dock : window;
            QLineEdit* backField = row.comes == Comes::AwayBackByDock ? dock.field : field;
            EXPECT_TRUE(hasTheKeyboard(back, 3000)) << "the X server sends the keys elsewhere";
            EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == back; }, keyQuietMs()))
                << "the toolkit's active window is not the X server's: "
                << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->windowTitle()) : "none");
            if (row.comes == Comes::AwayBackByDock) backField->setFocus();
            EXPECT_TRUE(typedReaches(backField, "cd")) << "the keys after the box reach nothing";
            if (back == &program.main) {
                EXPECT_TRUE(program.quits(x)) << "Ctrl+Q reached no shortcut";
            }
            if (other != XCB_WINDOW_NONE) x.destroy(other);
            walked = true;
        };
        switch (row.in) {
        case TypesIn::Main:
        case TypesIn::Dock:
            walk();
            break;
        case TypesIn::WindowModal:
        case TypesIn::AppModal:
        case TypesIn::Box:
            QTimer::singleShot(0, [&] {
                walk();
                dialog.accept();
            });
            prompt.run(dialog, false);
            break;
        case TypesIn::Preview:
            QTimer::singleShot(0, [&] {
                walk();
                preview.close();
            });
            prompt.runWindow(preview, false);
            break;
        }
        EXPECT_TRUE(walked);
    }
    setKeyQuietMs(-1);
}

}  // namespace

TEST_F(UnderWindowManager, AfterABoxTheKeysReachTheWindowTheUserTypesIn) { walkKindsOfWindow(x, true); }

TEST_F(WithoutWindowManager, AfterABoxTheKeysReachTheWindowTheUserTypesIn) { walkKindsOfWindow(x, false); }
