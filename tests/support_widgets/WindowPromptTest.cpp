// The window's prompt over real widgets: a file dialog asked for while a
// modal window holds the input opens over that window, as a box does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "support/widgets/MainWindowRef.h"
#include "support/widgets/WidgetPrompt.h"
#include "support/widgets/WindowPrompt.h"
#include "tests/support/Screenshot.h"

namespace {

// Over the main window, a file dialog opened while a window-modal window
// (the insert preview is one) holds the input would stack behind that
// window, which keeps the input: the user would face a dialog that takes no
// click. Asked by the modal window itself, it opens over it all the same; with
// no modal window open, over the window that asked.
TEST(WindowPrompt, AFileDialogOpensOverTheModalWindowThatHoldsTheInput) {
    // The toolkit's own dialog, a widget the test can find and close.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QMainWindow main;
    main.setObjectName(QStringLiteral("main"));
    main.resize(900, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    setMainWindow(&main);
    QWidget modal(&main, Qt::Window);
    modal.setObjectName(QStringLiteral("modal"));
    modal.setWindowTitle(QStringLiteral("Append Preset..."));
    modal.setWindowModality(Qt::WindowModal);
    modal.resize(600, 400);

    WidgetPrompt widgets;
    WindowPrompt prompt(widgets);
    const struct {
        const char* what;
        bool modalOpen;
        QWidget* asking;
        QWidget* over;
    } cases[] = {
        {"asked by the main window under a modal window", true, &main, &modal},
        {"asked by the modal window", true, &modal, &modal},
        {"asked with no modal window open", false, &main, &main},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        modal.setVisible(c.modalOpen);
        QWidget* parent = nullptr;
        bool dialogShown = false;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                dialogShown = true;
                parent = dialog->parentWidget();
                if (c.over == &modal && c.asking == &main)
                    testsupport::screenshot(dialog, QStringLiteral("file-dialog-over-modal-window"));
                dialog->reject();
            },
            Qt::QueuedConnection);
        EXPECT_TRUE(
            prompt
                .openFileName(c.asking, QStringLiteral("Open"), dir.path(), QStringLiteral("Velmora Pipelines (*.vlp)"))
                .isEmpty());
        ASSERT_TRUE(dialogShown) << "no file dialog shown";
        EXPECT_EQ(parent, c.over) << (parent ? parent->objectName().toStdString() : "no parent");
    }
    modal.hide();
    setMainWindow(nullptr);
}

}  // namespace
