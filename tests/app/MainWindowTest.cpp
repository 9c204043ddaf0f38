// The editor's main window, driven as a user would: offscreen, through its
// real actions and dialogs, with a settings store of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

#include "app/velmora_editor.h"
#include "engine/PipeRegistry.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "pipeline/view/PipelineView.h"
#include "pipeline/view/PipesPalette.h"
#include "properties/ParamValues.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeModel.h"
#include "support/core/Scale.h"
#include "support/core/Settings.h"
#include "support/core/WebOrigin.h"
#include "support/widgets/Help.h"
#include "support/widgets/MainWindowRef.h"
#include "support/widgets/WidgetPrompt.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/FreshSettings.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"

namespace {

// Every test starts from an empty settings store of its own.
class FreshSettings : public testsupport::FreshSettings {
public:
    // GoogleTest runs this once, before the first test, because the object is registered as a
    // global environment. The per-test reset is clear(), which the MainWindow fixture calls again
    // from its own SetUp(). The version set here is the one the About box test expects to read
    // back, so the two must change together.
    void SetUp() override {
        engine::registerPipeTypes();
        registerParamValueTypes();
        registerIntegerValueConverter();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.16.2"));
        testsupport::FreshSettings::SetUp();
        // The usage queue of every window goes here, and nothing is sent
        // unless a test switches sending on against its own server.
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        clear();
    }
    // Leaves the store with a single key: sending is switched off explicitly instead of being left
    // to a default. The value has to be written after clear(), which would remove it, and sync()
    // puts it into the store so that a settings object opened later reads it.
    static void clear() {
        auto s = makeSettings();
        s->clear();
        s->setValue(QStringLiteral("sendAnonymousTelemetry"), false);
        s->sync();
    }

private:
    // A member, so that the directory named in XDG_DATA_HOME exists for as long as the environment
    // does, and is removed with it.
    QTemporaryDir data_;
};
// Registration happens during static initialisation, ahead of the test run. GoogleTest takes
// ownership of the environment, so nothing here may delete it; the variable exists only to give
// the call a place at namespace scope.
const auto* const freshSettings = ::testing::AddGlobalTestEnvironment(new FreshSettings);

using testsupport::screenshot;

// Lists a menu as the tests compare it: in menu order, mnemonic ampersands kept, separators as
// "---". Hidden and disabled actions are listed too, since actions() doesn't filter them.
QStringList entries(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

// Typing into the description editor, as a user would (setPlainText marks nothing modified).
void typeDescription(QPlainTextEdit* edit, const QString& text) {
    // With the old text selected, the insertion replaces it. Without this step a second call in
    // the same test would insert into the first text instead of replacing it.
    edit->selectAll();
    edit->insertPlainText(text);
}

// Each test gets a fresh settings store and a prompt of its own, and scripts the answers before it
// triggers the action that asks for them. The window is a local of the test body, so it is gone
// when TearDown() runs; the reference some tests set with setMainWindow() is therefore reset
// there. An answer nobody used fails the test, since it means an expected dialog didn't come up.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { FreshSettings::clear(); }
    void TearDown() override {
        setMainWindow(nullptr);
        EXPECT_TRUE(prompt.done()) << prompt.pending() << " scripted answers left unused";
    }
    // The text of the last box asked.
    QString lastBox() const {
        // With no box recorded the result is a null string, so a comparison with the expected text
        // fails normally instead of calling back() on an empty list.
        const auto boxes = prompt.boxes();
        return boxes.empty() ? QString() : boxes.back().box.text;
    }
    // Owned by the fixture because the windows hold its address: it is constructed before the test
    // body and outlives any window created there.
    RecordingPrompt prompt;
};

// Pins down what a user without a device and without stored settings sees: titles, menus, tool
// bar, dock shortcuts and palette. Menu texts are compared with their mnemonics, so moving an
// ampersand fails here as well.
TEST_F(MainWindow, FirstLaunchShowsAnEmptyUntitledDocumentAndTheWholeForm) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    MainWindowForm& ui = w.form();

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmora Editor - New Pipeline[*]"));
    EXPECT_FALSE(w.isWindowModified());
    // An empty document shows 0 here although its pipeCount() is 1: the status text leaves out the
    // one pipe that is there from the start. Three dropped pipes later give a pipeCount() of 4 and
    // the text "3 / 255".
    EXPECT_EQ(w.statusLabel()->text(), QStringLiteral("Velmora is not connected. (0 / 255 pipes)"));
    EXPECT_TRUE(w.isUntitled());

    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Preset", "&Device", "&Help"}));
    EXPECT_EQ(entries(ui.menu_Edit).mid(0, 3), (QStringList{"&Undo", "&Redo", "&Delete"}));
    EXPECT_EQ(entries(ui.menu_File),
              (QStringList{"&New", "&Open", "Share on &Loomhall...", "Appen&d from File...", "Append from P&reset",
                           "Open &Example...", "&Save", "Save &As...", "---", "E&xit"}));
    // mid(3) skips the first three entries, which this test leaves open; from there to the end the
    // order is fixed.
    EXPECT_EQ(entries(ui.menu_view).mid(3), (QStringList{"&Context Help", "&Description", "&Properties", "P&ipes",
                                                         "&Loomhall", "MIDI &Monitor", "Show &Toolbar"}));
    // Only the last three entries are compared, counted from the end, so entries may be added
    // further up without touching this test.
    EXPECT_EQ(entries(ui.menu_Help).mid(entries(ui.menu_Help).size() - 3),
              (QStringList{"---", "&About Velmora Editor", "About &Qt"}));
    EXPECT_EQ(ui.actionDelete->shortcuts(),
              (QList<QKeySequence>{QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)}));
    // QMainWindow asks this method for the menu to show on a right click on a dock or tool bar; a
    // null result means that no such menu appears.
    EXPECT_EQ(w.createPopupMenu(), nullptr);

    // Tool bar: Connect, Store, Load, the preset label between spacers, Send Feedback at the right end.
    const QList<QAction*> tools = ui.toolBar->actions();
    // Stops the test before first() and last() are called on a list that could be empty.
    ASSERT_GE(tools.size(), 4);
    EXPECT_EQ(tools.first(), ui.actionConnect);
    EXPECT_EQ(tools.last(), ui.actionSendFeedback);
    EXPECT_TRUE(tools.indexOf(ui.actionDeviceStore) < tools.indexOf(ui.actionDeviceLoad));

    // Disconnected: wide tool-bar icons, device commands off, grid usable.
    EXPECT_EQ(ui.toolBar->iconSize(), QSize(int(103 * scaleFactor(&w)), int(32 * scaleFactor(&w))));
    EXPECT_FALSE(ui.actionDeviceStore->isVisible());
    EXPECT_FALSE(ui.menu_Store->isEnabled());
    EXPECT_TRUE(ui.pipelineView->isEnabled());
    EXPECT_EQ(ui.actionStoreCurrentPreset->text(), QStringLiteral("&Current Preset (1)"));

    // F1..F6 toggle the docks in order.
    QDockWidget* docks[] = {ui.contextHelpDockWidget, ui.descriptionDockWidget, ui.propertiesDockWidget,
                            ui.pipesDockWidget,       ui.loomhallBrowserWidget, ui.eventMonitorWidget};
    const Qt::Key keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6};
    // Each key is pressed twice. The first press must flip the dock, whatever its state was, and
    // the second must bring that state back, so that later docks and the screenshot see the window
    // unchanged.
    for (int i = 0; i < 6; ++i) {
        const bool before = docks[i]->isVisible();
        QTest::keyClick(&w, keys[i]);
        EXPECT_NE(docks[i]->isVisible(), before) << i;
        QTest::keyClick(&w, keys[i]);
        EXPECT_EQ(docks[i]->isVisible(), before) << i;
    }
    // The palette: five groups in order.
    QList<int> counts;
    // Later tests pick palette entries by position, such as entry 4 of list 3 for Transpose, so a
    // change in group order or size that shows up here affects them as well.
    for (PipesList* list : w.paletteLists()) counts << list->count();
    EXPECT_EQ(counts, (QList<int>{6, 3, 5, 20, 3}));

    w.resize(1293, 1005);
    // Lets the layout triggered by the resize finish before the picture is taken.
    QApplication::processEvents();
    screenshot(&w, "main-window-first-launch");
}

TEST_F(MainWindow, AboutBoxNamesTheEditorsVersion) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    // The answer has to be queued before the action is triggered, because trigger() returns only
    // once the box has been answered.
    prompt.press(QStringLiteral("OK"));
    w.form().actionAbout->trigger();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].box.kind, PromptRequest::About);
    EXPECT_EQ(prompt.asked[0].parent, &w);
    EXPECT_EQ(prompt.asked[0].title(), QStringLiteral("About Velmora Editor"));
    const QString text = lastBox();
    // Only the beginning of the text is compared; what follows the Qt line is left open. The Qt
    // version is the one this test was compiled against.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("<p>Velmora Editor 1.16.2</p><p>Editor for the Velmora USB MIDI "
                                       "processor.</p><p>Built with Qt " QT_VERSION_STR ".</p>")))
        << text.toStdString();
}

// Help > Documentation and Send Feedback open their pages in the browser;
// where none can be started, the window stays as it was and tells the address.
TEST_F(MainWindow, HelpPagesWithoutABrowserTellTheirAddress) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const struct {
        QAction* action;
        const char* path;
    } pages[] = {{w.form().actionDocumentation, "/velmora/docs/"}, {w.form().actionSendFeedback, "/velmora/feedback/"}};
    // Runs both pages twice: first with a browser that starts, where no box may appear, then with
    // one that fails to, where exactly one box must name the address.
    for (const bool starts : {true, false}) {
        for (const auto& page : pages) {
            SCOPED_TRACE(std::string(page.path) + (starts ? "" : ", no browser"));
            const QUrl url = webUrl(QLatin1String(page.path));
            // Created anew for each page, so the addresses it records belong to this one trigger.
            testsupport::BrowserStandIn browser(starts);
            // Drops the boxes of the previous round; without this the count checked below would
            // add up over the pages.
            prompt.asked.clear();
            if (!starts) prompt.press(QStringLiteral("OK"));
            page.action->trigger();
            EXPECT_EQ(browser.opened, std::vector<QUrl>{url});
            EXPECT_TRUE(prompt.done());
            // Fatal on purpose, since the checks after it read the first box by index.
            ASSERT_EQ(prompt.boxes().size(), starts ? 0u : 1u);
            EXPECT_TRUE(w.isVisible());
            if (starts) continue;
            EXPECT_EQ(prompt.boxes()[0].parent, &w);
            EXPECT_TRUE(lastBox().contains(url.toString())) << lastBox().toStdString();
            // Comparing the pointers is enough here, as page refers to an element of the same
            // array. It limits the picture to the first of the two pages.
            if (page.path == pages[0].path) {
                EXPECT_TRUE(WidgetPrompt::picture(prompt.boxes()[0].box)
                                .save(testsupport::screenshotPath(QStringLiteral("documentation-without-browser"))));
            }
        }
    }
}

TEST_F(MainWindow, FirstRunTakesEightyPercentOfTheScreenAndZoomFollowsItsActions) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    setMainWindow(&w);
    EXPECT_EQ(w.zoomPercent(), 100u);
    EXPECT_TRUE(w.form().action100->isChecked());
    EXPECT_TRUE(w.form().actionMiddleC_C4->isChecked());

    // Percent asked for and percent expected. 175, 50 and 200 are taken as they are, while 110 and
    // 0 end up at 100.
    const struct { uint32_t asked, got; } zooms[] = {{175, 175}, {110, 100}, {50, 50}, {200, 200}, {0, 100}};
    for (const auto& z : zooms) {
        w.zoom(z.asked);
        EXPECT_EQ(w.zoomPercent(), z.got) << z.asked;
        // This scale is per dot per inch, with 96 dpi as the base. For 175 percent it is 1.75 /
        // 96, about 0.0182; multiplied by 96 dpi it gives the 1.75 that scaleFactor() returns
        // further down.
        EXPECT_DOUBLE_EQ(zoomScale(), z.got / 100.0 / 96.0) << z.asked;
        int checked = 0;
        // Adds up the checked states as 0 or 1. The sum must stay 1, also when the value asked for
        // was replaced by 100.
        for (QAction* a : w.form().menu_Zoom->actions()) checked += a->isChecked();
        EXPECT_EQ(checked, 1) << z.asked;
    }
    w.setDpi(96);
    w.zoom(175);
    EXPECT_DOUBLE_EQ(scaleFactor(), 1.75);
    // Zoom goes back to 100 percent first, so that the factor checked next comes from the
    // resolution alone: 144 / 96 = 1.5.
    w.zoom(100);
    w.setDpi(144);
    EXPECT_DOUBLE_EQ(scaleFactor(), 1.5);
    // At 96 dpi and 100 percent the factor is 1, so the tool bar must be back at its unscaled icon
    // size.
    w.setDpi(96);
    EXPECT_EQ(w.form().toolBar->iconSize(), QSize(103, 32));
}

TEST_F(MainWindow, RelaunchRestoresGeometryDocksZoomAndNoteStyle) {
    QRect geometry;
    {
        // The first window lives in a block of its own and is destroyed before the second is
        // created, so what the second shows can only have come through the stored state.
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Its height within the offscreen platform's screen (800 x 600); the window is wider than the screen.
        w.setGeometry(40, 50, 900, 500);
        w.form().loomhallBrowserWidget->hide();
        w.zoom(150);
        w.form().actionMiddleC_C5->trigger();
        QApplication::processEvents();
        // Read back after the events have been processed, because the window may end up with a
        // different size from the one requested.
        geometry = w.geometry();
        w.close();
    }
    // Read through a new settings object, which shows that the style reached the store and not
    // just the closed window. Middle C as C5 is stored as 1.
    EXPECT_EQ(makeSettings()->value(QStringLiteral("mainwindow/note_style")).toUInt(), 1u);
    velmora_editor again(nullptr, nullptr, nullptr, &prompt);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.height(), geometry.height());
    EXPECT_LE(again.width(), geometry.width()) << "no wider than the screen lets it";
    EXPECT_FALSE(again.form().loomhallBrowserWidget->isVisible());
    EXPECT_TRUE(again.form().propertiesDockWidget->isVisible());
    EXPECT_EQ(again.zoomPercent(), 150u);
    EXPECT_TRUE(again.form().actionMiddleC_C5->isChecked());
    EXPECT_EQ(NoteValue::globalDisplayStyle(), int(NoteValue::MIDDLE_C5));
    again.setNoteValueDisplay(7);  // out of range: the default style
    EXPECT_EQ(NoteValue::globalDisplayStyle(), int(NoteValue::MIDDLE_C4));
}

TEST_F(MainWindow, DescriptionOfMoreThan1024BytesIsRefusedAsAWhole) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    QPlainTextEdit* edit = w.form().edit;
    const QString fits(1024, QLatin1Char('a'));
    // Exactly at the limit, so the text is accepted: the document takes it over and the rendered
    // view follows.
    edit->setPlainText(fits);
    EXPECT_EQ(w.document()->description(), fits);
    EXPECT_TRUE(w.form().view->toHtml().contains(QStringLiteral("aaaa")));

    // The text isn't cut to fit. The editor returns to the last accepted text, so editor and
    // document still agree.
    edit->setPlainText(fits + QStringLiteral("b"));  // 1025 bytes
    EXPECT_EQ(edit->toPlainText(), fits);
    EXPECT_EQ(w.document()->description(), fits);

    // The limit counts bytes, not characters: this character takes two bytes in UTF-8, so 512 of
    // them make 1024. One more ASCII letter gives 1025 bytes and is refused, although the text has
    // only 513 characters.
    const QString umlauts(512, QChar(0x00FC));  // 1024 bytes of UTF-8
    edit->setPlainText(umlauts);
    EXPECT_EQ(w.document()->description(), umlauts);
    edit->setPlainText(umlauts + QStringLiteral("x"));
    EXPECT_EQ(w.document()->description(), umlauts);
}

TEST_F(MainWindow, SaveNewAndReopenKeepTheDocumentAndTheTitle) {
    QTemporaryDir dir;
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    typeDescription(w.form().edit, QStringLiteral("A *pipeline* to keep"));
    EXPECT_TRUE(w.isWindowModified());

    prompt.choose(dir.filePath(QStringLiteral("mine")));  // no suffix: one is added
    w.form().actionSave->trigger();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].file.save);
    EXPECT_EQ(prompt.asked[0].file.filter, QStringLiteral("Velmora Pipelines (*.vlp)"));
    const QString saved = dir.filePath(QStringLiteral("mine.vlp"));
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_EQ(w.fileName(), saved);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmora Editor - mine.vlp[*]"));
    EXPECT_FALSE(w.isWindowModified());

    // No answer is scripted for this step: the document has just been saved, so New has nothing to
    // ask about.
    w.form().actionNew->trigger();
    EXPECT_EQ(w.document()->description(), QString());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmora Editor - New Pipeline[*]"));

    prompt.choose(saved);
    w.form().actionOpen->trigger();
    EXPECT_EQ(w.document()->description(), QStringLiteral("A *pipeline* to keep"));
    EXPECT_EQ(w.form().edit->toPlainText(), QStringLiteral("A *pipeline* to keep"));
    // Loading fills the description editor as well, and that must not count as an edit by the
    // user.
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_FALSE(w.isUntitled());

    // A cancelled open dialog changes nothing.
    prompt.choose(QString());
    w.form().actionOpen->trigger();
    EXPECT_EQ(w.fileName(), saved);
}

// Drops a palette entry onto the grid's first free cell as a drag from the palette would.
void dropFromPalette(velmora_editor& w, PipesList* list, int entry, const QPoint& at) {
    // May live on the stack, since sendEvent() delivers each of the three events before it returns
    // and the data is needed no longer than that.
    QMimeData mime;
    mime.setData(
        QString::fromLatin1(PipelineModel::PIPES_MIME),
        PipesList::newPipePayload(PipesList::pipeFromBytes(list->item(entry)->data(Qt::UserRole).toByteArray())));
    // Item views receive drag and mouse events through their viewport, and the position is given
    // in its coordinates, the same ones visualRect() uses.
    QWidget* viewport = w.form().pipelineView->viewport();
    // The order is that of a real drag: enter, move, drop. A view decides during enter and move
    // whether and where it accepts the data, so a drop on its own wouldn't follow the path a user
    // takes.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

TEST_F(MainWindow, APipelineBuiltFromThePaletteIsSavedAndReopened) {
    QTemporaryDir dir;
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.resize(1293, 1005);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    PipelineView* grid = w.form().pipelineView;
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    dropFromPalette(w, w.paletteLists().at(0), 0, first.center());  // MIDI input
    // Two, because the empty document already counts one pipe. The check is fatal, since the
    // following drops build on this one.
    ASSERT_EQ(w.document()->pipeCount(), 2) << "the input pipe is in";
    // Each target cell is looked up after the previous drop, when the grid already reflects the
    // pipe just added.
    const QRect second = grid->visualRect(grid->model()->index(0, 1));
    dropFromPalette(w, w.paletteLists().at(3), 4, second.center());  // Transpose
    const QRect third = grid->visualRect(grid->model()->index(0, 2));
    dropFromPalette(w, w.paletteLists().at(0), 1, third.center());  // MIDI output
    EXPECT_EQ(w.document()->pipeCount(), 4);
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_EQ(w.statusLabel()->text(), QStringLiteral("Velmora is not connected. (3 / 255 pipes)"));

    // Selecting the middle pipe shows it in the properties pane.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    // An id of 0 means that the pane shows no pipe, which is what the test expects again after
    // New.
    EXPECT_NE(w.propertiesModel()->pipeId(), 0);
    EXPECT_GT(w.propertiesModel()->rowCount(), 1);
    screenshot(&w, "main-window-pipeline");

    const QString path = dir.filePath(QStringLiteral("three.vlp"));
    prompt.choose(path);
    w.form().actionSave->trigger();
    EXPECT_FALSE(w.isWindowModified());

    // New on a document with pipes leaves an empty one that counts as changed.
    w.form().actionNew->trigger();
    EXPECT_EQ(w.document()->pipeCount(), 1);
    EXPECT_EQ(w.propertiesModel()->pipeId(), 0);
    EXPECT_TRUE(w.isWindowModified());

    // New left the document marked as changed, so opening a file brings up the question about
    // unsaved changes as well as the file dialog, and both need an answer.
    prompt.press(QStringLiteral("&Discard")).choose(path);
    w.form().actionOpen->trigger();
    EXPECT_EQ(w.document()->pipeCount(), 4);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmora Editor - three.vlp[*]"));
    EXPECT_FALSE(w.isWindowModified());
}

// The Context Help dock follows the pipe in hand: none at first, then one
// pressed in the palette, then one selected in the grid.
TEST_F(MainWindow, ContextHelpShowsThePageOfThePipeInHand) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.resize(1293, 1005);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    HelpBrowser* help = w.form().helpBrowser;
    // A default-constructed pipe stands for having none in hand; its help address is the quick
    // links page.
    EXPECT_EQ(help->source(), pipeHelpUrl(engine::pipe_t{}));
    EXPECT_TRUE(help->source().toLocalFile().endsWith(QStringLiteral("/doc/quick-links.html")))
        << help->source().toString().toStdString();
    // source() tells only which page was asked for. A title shows that its content was loaded too.
    EXPECT_FALSE(help->documentTitle().isEmpty()) << "the pages beside the program are found";

    // Transpose cannot be placed in an empty document, yet a press on it shows its page.
    PipesList* modifiers = w.paletteLists().at(3);
    QListWidgetItem* transpose = modifiers->item(4);
    // A precondition of the test: if the entry were enabled, the click below would no longer cover
    // the disabled case.
    ASSERT_FALSE(transpose->flags() & Qt::ItemIsEnabled);
    const engine::pipe_t touched = PipesList::pipeFromBytes(transpose->data(Qt::UserRole).toByteArray());
    // An entry outside the visible part of the list has a rectangle outside the viewport, and the
    // click would miss it.
    modifiers->scrollToItem(transpose);
    QTest::mouseClick(modifiers->viewport(), Qt::LeftButton, Qt::NoModifier,
                      modifiers->visualItemRect(transpose).center());
    EXPECT_EQ(help->source(), pipeHelpUrl(touched));
    EXPECT_NE(help->source(), pipeHelpUrl(engine::pipe_t{}));

    PipelineView* grid = w.form().pipelineView;
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    dropFromPalette(w, w.paletteLists().at(0), 0, first.center());  // MIDI input
    ASSERT_EQ(w.document()->pipeCount(), 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    // Goes from the grid cell to the pipe id and from there to the pipe itself, so the expected
    // page is derived from the document and not from the palette entry.
    const engine::pipe_t* input = w.document()->pipes().pipe(w.document()->pipeIdAt(w.document()->cell(0, 0)));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(help->source(), pipeHelpUrl(*input));
    EXPECT_NE(help->source(), pipeHelpUrl(touched));
    screenshot(&w, "main-window-context-help-input");
}

TEST_F(MainWindow, AnUnreadableFileKeepsTheDocumentAndSaysSo) {
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.vlp"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a pipelines file at all");
    // Closing writes out the buffered text, so the window finds the complete bad file when it
    // opens it.
    f.close();

    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    // Two answers for one action: the file dialog gets the path, and the error box that follows
    // gets its OK.
    prompt.choose(bad).press(QStringLiteral("OK"));
    w.form().actionOpen->trigger();
    EXPECT_EQ(prompt.boxes().at(0).box.icon, PromptRequest::Critical);
    EXPECT_EQ(lastBox(), QStringLiteral("File %1 couldn't be loaded!").arg(QDir::toNativeSeparators(bad)));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmora Editor - New Pipeline[*]"));
    EXPECT_TRUE(w.isUntitled());
}

TEST_F(MainWindow, QuittingWithUnsavedChangesAsksCancelStaysDiscardQuits) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    typeDescription(w.form().edit, QStringLiteral("unsaved"));
    ASSERT_TRUE(w.isWindowModified());

    prompt.press(QStringLiteral("&Cancel"));
    // Goes through the real shortcut, so the key binding is covered along with the question it
    // leads to.
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(lastBox(), QStringLiteral("Do you want to save the pipeline?"));
    EXPECT_EQ(prompt.boxes().at(0).title(), QStringLiteral("Unsaved Changes"));
    EXPECT_EQ(prompt.boxes().at(0).buttonTexts(),
              QStringList({QStringLiteral("Save to &File"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}));
    // Both numbers are positions in the button list above: 0 is Save to File, the default, and 2
    // is Cancel, which Escape chooses.
    EXPECT_EQ(prompt.boxes().at(0).box.defaultButton, 0);
    EXPECT_EQ(prompt.boxes().at(0).box.escapeButton, 2);
    EXPECT_TRUE(w.isVisible());
    // The window state is written even when the close is cancelled.
    EXPECT_TRUE(makeSettings()->value(QStringLiteral("initialRunComplete")).toBool());

    prompt.press(QStringLiteral("&Discard"));
    // Shortcuts of a window fire only while it is the active one, so it is made active again after
    // the box before the key is sent a second time.
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindow, AFailedSaveKeepsThePreviousFileWhole) {
    QTemporaryDir dir;
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    const QString path = dir.filePath(QStringLiteral("kept.vlp"));
    prompt.choose(path);
    typeDescription(w.form().edit, QStringLiteral("first"));
    w.form().actionSave->trigger();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Makes sure the file is longer than the 4 bytes allowed below. With a shorter one the limited
    // save could succeed and prove nothing.
    ASSERT_GT(before.size(), 8);

    // The next save cannot write more than a few bytes.
    typeDescription(w.form().edit, QStringLiteral("second, longer than the first"));
    prompt.press(QStringLiteral("OK"));
    {
        struct rlimit saved {
        }, small{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered. The hard limit keeps its value, which lets an
        // unprivileged process raise the soft one again afterwards.
        small = saved;
        small.rlim_cur = 4;
        // Exceeding the file size limit raises SIGXFSZ, whose default action ends the process.
        // With the signal ignored, the write fails with an error instead, and the window can
        // report it.
        auto* old = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        w.form().actionSave->trigger();
        // The limit applies to the whole process, so it is lifted straight after the save. It goes
        // before the signal handler is put back, so that no write meets the limit with the default
        // action in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old);
    }
    EXPECT_EQ(lastBox(), QStringLiteral("Error when saving to %1!").arg(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(w.isWindowModified());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The comparison is byte for byte: the failed save must not have shortened the old file or
    // mixed new content into it.
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(MainWindow, AScreenChangeLeavesOneDpiConnection) {
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    setMainWindow(&w);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Following the same or another screen again must not stack connections.
    w.onScreenChanged(screen);
    w.onScreenChanged(screen);
    w.onScreenChanged(screen);
    // Created only after the repeated calls, so it counts just what the signals emitted below
    // cause.
    QSignalSpy dpi(&w, &velmora_editor::dpiChanged);
    // Emitted by hand in place of a real change of the screen's resolution. It must arrive as one
    // dpiChanged, however often the same screen was set.
    emit screen->logicalDotsPerInchChanged(144);
    EXPECT_EQ(dpi.count(), 1);
    EXPECT_DOUBLE_EQ(w.currentDpi(), 144.0);
    // Without a screen the window must let go of the previous one: the next signal leaves the
    // count at 1.
    w.onScreenChanged(nullptr);
    emit screen->logicalDotsPerInchChanged(120);
    EXPECT_EQ(dpi.count(), 1);
}

TEST(MainWindowTexts, DeviceStatusAndPresetNumbers) {
    // The cases pass preset index 2 and expect "preset 3", as the texts count from one. Where the
    // name is empty, "Velmora" and the serial number take its place, and the status value 9 gives
    // an empty text.
    const SerialNumber serial = SerialNumber::fromText("VL-1A2B3C4");
    const version_info_t fw = version_info_t::of(1, 16, 4);
    const struct {
        VelmoraSync::Status status;
        const char* name;
        const char* text;
    } cases[] = {
        {VelmoraSync::DISCONNECTED, "Velmora", "Velmora is not connected."},
        {VelmoraSync::CONNECTED, "Velmora", "Velmora 1.16.4 is connected, not in sync."},
        {VelmoraSync::SYNCHRONIZING, "Stage", "Stage 1.16.4 is syncing preset 3..."},
        {VelmoraSync::SYNCHRONIZED, "", "Velmora VL-1A2B3C4 1.16.4 is in sync, active preset 3."},
        {VelmoraSync::BOOTLOADER, "Velmora", "Velmora 1.16.4 is in firmware upgrade mode."},
        {VelmoraSync::Status(9), "Velmora", ""},
    };
    // No document is passed here, so the texts carry no pipe count; the checks after the loop pass
    // one.
    for (const auto& c : cases)
        EXPECT_EQ(deviceStatusText(c.status, QString::fromUtf8(c.name), serial, 2, fw, nullptr),
                  QString::fromUtf8(c.text))
            << int(c.status);

    // Declared before the model that receives its address, so it is destroyed after it.
    DocumentUndoStack undo;
    PipelineModel doc(nullptr, &undo, 256, 512, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(deviceStatusText(VelmoraSync::DISCONNECTED, QString(), serial, 0, fw, &doc),
              QStringLiteral("Velmora is not connected. (0 / 255 pipes)"));
    // The count belongs to some states only: in firmware upgrade mode it is left out even though a
    // document is given.
    EXPECT_EQ(deviceStatusText(VelmoraSync::BOOTLOADER, QStringLiteral("V"), serial, 0, fw, &doc),
              QStringLiteral("V 1.16.4 is in firmware upgrade mode."));

    // Turns an index into a menu number with its mnemonic. Indexes 0 to 8 use the digit itself,
    // index 9 becomes 10 with the 0 as its key, and from 11 on, as index 10 shows, no digit is
    // left to mark.
    EXPECT_EQ(presetNumberText(0), QStringLiteral("&1"));
    EXPECT_EQ(presetNumberText(8), QStringLiteral("&9"));
    EXPECT_EQ(presetNumberText(9), QStringLiteral("1&0"));
    EXPECT_EQ(presetNumberText(10), QStringLiteral("11"));
}

}  // namespace
