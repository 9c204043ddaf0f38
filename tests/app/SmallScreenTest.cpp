// The window's dialogs on a screen of 1024 x 600, opened by the window's own
// commands: each keeps its design size where the screen has room for it,
// otherwise takes the room there is, scrolls what does not fit, and shows its
// buttons. The ctest entry app_small_screen_xvfb runs these on such a screen;
// on any other they skip.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "app/DeviceSettingsDialogs.h"
#include "device/DummySync.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "pipeline/view/PipelineView.h"
#include "ports/PortNamesDialog.h"
#include "preview/InsertPreview.h"
#include "properties/PropertiesColumns.h"
#include "support/core/Settings.h"
#include "support/widgets/MainWindowRef.h"
#include "support/widgets/ScreenFit.h"
#include "tests/app/MemoryWindowRig.h"
#include "tests/support/Screenshot.h"

namespace {

// Every test triggers one of the window's own actions while a handler scripted on the rig's prompt
// plays the user: it receives the open dialog, measures it, then rejects or closes it. A local
// flag set in the handler and checked after the trigger proves the dialog came up, because the
// expectations inside would otherwise be skipped silently. SetUp compares this size with the
// available area, so a panel taking part of a 1024 x 600 screen also makes the tests skip.
const QSize kScreen(1024, 600);

// The whole of a widget lies within its window, and the window within the room
// its screen gives it.
void expectInView(const QWidget* w) {
    const QWidget* window = w->window();
    EXPECT_TRUE(window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
        << w->objectName().toStdString() << " outside its window";
    // The frame geometry includes the title bar and borders, so the decoration has to fit in the
    // screen's room as well.
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()))
        << window->objectName().toStdString() << " outside the screen";
}

// Finds the button by object name and returns null if none matches; expectInView dereferences its
// argument, so the name must exist in the dialog.
QPushButton* button(const QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

class SmallScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns before the rig exists, yet TearDown still runs; resetting the empty
        // pointer there does nothing.
        if (QGuiApplication::primaryScreen()->availableGeometry().size() != kScreen)
            GTEST_SKIP() << "needs a screen of 1024 x 600: the ctest entry app_small_screen_xvfb runs it on one";
        auto settings = makeSettings();
        // Cleared before the rig builds its window, so values stored by an earlier run cannot
        // affect it; the telemetry choice is written afterwards because clearing would remove it.
        settings->clear();
        settings->setValue(QStringLiteral("sendAnonymousTelemetry"), false);
        rig = std::make_unique<WindowRig>();
        setMainWindow(rig->window.get());
        rig->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig->window.get()));
    }
    void TearDown() override {
        rig.reset();
        setMainWindow(nullptr);
    }
    std::unique_ptr<WindowRig> rig;
};

TEST_F(SmallScreen, TheSettingsScrollAndOkAndCancelStayInView) {
    ASSERT_EQ(rig->connect(), CONNECT_OK);
    rig->synchronize();
    bool shown = false;
    rig->prompt.onDialog<TheButtonConfigDialog>([&](TheButtonConfigDialog& d) {
        shown = true;
        // Lets pending layout and resize events run, so the sizes measured below are settled ones.
        QApplication::processEvents();
        testsupport::screenshot(&d, "small-screen-settings");
        EXPECT_GE(d.width(), 386) << "its design width, and room for its scroll bar";
        EXPECT_EQ(d.height(), windowArea(&d).height()) << "the room there is";
        expectInView(d.okButton());
        expectInView(button(&d, "cancelButton"));
        auto* scroll = d.findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        // A range above zero means the content is taller than its viewport; the horizontal range
        // of zero shows that the vertical bar takes no width the settings need.
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        return int(QDialog::Rejected);
    });
    rig->window->form().actionTheButton->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(SmallScreen, PortNamesTakeTheScreensWidthAndShowEveryBox) {
    bool shown = false;
    rig->prompt.onDialog<PortNamesDialog>([&](PortNamesDialog& d) {
        shown = true;
        QApplication::processEvents();
        testsupport::screenshot(&d, "small-screen-port-names");
        EXPECT_LE(d.width(), windowArea(&d).width());
        for (uint16_t id = 0; id < 32; ++id) expectInView(d.box(id));
        expectInView(button(&d, "btnOK"));
        expectInView(button(&d, "btnCancel"));
        return int(QDialog::Rejected);
    });
    rig->window->form().actionEditPortNames->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(SmallScreen, TheInsertPreviewShowsThePanesColumnsAndItsButtons) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("incoming.vlp"));
    {
        DocumentUndoStack stack;
        DummySync none;
        PipelineModel m(nullptr, &stack, 256, 512, nullptr, nullptr, &none, nullptr);
        const QModelIndex in = m.addNewPipe(engine::builder_records::input(0), QModelIndex(), false);
        ASSERT_TRUE(m.addNewPipe(engine::builder_records::output(1), m.cell(in.row(), 1), false).isValid());
        // The file and its stream end with this block, which flushes and closes the file before
        // the command reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QDataStream out(&f);
        ASSERT_TRUE(m.save(out));
    }
    rig->choose(path);
    bool shown = false;
    // This handler returns nothing, so ASSERT macros work in it; a failing one leaves only the
    // handler.
    rig->prompt.onWindow<InsertPreview>([&](InsertPreview& p) {
        shown = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
        PipelineView* grid = p.pipelineView();
        // An item view takes mouse events on its viewport, and visualRect gives the cell in those
        // same coordinates.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualRect(grid->model()->index(0, 0)).center());
        QApplication::processEvents();
        testsupport::screenshot(&p, "small-screen-insert-preview");
        QTreeView* tree = p.propertiesTree();
        const int buttons = p.propertiesColumns().designWidths()[2];
        // Column 2 must end inside the viewport at its design width: starting at 250 and 40 wide,
        // it ends at 290 and fits a viewport of 300.
        EXPECT_LE(tree->header()->sectionViewportPosition(2) + buttons, tree->viewport()->width());
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
        for (QPushButton* b : {p.okButton(), p.cancelButton(), p.mergeButton()}) expectInView(b);
        p.close();
    });
    rig->window->form().actionAppendFromFile->trigger();
    EXPECT_TRUE(shown);
}

}  // namespace
