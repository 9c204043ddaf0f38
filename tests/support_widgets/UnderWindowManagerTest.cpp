// Boxes the program raises by itself, under a window manager that frames and
// focuses its windows as a desktop's does, typed at as a keyboard types: the
// keyboard comes back after them at once, and stays with another program the
// user went to meanwhile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <functional>

#include "support/widgets/MainWindowRef.h"
#include "support/widgets/WidgetPrompt.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowManager.h"

namespace {

using testsupport::waitFor;
using testsupport::XClient;

class UnderWindowManager : public testsupport::UnderWindowManagerTest {
protected:
    // The X server sends the keys to the window.
    bool hasTheKeyboard(const QWidget* w) {
        return waitFor([&] { return x.inputFocus() == xcb_window_t(w->winId()); }, 15000);
    }
    // What is typed now reaches the field, without a click first.
    bool typedReaches(QLineEdit* field, const char* text) {
        const QString before = field->text();
        x.typeText(text);
        return waitFor([&] { return field->text() == before + QLatin1String(text); }, 10000);
    }

    // The check ends as soon as its progress has the keyboard, as it does offline.
    void closeOnceItHasTheKeyboard(QDialog& progress) {
        QTimer::singleShot(0, [this, &progress] {
            waitFor([&] { return x.inputFocus() == xcb_window_t(progress.winId()); }, 2000);
            progress.accept();
        });
    }
};

// The main window of a program as it starts: its field will have the keyboard.
struct Starting {
    Starting() {
        main.setWindowTitle(QStringLiteral("Velmora Editor - New Pipeline"));
        main.setCentralWidget(field);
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
    int quit = 0;
    QAction* quitAction = [this] {
        auto* a = new QAction(QStringLiteral("&Quit"), &main);
        a->setShortcut(QKeySequence::Quit);
        QObject::connect(a, &QAction::triggered, [this] { ++quit; });
        main.addAction(a);
        return a;
    }();
};

// The start-up check's progress, which ends at once where there is no
// network, shown as the program starts, before any of its windows had the
// keyboard. Afterwards the main window takes the keys at once, every time: the
// window manager gives it the X server's keyboard as the progress goes, and
// the toolkit, which saw the progress come and go in that same instant, must
// not be left believing that nothing has it.
TEST_F(UnderWindowManager, AfterTheStartUpCheckEndsTheMainWindowTakesKeysAtOnce) {
    for (int start = 1; start <= 5; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        Starting program;
        program.main.show();
        WidgetPrompt prompt;
        QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0,
                                 &program.main, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        progress.setMinimumDuration(0);
        closeOnceItHasTheKeyboard(progress);
        prompt.runProgress(progress, true);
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
    auto* dock = new QDockWidget(QStringLiteral("Description"), &program.main);
    auto* field = new QLineEdit;
    dock->setWidget(field);
    program.main.addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->setFloating(true);
    dock->setGeometry(850, 150, 250, 120);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock, 20000));
    dock->activateWindow();
    ASSERT_TRUE(hasTheKeyboard(dock));
    field->setFocus();
    ASSERT_TRUE(typedReaches(field, "typed"));

    WidgetPrompt prompt;
    QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0, &program.main);
    progress.setMinimumDuration(0);
    closeOnceItHasTheKeyboard(progress);
    prompt.runProgress(progress, true);
    for (int box = 0; box < 2; ++box) {
        PromptRequest request = IPrompt::okBox(PromptRequest::Information, &program.main, QStringLiteral("News"),
                                               QStringLiteral("Something new."));
        request.unasked = true;
        // Answered by the mouse as soon as it is there (the keys wait out its quiet time).
        QTimer::singleShot(0, [] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (shown && waitFor([shown] { return QApplication::activeWindow() == shown; }, 5000))
                QTest::mouseClick(shown->buttons().first(), Qt::LeftButton);
        });
        prompt.ask(request);
    }
    EXPECT_TRUE(hasTheKeyboard(dock));
    EXPECT_TRUE(typedReaches(field, " on"));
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
        if (!waitFor([&] { return x.inputFocus() == xcb_window_t(progress.winId()); }, 5000))
            ADD_FAILURE() << "the progress never had the keyboard";
        other = x.makeWindow(QRect(700, 500, 300, 200), "Another Program");
        waitFor([&] { return !x.geometryOf(other).isEmpty() && x.activeWindow() != XCB_WINDOW_NONE; }, 2000);
        x.activate(other);
        otherHadIt = waitFor([&] { return x.inputFocus() == other; }, 5000);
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

}  // namespace
