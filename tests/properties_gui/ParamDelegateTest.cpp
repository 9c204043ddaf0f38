// The pane's delegate in a real tree view, driven with the mouse and the
// keyboard: editors preview while they change and commit one undo step,
// Escape restores, check boxes and buttons work without an editor, and the
// mapping buttons start, answer and cancel mapping operations.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>

#include "engine/MidiEvent.h"
#include "properties/NoteSpinBox.h"
#include "properties/RangeText.h"
#include "tests/properties/QtPrinters.h"
#include "tests/properties_gui/PaneRig.h"

using engine::MidiMappings;

namespace {

// Drives the tree view with synthetic mouse and key events, then checks the outcome in the model,
// the pipe record, the device copy and the undo stack. A click goes to the viewport at a cell's
// centre, the delegate opens an editor or acts directly, and the result is read back through the
// rig. With the default parameter list, rows 1 to 4 all edit the same semitone value, which starts
// at 2: row 1 is a spin box with preview, row 2 one without, rows 3 and 4 the same pair as combo
// boxes. Editors close through queued events, so a test has to call settle() before it looks at
// what a closing key did. Child rows must be expanded before their buttons can be clicked.
class PaneView : public ::testing::Test {
protected:
    void SetUp() override {
        r.window.show();
        QApplication::setActiveWindow(&r.window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.window));
        r.show(r.transpose);
        r.tree->expandAll();
    }
    // Fails a test whose own checks passed if testerFailures() collected anything during it, and
    // prints the collected entries one per line.
    void TearDown() override { EXPECT_TRUE(testerFailures().isEmpty()) << testerFailures().join('\n').toStdString(); }

    QWidget* viewport() { return r.tree->viewport(); }
    // visualRect() is in viewport coordinates, which is why the clicks are sent to the viewport
    // and not to the tree. The item must be visible, since a hidden one has an empty rectangle.
    QPoint centre(const QModelIndex& index) { return r.tree->visualRect(index).center(); }
    void click(const QModelIndex& index) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, centre(index)); }
    // Gives the open editor of a cell, or null when there is none, so it also serves to check that
    // an editor has closed.
    QWidget* editor(const QModelIndex& index) { return r.tree->indexWidget(index); }
    // The second pass gives work that was queued during the first one a chance to run, such as the
    // opening of a combo's list or the closing of an editor.
    void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // The left (0) or right (1) mapping button of a cell of column 2.
    QPoint mapButton(const QModelIndex& index, int button) {
        const auto rects = r.delegate->buttonRects(r.tree->visualRect(index));
        return (button == 0 ? rects.first : rects.second).center();
    }
    void clickMapButton(const QModelIndex& index, int button) {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, mapButton(index, button));
    }
    // Lists the numbers of the mappings below a parameter row, in row order, so that a comparison
    // checks both content and sorting. The children hang on the parameter's column 0 index; an
    // index of another column would not be their parent.
    QStringList numbers(int row) {
        QStringList out;
        const QModelIndex parent = r.cell(row, 0);
        for (int c = 0; c < r.pane->rowCount(parent); ++c)
            out << QString::number(
                r.pane->index(c, 0, parent).data(PipeModel::MappingRole).value<MidiMappings::param_info_t>().number);
        return out;
    }

    // Built anew for each test, because the test framework creates a fresh fixture object each
    // time. Changes to the parameter lists or the document therefore do not reach the next test.
    PaneRig r;
};

TEST_F(PaneView, ASpinBoxPreviewsEachStepAndEnterCommitsOneUndoStep) {
    click(r.cell(1, 1));
    auto* spin = qobject_cast<QSpinBox*>(editor(r.cell(1, 1)));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 2);
    EXPECT_EQ(spin->minimum(), -64);
    // Two steps take the value from 2 to 4. Both the record and the device have it at once, while
    // the undo stack is still empty.
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(r.semitones(), 4);
    EXPECT_EQ(engine::transposeGetSemitones(r.rig.device.pipe(r.transpose)), 4);
    EXPECT_EQ(r.stack.count(), 0);

    QTest::keyClick(spin, Qt::Key_Enter);
    settle();
    EXPECT_EQ(editor(r.cell(1, 1)), nullptr);
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_EQ(r.semitones(), 4);
    // Undo goes back to 2 and not to the previewed 3, so the step has to keep the value from
    // before the first preview.
    r.stack.undo();
    EXPECT_EQ(r.semitones(), 2);
}

// Swaps in a list with one parameter of each listed type. Row 0 stays the bypass row, so the list
// fills rows 1 to 5. The rows share one value where they are numeric, so what one editor commits
// is what the next one starts from.
TEST_F(PaneView, EachValueTypeGetsItsEditorAndCommitsThroughIt) {
    r.pane->transposeParams = {{"Real", 0, 1, TestParam::REAL},
                               {"Note", 0, 1, TestParam::NOTE},
                               {"Range", 0, 1, TestParam::RANGE},
                               {"Check", 0, 1, TestParam::CHECK},
                               {"Button", 0, 1, TestParam::BUTTON}};
    // Showing the pipe again makes the pane pick up the new list.
    r.show(r.transpose);

    click(r.cell(1, 1));
    auto* real = qobject_cast<QDoubleSpinBox*>(editor(r.cell(1, 1)));
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->singleStep(), 0.5);
    EXPECT_EQ(real->value(), 2.0);
    real->setValue(6.0);  // previewed
    EXPECT_EQ(r.semitones(), 6);
    QTest::keyClick(real, Qt::Key_Enter);
    settle();
    EXPECT_EQ(r.stack.count(), 1);

    click(r.cell(2, 1));
    auto* note = qobject_cast<NoteSpinBox*>(editor(r.cell(2, 1)));
    ASSERT_NE(note, nullptr);
    // The 6 semitones committed through the row above appear here as note 66, an offset of 60. One
    // step down gives 65, which is written back as 5.
    EXPECT_EQ(note->value().value, 66);
    QTest::keyClick(note, Qt::Key_Down);
    EXPECT_EQ(r.semitones(), 5);
    QTest::keyClick(note, Qt::Key_Enter);
    settle();
    EXPECT_EQ(r.stack.count(), 2);

    // A range list: its text, and the format help while it does not parse.
    click(r.cell(3, 1));
    auto* line = qobject_cast<QLineEdit*>(editor(r.cell(3, 1)));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "1-3, 5");
    line->selectAll();
    // Deleting the selected text leaves nothing that parses, so the help must come up while the
    // editor is still open.
    QTest::keyClick(line, Qt::Key_Backspace);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith("Ranges should look like"));
    QTest::keyClicks(line, "2-4");
    // QToolTip hides with a short delay and not at once, so the test waits instead of checking
    // directly.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    QTest::keyClick(line, Qt::Key_Escape);
    settle();

    // Rows 4 and 5 are the check box and the button. A null editor makes the view leave the cell
    // to the delegate's own mouse handling, and column 0 offers no editor either.
    for (int row : {4, 5}) {
        EXPECT_EQ(r.delegate->createEditor(viewport(), QStyleOptionViewItem(), r.cell(row, 1)), nullptr) << row;
        EXPECT_EQ(r.delegate->createEditor(viewport(), QStyleOptionViewItem(), r.cell(row, 0)), nullptr) << row;
    }
    // Only the real and the note edit were committed; the range edit ended with Escape and adds
    // nothing.
    EXPECT_EQ(r.stack.count(), 2);
}

TEST_F(PaneView, APortListNamesEveryPortAndOffersOnlyThoseThePipeMayUse) {
    r.pane->inputParams = {{"Port", 0, 1, TestParam::PORT}};
    r.show(r.inputId);
    click(r.cell(1, 1));
    auto* combo = qobject_cast<QComboBox*>(editor(r.cell(1, 1)));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 16);
    EXPECT_EQ(combo->itemText(0), "MIDI A");
    EXPECT_EQ(combo->itemText(5), "USB B");
    EXPECT_EQ(combo->itemText(15), "Virtual H");
    EXPECT_EQ(combo->currentIndex(), 0);
    settle();
    EXPECT_TRUE(combo->view()->isVisible());
    // Starts all false and is filled by the pipes builder, so the list is compared with the same
    // rule that the document applies to this pipe.
    engine::PortFlags allowed = {};
    r.document->pipesBuilder().allowedInputPorts(allowed, r.inputId);
    // A combo box uses a QStandardItemModel unless it is given another one. Forbidden ports stay
    // in the list but lose their enabled flag, so a list index keeps being equal to the port
    // number.
    auto* items = qobject_cast<QStandardItemModel*>(combo->model());
    ASSERT_NE(items, nullptr);
    for (int port = 0; port < 16; ++port)
        EXPECT_EQ(bool(items->item(port)->flags() & Qt::ItemIsEnabled), bool(allowed[port])) << port;
    // Precondition for the choice below: a forbidden port would make the rest of the test
    // meaningless.
    ASSERT_TRUE(allowed[4]);
    combo->setCurrentIndex(4);  // previewed
    // Only the low four bits are compared, which is enough for the 16 ports 0 to 15.
    EXPECT_EQ(engine::inputGetPort(r.record(r.inputId)) & 0x0F, 4);
    EXPECT_EQ(r.stack.count(), 0);
    combo->hidePopup();
    QTest::keyClick(combo, Qt::Key_Return);
    settle();
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_EQ(engine::inputGetPort(r.rig.device.pipe(r.inputId)) & 0x0F, 4);
}

// The preview has already written 3 to the record and the device, so Escape has to write 2 back to
// both; closing the editor alone would leave the 3 in place.
TEST_F(PaneView, EscapeRestoresTheStartValueWithoutAnUndoStep) {
    click(r.cell(1, 1));
    auto* spin = qobject_cast<QSpinBox*>(editor(r.cell(1, 1)));
    ASSERT_NE(spin, nullptr);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(r.semitones(), 3);
    QTest::keyClick(spin, Qt::Key_Escape);
    settle();
    EXPECT_EQ(r.semitones(), 2);
    EXPECT_EQ(engine::transposeGetSemitones(r.rig.device.pipe(r.transpose)), 2);
    EXPECT_EQ(r.stack.count(), 0);
    EXPECT_EQ(r.cell(1, 1).data().toString(), "2");
}

// Here the spin box shows 4 after two steps while the record keeps 2. The typed text replaces the
// selection, and Return sends -7 as one undo step, with no trace of the values in between.
TEST_F(PaneView, WithoutPreviewASpinBoxSendsOnlyWhenEditingEnds) {
    click(r.cell(2, 1));
    auto* spin = qobject_cast<QSpinBox*>(editor(r.cell(2, 1)));
    ASSERT_NE(spin, nullptr);
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(r.semitones(), 2);
    spin->selectAll();
    QTest::keyClicks(spin, "-7");
    QTest::keyClick(spin, Qt::Key_Return);
    settle();
    EXPECT_EQ(r.semitones(), -7);
    EXPECT_EQ(r.stack.count(), 1);
}

TEST_F(PaneView, AComboOpensItsListAtOnceAndCommitsTheChoice) {
    click(r.cell(3, 1));
    auto* combo = qobject_cast<QComboBox*>(editor(r.cell(3, 1)));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    // The list index is the parameter value itself, so the start value 2 selects the third item.
    EXPECT_EQ(combo->currentIndex(), 2);
    // The list opens from the event loop after the editor has been created, so it is not expected
    // to be visible before this call.
    settle();
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_TRUE(combo->property("initialPopupScheduled").toBool());

    combo->setCurrentIndex(1);  // previewed
    EXPECT_EQ(r.semitones(), 1);
    EXPECT_EQ(r.stack.count(), 0);
    combo->hidePopup();
    QTest::keyClick(combo, Qt::Key_Return);
    settle();
    EXPECT_EQ(r.stack.count(), 1);
    // Back to 2, the value before the preview, and not to the previewed 1.
    r.stack.undo();
    EXPECT_EQ(r.semitones(), 2);

    // Without preview the chosen item commits and closes the editor.
    click(r.cell(4, 1));
    combo = qobject_cast<QComboBox*>(editor(r.cell(4, 1)));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(0);
    // Changing the index alone must send nothing in a row without preview.
    EXPECT_EQ(r.semitones(), 2);
    // setCurrentIndex() does not emit activated(), which QComboBox reserves for a choice by the
    // user, so the test emits it in the user's place.
    emit combo->activated(0);
    settle();
    EXPECT_EQ(r.semitones(), 0);
    // The new step replaces the undone one of row 3, so there is still one and not two.
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_EQ(editor(r.cell(4, 1)), nullptr);
}

// With value 5 and a list of three items no item is current and the index is -1. Opening the list
// and pressing Return must not write that -1 over the 5. Both rows are tried because they send
// their values at different moments.
TEST_F(PaneView, AComboWithoutACurrentItemCommitsNothing) {
    // The record's choice lies past the list, as a scale of its own does.
    ASSERT_TRUE(r.document->setPipeParameter(r.transpose, r.record(r.transpose), 1, 5));
    // Taken after the direct change, so the comparison holds whether or not that call added a step
    // of its own.
    const int steps = r.stack.count();
    for (int row : {3, 4}) {
        click(r.cell(row, 1));
        auto* combo = qobject_cast<QComboBox*>(editor(r.cell(row, 1)));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->currentIndex(), -1);
        settle();
        combo->hidePopup();
        QTest::keyClick(combo, Qt::Key_Return);
        settle();
        EXPECT_EQ(r.semitones(), 5) << row;
        EXPECT_EQ(r.stack.count(), steps) << row;
    }
}

// Each press is a complete edit with its own undo step. Bypass starts off: the first click turns
// it on, the next one off, and the double-click event on again, which gives three steps and a
// final state of on.
TEST_F(PaneView, ACheckBoxFlipsOnEachPressWithoutAnEditor) {
    const QModelIndex bypass = r.cell(0, 1);
    click(bypass);
    EXPECT_TRUE(engine::pipeGetBypass(r.record(r.transpose)));
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_EQ(editor(bypass), nullptr);
    // Unlike a push button, a check box leaves no pressed cell behind.
    EXPECT_FALSE(r.pane->pressedIndex().isValid());

    // A double click: the press and the double-click event each flip it.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centre(bypass));
    // Sent by hand because a view gets the second press of a quick pair as a double-click event.
    // If the delegate ignored that type, fast clicking would lose every other flip.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, centre(bypass), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport(), &dbl);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, centre(bypass));
    EXPECT_EQ(r.stack.count(), 3);
    EXPECT_TRUE(engine::pipeGetBypass(r.record(r.transpose)));
}

TEST_F(PaneView, AButtonActsOnPressAndIsReleasedAlsoOutsideTheRows) {
    // The signal is the whole effect of the button: it asks for a name edit and leaves the undo
    // stack alone.
    QSignalSpy edits(r.pane.get(), &PipeModel::editPortNameRequested);
    const QModelIndex button = r.cell(5, 1);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, centre(button));
    EXPECT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.at(0).at(0).value<uint16_t>(), pnid(0, 5));
    // The model remembers the held button and reports it through the check state role until the
    // release.
    EXPECT_EQ(r.pane->pressedIndex(), button);
    EXPECT_TRUE(button.data(Qt::CheckStateRole).toBool());
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, centre(button));
    EXPECT_FALSE(r.pane->pressedIndex().isValid());
    EXPECT_EQ(edits.count(), 1);
    EXPECT_EQ(r.stack.count(), 0);

    QTest::mousePress(viewport(), Qt::LeftButton, {}, centre(button));
    // The release lands near the bottom of the viewport, away from the button. The pressed state
    // must be cleared there too, or the button would stay drawn as held down.
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(10, viewport()->height() - 3));
    EXPECT_FALSE(r.pane->pressedIndex().isValid());
    EXPECT_EQ(edits.count(), 2);
}

TEST_F(PaneView, RangeHelpExplainsTheFormatAndTheLimit) {
    // The second and third arguments are the bounds quoted in the help text, here 1 and 16. The
    // last one adds the sentence about note names.
    RangeValueValidator plain(4, 1, 16, false);
    RangeValueValidator notes(2, 0, 127, true);
    EXPECT_EQ(ParamDelegate::rangeHelpText("", plain),
              "Ranges should look like '1-3, 5, 9-13' and must be between 1 and 16.");
    EXPECT_EQ(ParamDelegate::rangeHelpText("x", notes),
              "Ranges should look like '1-3, 5, 9-13' and must be between 0 and 127. You can use also values like "
              "'C2-D#3'.");
    // This text gets the limit message instead of the format help, while the shorter '1-3, 5' fits
    // and gives no help at all.
    EXPECT_EQ(ParamDelegate::rangeHelpText("1-2, 4-5, 7", plain),
              "Ranges limit reached! Place additional range filter pipes to define more ranges.");
    EXPECT_TRUE(ParamDelegate::rangeHelpText("1-3, 5", plain).isEmpty());
}

TEST_F(PaneView, MappingButtonsHitAreasAndToolTips) {
    const QModelIndex map = r.cell(1, 2);
    const QRect cell = r.tree->visualRect(map);
    const auto rects = r.delegate->buttonRects(cell);
    EXPECT_EQ(rects.first.left(), cell.left());
    EXPECT_EQ(rects.first.height(), cell.height());
    // QRect::right() is left + width - 1. For a button at 100 with width 20 it is 119, a touching
    // neighbour would start at 120, and + 2 puts it at 121 with one free pixel between.
    EXPECT_EQ(rects.second.left(), rects.first.right() + 2);  // one pixel apart
    EXPECT_EQ(rects.first.width(), rects.second.width());
    EXPECT_GE(rects.first.width(), int(r.delegate->buttonWidth()));

    struct Case {
        QPoint at;
        const char* tip;
    };
    const Case cases[] = {
        {rects.first.center(), "MIDI Learn."},
        {rects.second.center(), "Add mapping manually."},
        {QPoint(rects.second.right() + 20, cell.center().y()), ""},
    };
    for (const Case& c : cases) {
        // data() receives no position, so the model's tool tip depends on where the real cursor
        // is. It has to be moved in global coordinates before each query.
        QCursor::setPos(viewport()->mapToGlobal(c.at));
        EXPECT_EQ(map.data(Qt::ToolTipRole).toString(), c.tip);
    }
    QCursor::setPos(viewport()->mapToGlobal(rects.first.center()));
    // The tip and the button follow the connection state together: without a connection the tip
    // asks for one, and a click starts no operation.
    r.pane->onSyncStatusChanged(VelmoraSync::DISCONNECTED);
    EXPECT_EQ(map.data(Qt::ToolTipRole).toString(), "Connect to Velmora for MIDI Learn-based mapping.");
    // Learning is not offered then: the left button does nothing.
    QSignalSpy started(r.pane.get(), &PipeModel::mappingStarted);
    clickMapButton(map, 0);
    EXPECT_EQ(started.count(), 0);
    r.pane->onSyncStatusChanged(VelmoraSync::SYNCHRONIZED);

    // A mapping row: unmap and edit.
    const engine::ParamMapping m(0, 0, 0, 1, engine::MM_SCALE, engine::MK_MAP_CC, false);
    ASSERT_NE(r.document->addMapping(r.transpose, 7, m.word0(), m.word1()), 0);
    // The new child row has no rectangle until its parent is expanded, so the button positions
    // below would be wrong without this call.
    r.tree->expandAll();
    const QModelIndex child = r.pane->index(0, 2, r.cell(1, 0));
    ASSERT_TRUE(child.isValid());
    const auto childRects = r.delegate->buttonRects(r.tree->visualRect(child));
    QCursor::setPos(viewport()->mapToGlobal(childRects.first.center()));
    EXPECT_EQ(child.data(Qt::ToolTipRole).toString(), "Unmap.");
    QCursor::setPos(viewport()->mapToGlobal(childRects.second.center()));
    EXPECT_EQ(child.data(Qt::ToolTipRole).toString(), "Edit.");
}

TEST_F(PaneView, MovingOverTheMappingButtonsRepaintsOnlyWhenTheHoveredButtonChanges) {
    const QModelIndex map = r.cell(1, 2);
    const auto rects = r.delegate->buttonRects(r.tree->visualRect(map));
    // Puts the mouse over the name column before the spy exists, so the hover state starts outside
    // both buttons and this move is not counted.
    QTest::mouseMove(viewport(), r.tree->visualRect(r.cell(1, 0)).center());
    QSignalSpy changed(r.pane.get(), &QAbstractItemModel::dataChanged);
    // Counts the change signals whose first index is the mapping cell; each comparison adds 0 or
    // 1.
    auto repaintsOfMap = [&] {
        int n = 0;
        for (const auto& args : changed) n += args.at(0).toModelIndex() == map;
        return n;
    };
    QTest::mouseMove(viewport(), rects.first.center());
    EXPECT_EQ(repaintsOfMap(), 1);
    // One pixel further is still the same button, so no new signal may come. Without that check
    // each mouse move would repaint the cell.
    QTest::mouseMove(viewport(), rects.first.center() + QPoint(1, 0));
    EXPECT_EQ(repaintsOfMap(), 1);
    QTest::mouseMove(viewport(), rects.second.center());
    EXPECT_EQ(repaintsOfMap(), 2);
}

// Runs all four operations in one sequence, each starting from the mappings the previous one left.
// The rows are read again after every step, because they follow the document and earlier indexes
// may no longer fit.
TEST_F(PaneView, LearnAddEditAndRemoveThroughTheButtons) {
    QSignalSpy finished(r.pane.get(), &PipeModel::mappingFinished);
    std::vector<MappingOp> ops;
    // The reply given from inside mappingStarted, in place of a learned event or a dialog. The
    // operation is thus already finished when the click returns.
    std::function<void(MappingOp)> answer;
    QObject::connect(r.pane.get(), &PipeModel::mappingStarted,
                     [&](engine::pipe_id_t id, const QModelIndex& index, MappingOp op) {
                         EXPECT_EQ(id, r.transpose);
                         EXPECT_TRUE(index.isValid());
                         // A cell is marked as the target while an answer is awaited. Removing
                         // needs no answer and marks nothing.
                         EXPECT_EQ(index.data(PipeModel::MappingTargetRole).toBool(), op != MAP_REMOVE);
                         ops.push_back(op);
                         if (answer) answer(op);
                     });

    // Learn: a Control Change on USB B, channel 3, controller 74.
    const uint32_t cc = engine::makeEvent(0x5B, 0xB2, 74, 100);
    answer = [&](MappingOp op) {
        EXPECT_EQ(r.cell(1, 2).data(PipeModel::MappingButtonRole).toInt(), MAP_LEARN);
        // Learning answers with an event and no entry; adding and editing pass an entry and no
        // event.
        r.pane->applyMapping(op, &cc, nullptr);
    };
    clickMapButton(r.cell(1, 2), 0);
    ASSERT_EQ(ops, std::vector<MappingOp>{MAP_LEARN});
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(numbers(1), QStringList{"74"});
    auto info = r.pane->index(0, 0, r.cell(1, 0)).data(PipeModel::MappingRole).value<MidiMappings::param_info_t>();
    // Port 5 in the high nibble and channel 2 in the low one, both taken from the event.
    EXPECT_EQ(info.mapping.bytes[0], 0x52);
    EXPECT_EQ(info.mapping.bytes[3], 127);
    EXPECT_EQ(info.mapping.bytes[4], 0);
    EXPECT_EQ(info.mapping.bytes[5], 1);
    EXPECT_EQ(r.pane->index(0, 0, r.cell(1, 0)).data().toString(), "USB B Ch3 Scale");
    EXPECT_EQ(r.pane->index(0, 1, r.cell(1, 0)).data().toString(), QString("CC 74 [0 \u2194 127]"));
    EXPECT_EQ(r.rig.device.liveMappings().count(), 1);
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_EQ(r.pane->pendingMapping(), MAP_NONE);
    // -1 means that no button is active any more; during the operation the role gave MAP_LEARN.
    EXPECT_EQ(r.cell(1, 2).data(PipeModel::MappingButtonRole).toInt(), -1);

    // Add: the dialog's mapping, on whatever parameter byte it had, goes to the row's parameter.
    MidiMappings::param_info_t entry;
    // Parameter 9 is deliberately not that of the clicked row; the check below expects 1.
    entry.mapping = engine::ParamMapping(0, 0, 0, 9, engine::MM_TOGGLE, engine::MK_MAP_NOTE_ON, false);
    entry.number = 60;
    answer = [&](MappingOp op) { r.pane->applyMapping(op, nullptr, &entry); };
    r.tree->expandAll();
    clickMapButton(r.cell(1, 2), 1);
    EXPECT_EQ(ops.back(), MAP_ADD);
    // The later mapping comes first, so the rows are not in the order of insertion.
    EXPECT_EQ(numbers(1), (QStringList{"60", "74"}));
    EXPECT_EQ(r.pane->index(0, 0, r.cell(1, 0))
                  .data(PipeModel::MappingRole)
                  .value<MidiMappings::param_info_t>()
                  .mapping.param(),
              1);

    // Edit the first row to a new number: the rows follow the document.
    MidiMappings::param_info_t moved = entry;
    moved.number = 90;
    answer = [&](MappingOp op) { r.pane->applyMapping(op, nullptr, &moved); };
    r.tree->expandAll();
    clickMapButton(r.pane->index(0, 2, r.cell(1, 0)), 1);
    EXPECT_EQ(ops.back(), MAP_EDIT);
    EXPECT_EQ(numbers(1), (QStringList{"74", "90"}));

    // Edit into a mapping that exists already: the edited row goes.
    MidiMappings::param_info_t same =
        r.pane->index(0, 0, r.cell(1, 0)).data(PipeModel::MappingRole).value<MidiMappings::param_info_t>();
    answer = [&](MappingOp op) { r.pane->applyMapping(op, nullptr, &same); };
    r.tree->expandAll();
    clickMapButton(r.pane->index(1, 2, r.cell(1, 0)), 1);
    EXPECT_EQ(numbers(1), QStringList{"74"});
    EXPECT_EQ(r.document->mappings().count(), 1);

    // Remove: started and finished back to back, the row goes with the document's report.
    answer = nullptr;
    const int before = finished.count();
    r.tree->expandAll();
    clickMapButton(r.pane->index(0, 2, r.cell(1, 0)), 0);
    EXPECT_EQ(ops.back(), MAP_REMOVE);
    EXPECT_EQ(finished.count(), before + 1);
    EXPECT_TRUE(numbers(1).isEmpty());
    EXPECT_EQ(r.rig.device.liveMappings().count(), 0);
    EXPECT_TRUE(r.pane->isMappingEnabled());
}

// Nobody answers the signal here, so the learn stays pending. The click on row 2 ends it and must
// not start a second one there: started stays at 1 while finished goes to 1, and no undo step is
// made.
TEST_F(PaneView, APendingLearnIsCancelledByTheLeftButtonOfAnyRow) {
    QSignalSpy started(r.pane.get(), &PipeModel::mappingStarted);
    QSignalSpy finished(r.pane.get(), &PipeModel::mappingFinished);
    clickMapButton(r.cell(1, 2), 0);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(r.pane->pendingMapping(), MAP_LEARN);
    EXPECT_TRUE(r.cell(1, 2).data(PipeModel::MappingTargetRole).toBool());
    clickMapButton(r.cell(2, 2), 0);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(r.pane->pendingMapping(), MAP_NONE);
    EXPECT_FALSE(r.cell(1, 2).data(PipeModel::MappingTargetRole).toBool());
    EXPECT_EQ(r.stack.count(), 0);
}

TEST_F(PaneView, AnAnswerAfterAnotherPipeWasShownStillMapsButTouchesNoRow) {
    QSignalSpy finished(r.pane.get(), &PipeModel::mappingFinished);
    clickMapButton(r.cell(1, 2), 0);
    ASSERT_EQ(r.pane->pendingMapping(), MAP_LEARN);
    // The operation stays pending across this change, so it must keep its own pipe and parameter
    // and not take them from what the pane shows when the answer comes.
    r.show(r.lfoA);
    const int rows = r.pane->rowCount();
    // A Note On on port 0, channel 1, for note 60.
    const uint32_t note = engine::makeEvent(0x09, 0x90, 60, 100);
    r.pane->applyMapping(MAP_LEARN, &note, nullptr);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(r.pane->pendingMapping(), MAP_NONE);
    // The LFO pipe on display must not gain a row for a mapping that belongs to the transpose
    // pipe.
    EXPECT_EQ(r.pane->rowCount(), rows);
    const auto mapped = r.document->mappings().mappingsOf(r.transpose);
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].number, 60);
    EXPECT_EQ(mapped[0].mapping.kind(), engine::MK_MAP_NOTE_ON);
    // Shown again, the pipe has its row.
    r.show(r.transpose);
    EXPECT_EQ(numbers(1), QStringList{"60"});
}

}  // namespace
