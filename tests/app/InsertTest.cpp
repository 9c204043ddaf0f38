// Appending and inserting pipelines through the real main window: the file
// command with its preview, shared patches dropped or downloaded, bad input,
// the result texts, and the share command.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "app/EditorApp.h"
#include "app/velmora_editor.h"
#include "device/DummySync.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "pipeline/view/PipelineView.h"
#include "pipeline/view/PipesPalette.h"
#include "pipeline/view/PortSelection.h"
#include "ports/MergePortNamesDialog.h"
#include "preview/InsertPreview.h"
#include "support/core/Scale.h"
#include "support/core/Settings.h"
#include "support/widgets/MainWindowRef.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"

namespace rec = engine::builder_records;

namespace {

// Builds one row: the input goes in at an invalid index, and the row the model gives it says where
// the output goes, in column 1. A failed ASSERT leaves only this helper, not the test that called
// it, which then runs on with the failure recorded.
void addRow(PipelineModel& m, uint8_t in, uint8_t out) {
    const QModelIndex first = m.addNewPipe(rec::input(in), QModelIndex(), false);
    ASSERT_TRUE(first.isValid());
    ASSERT_TRUE(m.addNewPipe(rec::output(out), m.cell(first.row(), 1), false).isValid());
}

// The array holds 16 names for each direction, inputs first, so output 1 sits at 1 * 16 + 1 = 17.
// The current names are read first because setPortNames is handed the whole array, and unread
// entries would go back as empty names. The direction must be 0 or 1 and the port 0 to 15, as
// nothing checks the index.
void setName(PipelineModel& m, int direction, int port, const QString& name) {
    QString names[32];
    m.portNames(0, names);
    names[direction * 16 + port] = name;
    m.setPortNames(0, names, false);
}

// A pipelines file of rows (in, out), with preset names "Pads" (input 0) and "Lead" (output 1).
QByteArray pipelinesFile(std::initializer_list<std::pair<uint8_t, uint8_t>> rows) {
    // The model is given pointers to the stack and the sync, so both are declared ahead of it and
    // outlive it.
    DocumentUndoStack stack;
    DummySync sync;
    PipelineModel m(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
    m.setCommentBudget(1024);
    // A pair becomes a row of two pipes: {{0, 1}, {4, 5}, {6, 7}} gives three rows and six pipes.
    for (const auto& r : rows) addRow(m, r.first, r.second);
    setName(m, 0, 0, QStringLiteral("Pads"));
    setName(m, 1, 1, QStringLiteral("Lead"));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    m.save(out);
    return bytes;
}

using testsupport::screenshotPath;

// Runs a real window whose questions go to a scripted prompt. The document starts with one row,
// input 2 to output 3, for which pipeCount() reads 3; the tests compare against that number after
// an undo or a refused insert.
class Insert : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are emptied before the window is made, so its constructor finds nothing
        // that an earlier test stored.
        auto s = makeSettings();
        s->clear();
        w = std::make_unique<velmora_editor>(nullptr, nullptr, nullptr, &prompt);
        w->resize(1200, 800);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        addRow(*w->document(), 2, 3);
        // These are the same two ports that pipelinesFile() names, with other names, so an insert
        // from such a file has two conflicts to merge.
        setName(*w->document(), 0, 0, QStringLiteral("Keys"));
        setName(*w->document(), 1, 1, QStringLiteral("Synth"));
    }
    // The window goes first, while the prompt it points to still exists. The prompt is checked
    // last, so that anything asked while the window closes is counted too.
    void TearDown() override {
        w.reset();
        setMainWindow(nullptr);
        EXPECT_TRUE(prompt.done());
    }
    // "Title: text" of the last box asked.
    QString lastBox() const {
        // With no box asked the result is an empty string, so a comparison with an expected text
        // fails instead of reading the back of an empty list.
        const auto boxes = prompt.boxes();
        return boxes.empty() ? QString() : boxes.back().title() + QStringLiteral(": ") + boxes.back().box.text;
    }
    // Declared before the window, because members are destroyed in reverse order and the window
    // keeps using the prompt's address.
    RecordingPrompt prompt;
    std::unique_ptr<velmora_editor> w;
    QTemporaryDir dir;
};

// The answers are scripted before the key press, as the command runs to its end inside keyClick:
// file choice, preview, menu, port choice and merge are answered from the callbacks on the way.
// The checks after the key press therefore see the finished insert.
TEST_F(Insert, AppendFromFileThroughThePreviewIsOneUndoStepWithTheMergedNames) {
    const QString path = dir.filePath(QStringLiteral("incoming.vlp"));
    {
        // The inner block closes the file, which writes out what is buffered before the command
        // opens it by name.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pipelinesFile({{0, 1}, {4, 5}, {6, 7}}));
    }
    prompt.choose(path);
    QString title;
    // Set just before OK is clicked, so a run in which the preview didn't open, or its handler
    // stopped early, fails below.
    bool previewChecked = false;
    prompt.onWindow<InsertPreview>([&](InsertPreview& preview) {
        InsertPreview* p = &preview;
        title = p->windowTitle();
        EXPECT_EQ(p->okButton()->text(), QStringLiteral("Append"));
        EXPECT_EQ(p->windowModality(), Qt::WindowModal);
        // Delete the middle row from the Edit menu.
        PipelineView* grid = p->pipelineView();
        // The action works on the grid's selection, so one cell of row 1 is made current and
        // selected. The row (4, 5) goes as a whole: of the six pipes in the file, 4 are left in
        // the status text.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        grid->selectionModel()->select(grid->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
        p->deleteAction()->trigger();
        EXPECT_EQ(p->statusLabel()->text(), QStringLiteral("4 pipes, 0 mappings, 0 comments. "));
        // The grid's own menu, run through the window's prompt, asks for a port
        // through it too (cancelled below).
        const QPoint input = grid->visualRect(grid->model()->index(0, 0)).center();
        // sendEvent returns once the event is handled, so the menu and the port dialog it leads to
        // have both been answered by the time the two counts are read.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, input, grid->viewport()->mapToGlobal(input));
        QApplication::sendEvent(grid->viewport(), &menuEvent);
        EXPECT_EQ(prompt.only(RecordingPrompt::Asked::Menu).size(), 1u);
        EXPECT_EQ(prompt.only(RecordingPrompt::Asked::Dialog).size(), 1u);
        QTest::mouseClick(p->mainNamesButton(), Qt::LeftButton);
        EXPECT_TRUE(p->mainNamesButton()->isChecked());
        // The merge dialog runs inside this click, so isMerged() can be checked at once. Merging
        // here is what keeps OK from asking a second time.
        QTest::mouseClick(p->mergeButton(), Qt::LeftButton);
        EXPECT_TRUE(p->isMerged());
        // Changed layouts wait as posted events. Without delivering them the picture would be
        // taken with the old geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // as the window shows it
        p->grab().save(screenshotPath("insert_preview_append_from_file"));
        previewChecked = true;
        QTest::mouseClick(p->okButton(), Qt::LeftButton);
    });
    prompt.onMenu([](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* a : menu.actions())
            if (a->text().startsWith(QStringLiteral("&Change Source of all"))) return a;
        // ASSERT and FAIL can't be used in a lambda that returns a value, so the failure is
        // recorded and a null action returned as no choice.
        ADD_FAILURE() << "no Change Source entry";
        return nullptr;
    });
    prompt.onDialog<PortSelection>([](PortSelection&) { return int(QDialog::Rejected); });
    // The merge dialog the preview's button opens: the incoming name for input 0, the current one for output 1.
    int merges = 0;
    prompt.onDialog<MergePortNamesDialog>([&](MergePortNamesDialog& merge) {
        ++merges;
        // A row with pnid 0 is input 0 and takes the incoming name. Any other row keeps the
        // current one, so the two conflicts are decided in opposite ways and a swapped choice
        // would show.
        for (const MergeRow& row : merge.rows()) (row.pnid == 0 ? row.incoming : row.current)->click();
        return int(QDialog::Accepted);
    });
    const int steps = w->undoStack()->count();
    QTest::keyClick(w.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(previewChecked);
    EXPECT_EQ(title, QStringLiteral("Append incoming..."));
    EXPECT_EQ(merges, 1) << "merged already: OK did not ask again";
    EXPECT_EQ(w->undoStack()->count(), steps + 1) << "one undo step";
    PipelineModel* doc = w->document();
    ASSERT_EQ(doc->rowCount(), 4) << "the main row, two appended, the spare row";
    // The count was 3 before, and the two rows left in the preview bring four more pipes.
    EXPECT_EQ(doc->pipeCount(), 7);
    // The merge dialog writes names in the device's capitals.
    EXPECT_EQ(doc->portName(0, 0, 0).toUpper(), QStringLiteral("PADS")) << "the incoming name chosen";
    EXPECT_EQ(doc->portName(0, 1, 1).toUpper(), QStringLiteral("SYNTH")) << "the current name kept";
    // A single undo has to take back both the pipes and the names, including the spelling "Keys"
    // that the merge had replaced.
    w->undoStack()->undo();
    EXPECT_EQ(doc->pipeCount(), 3);
    EXPECT_EQ(doc->portName(0, 0, 0), QStringLiteral("Keys"));
}

TEST_F(Insert, CancelledPreviewAndBadInputChangeNothing) {
    const int steps = w->undoStack()->count();
    // Escape is sent to the preview itself. The download slot is then called directly, with a
    // result code of 0 and the file's bytes as its last argument, so no server takes part.
    prompt.onWindow<InsertPreview>([](InsertPreview& p) { QTest::keyClick(&p, Qt::Key_Escape); });
    const QByteArray good = pipelinesFile({{0, 1}});
    w->onLoomhallPatchDownloaded(loomhall::PatchExtended(), QImage(), QPixmap(), 0, loomhall::File(), good);
    EXPECT_EQ(w->undoStack()->count(), steps) << "escape inserts nothing";

    // One input is half of a good file; the other is 22 bytes, 20 characters of text and two
    // control bytes. Both must end in the same error box and leave the document as it was.
    const struct {
        const char* what;
        QByteArray bytes;
    } bad[] = {{"truncated", good.left(good.size() / 2)}, {"garbage", QByteArray("not a preset at all \x01\x02", 22)}};
    for (const auto& b : bad) {
        // The answer is scripted before the call, as the box is asked while the slot runs.
        prompt.press(QStringLiteral("OK"));
        w->onLoomhallPatchDownloaded(loomhall::PatchExtended(), QImage(), QPixmap(), 0, loomhall::File(), b.bytes);
        EXPECT_EQ(lastBox(), QStringLiteral("Error: Preset couldn't be loaded!")) << b.what;
        EXPECT_EQ(w->undoStack()->count(), steps) << b.what;
        EXPECT_EQ(w->document()->pipeCount(), 3) << b.what;
    }
    // A failed download does nothing at all.
    w->onLoomhallPatchDownloaded(loomhall::PatchExtended(), QImage(), QPixmap(), -1, loomhall::File(), good);
    // The bytes were good this time, so it is the result code of -1 that keeps them out.
    EXPECT_EQ(w->undoStack()->count(), steps);
}

// The row dropped on decides between the two commands. The document has rows (2, spare); a drop on
// the last gives (2, 6, spare), and one on row 0 then gives (6, 2, 6, spare).
TEST_F(Insert, ADroppedPatchAppendsOnTheSpareRowAndInsertsBeforeAnEarlierRow) {
    const QByteArray bytes = pipelinesFile({{6, 7}});
    loomhall::PatchExtended patch;
    patch.title = "Night drive";
    QString title;
    // Used for both drops. The title is overwritten by each preview, so it has to be checked
    // before the next drop.
    const auto ok = [&](InsertPreview& p) {
        title = p.windowTitle();
        QTest::mouseClick(p.okButton(), Qt::LeftButton);
    };
    // The names differ, so OK asks for the merge: accepted as the dialog proposes.
    for (int i = 0; i < 2; ++i)
        prompt.onWindow<InsertPreview>(ok).onDialog<MergePortNamesDialog>(
            [](MergePortNamesDialog&) { return int(QDialog::Accepted); });
    PipelineModel* doc = w->document();
    w->onLoomhallPatchDropped(doc->index(doc->rowCount() - 1, 0), patch, QImage(), QPixmap(), 0, loomhall::File(),
                              bytes);
    EXPECT_EQ(title, QStringLiteral("Append NIGHT DRIVE..."));
    ASSERT_EQ(doc->rowCount(), 3);
    // Row 1 was the spare row before the drop; a nonzero id shows that a pipe now stands in its
    // first column.
    EXPECT_EQ(doc->pipeIdAt(doc->index(1, 0)) != 0, true);
    w->onLoomhallPatchDropped(doc->index(0, 0), patch, QImage(), QPixmap(), 0, loomhall::File(), bytes);
    EXPECT_EQ(title, QStringLiteral("Insert NIGHT DRIVE..."));
    ASSERT_EQ(doc->rowCount(), 4);
    // Looks the pipe up afresh for each call, as rows move with an insert. The row needs an input
    // in column 0, because the result is dereferenced without a check.
    const auto portOf = [&](int row) { return engine::inputGetPort(*doc->pipe(doc->pipeIdAt(doc->index(row, 0)))); };
    EXPECT_EQ(portOf(0), 6) << "inserted before the first row";
    EXPECT_EQ(portOf(1), 2);
    EXPECT_EQ(portOf(2), 6) << "appended after the last row";
}

namespace {

// Drags a grid's pipe by the mouse; the offscreen platform ends the drag at
// once on no target, and the application hears of it as the drag object goes.
void dragOut(PipelineView* grid, int row, int column) {
    QWidget* vp = grid->viewport();
    const QPoint from = grid->visualRect(grid->model()->index(row, column)).center();
    // The fourth argument is the button that caused the event, the next one the buttons held. A
    // move is caused by none, yet must report the left button as held to count as dragging.
    const auto send = [vp](QEvent::Type type, const QPoint& at, Qt::MouseButton button) {
        QMouseEvent e(type, at, vp->mapToGlobal(at), button, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The first move is a small one of 2 pixels; the second passes the platform's start distance,
    // so a distance of 10 gives a move of 15.
    send(QEvent::MouseMove, from + QPoint(2, 0), Qt::NoButton);
    send(QEvent::MouseMove, from + QPoint(QApplication::startDragDistance() + 5, 0), Qt::NoButton);
    // Deferred deletions wait for an event loop, which the test doesn't enter here. Delivering
    // them by hand makes the drag object go before the caller looks at the document.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// A pipe dragged off the window's grid and dropped nowhere is deleted. Only
// the window's grid hears of a drag's end: one out of another grid (the insert
// preview's, whose document moves nothing today; here one over a document that
// would) ends with nothing done.
TEST_F(Insert, OnlyTheWindowsGridDeletesAPipeDroppedNowhere) {
    auto* app = qobject_cast<EditorApp*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr) << "the window tests run in the editor's application object";
    app->setMainWindow(w.get());
    PipelineModel* doc = w->document();
    // The pointer is placed 50 pixels beyond the window's corner, so it is over no part of the
    // window when the drag ends.
    QCursor::setPos(w->frameGeometry().bottomRight() + QPoint(50, 50));

    DocumentUndoStack stack;
    DummySync sync;
    PipelineModel other(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
    addRow(other, 0, 1);
    const int otherPipes = other.pipeCount();
    PipelineView otherGrid;
    // The grid is declared after its model and so is destroyed before it.
    otherGrid.setUIActions(&other);
    otherGrid.setPipelineModel(&other);
    // This drag isn't executed; it is made just to be deleted with another grid as its source. It
    // has to be on the heap, as deleteLater() ends in a delete, and it takes over the mime data.
    auto* drag = new QDrag(&otherGrid);
    drag->setMimeData(other.mimeData({other.index(0, 1)}));
    ASSERT_NE(drag->mimeData(), nullptr);
    drag->deleteLater();  // as the toolkit lets a drag go that ended on no target
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(other.pipeCount(), otherPipes) << "the other grid's pipe stays";

    const int pipes = doc->pipeCount();
    // The pipe dragged is the output in column 1 of row 0, so the document's count and the row's
    // count must each fall by one.
    const int inRow = doc->table().rowPipeCount(0);
    dragOut(w->form().pipelineView, 0, 1);
    EXPECT_EQ(doc->pipeCount(), pipes - 1) << "the pipe dragged off the window is gone";
    EXPECT_EQ(doc->table().rowPipeCount(0), inRow - 1);
    // The application was given the window's pointer, which is taken back before TearDown destroys
    // the window.
    app->setMainWindow(nullptr);
}

// A document with no room for another pipe takes nothing from a file either:
// Append from File is disabled with the palette, and enabled again with it.
TEST_F(Insert, AFullDocumentDisablesAppendFromFileAsThePalette) {
    PipelineModel* doc = w->document();
    QAction* append = w->form().actionAppendFromFile;
    // One item of the first palette list stands for the palette. Both it and the action must start
    // out enabled, or the checks after filling the document would prove nothing.
    QListWidgetItem* input = w->paletteLists().at(0)->item(0);
    ASSERT_TRUE(append->isEnabled());
    ASSERT_TRUE(input->flags() & Qt::ItemIsEnabled);

    // Room for one more pipe, as a device of that capacity leaves: the next one fills it.
    doc->setMaxPipes(uint16_t(doc->pipeCount() + 1));
    // The count is 3, which makes the limit 4, and this input on port 9 reaches it.
    ASSERT_TRUE(doc->addNewPipe(rec::input(9), QModelIndex(), false).isValid());
    ASSERT_FALSE(doc->isAllowed(PolicyAdd, true, QModelIndex())) << "the document is full";
    EXPECT_FALSE(input->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(append->isEnabled());
    // Its shortcut asks for no file (an unscripted file choice would fail here).
    QTest::keyClick(w.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(prompt.asked.empty());

    // Undo brings the count back to 3 under the unchanged limit of 4, and the item and the action
    // must follow without a further call.
    w->undoStack()->undo();
    EXPECT_TRUE(input->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(append->isEnabled());
}

TEST_F(Insert, ShareSavesFirstAndOpensTheUploadPage) {
    // The window is already up when the origin is stored, so the command has to work from the
    // stored value and not from one read at construction. The origin ends in a slash, which must
    // not be doubled in the page's address.
    makeSettings()->setValue(QStringLiteral("loomhall/origin"), QStringLiteral("https://127.0.0.1:8443/"));
    testsupport::BrowserStandIn browser(true);
    const QString path = dir.filePath(QStringLiteral("shared.vlp"));
    prompt.choose(path);
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QFile::exists(path)) << "saved first";
    // Comparing with a list of one address also fails if the page is opened twice.
    EXPECT_EQ(browser.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://127.0.0.1:8443/upload-a-patch/"))});
}

TEST_F(Insert, ResultAndDuplicateTexts) {
    // In confirmDuplicate the first number is how many pipes fit, which the button names, and the
    // second how many the row has, which the text names. So (3, 1) offers "first 3 pipes" but
    // speaks of "1 pipe row", and each wording has its own singular.
    const struct {
        std::function<void()> run;
        // Null stands for closing the box without a button, which must count as a refusal just
        // like Cancel.
        const char* button;
        const char* text;
    } cases[] = {
        {[&] { w->onInsertResult(1); }, "OK",
         "Warning: The pipelines couldn't be inserted as the number of pipes in a preset can't go beyond 255."},
        {[&] { w->onInsertResult(2); }, "OK",
         "Warning: The pipelines were inserted, but not all mapped parameters could be imported, as their count "
         "reached the limit of 511 in a preset."},
        {[&] { w->onInsertResult(3); }, "OK", "Error: Inserting pipelines is not allowed by policy."},
        {[&] { w->onInsertResult(5); }, "OK",
         "Warning: The pipelines couldn't be inserted as their comments exceed the size limit of a preset."},
        {[&] { EXPECT_TRUE(w->confirmDuplicate(1, 5)); }, "&Duplicate first pipe",
         "Not Enough Space: There's not enough space for duplicating 5 pipes row. How to proceed?"},
        {[&] { EXPECT_TRUE(w->confirmDuplicate(3, 1)); }, "&Duplicate first 3 pipes",
         "Not Enough Space: There's not enough space for duplicating 1 pipe row. How to proceed?"},
        {[&] { EXPECT_FALSE(w->confirmDuplicate(3, 5)); }, "&Cancel",
         "Not Enough Space: There's not enough space for duplicating 5 pipes row. How to proceed?"},
        {[&] { EXPECT_FALSE(w->confirmDuplicate(1, 2)); }, nullptr,
         "Not Enough Space: There's not enough space for duplicating 2 pipes row. How to proceed?"},
    };
    for (const auto& c : cases) {
        if (c.button)
            prompt.press(QString::fromLatin1(c.button));
        else
            prompt.close();  // escape
        c.run();
        EXPECT_EQ(lastBox(), QString::fromLatin1(c.text));
        EXPECT_EQ(prompt.boxes().back().parent, w.get());
    }
    // 0 and 4 report nothing.
    const size_t asked = prompt.asked.size();
    // The length of the whole record is compared, not just the boxes, so a question of any kind
    // would be noticed.
    w->onInsertResult(0);
    w->onInsertResult(4);
    EXPECT_EQ(prompt.asked.size(), asked);
}

}  // namespace
