// The pane in a window over a document on the synchroniser and the simulated
// device: an edit typed into the pane reaches document, undo stack and device;
// a change made on the device shows without an undo step; a MIDI learn
// answered by the device adds the mapping. Screenshots go to the build tree.

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

#include "engine/MidiEvent.h"
#include "tests/properties/QtPrinters.h"
#include "tests/properties_gui/PaneRig.h"
#include "tests/support/Screenshot.h"

namespace {

// Each test gets a rig of its own, so the Transpose pipe starts at +2 and the undo stack empty. A
// fatal failure in SetUp skips the body, which can therefore count on a connected device and an
// exposed window.
class PaneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(r.connected);
        r.window.show();
        QApplication::setActiveWindow(&r.window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.window));
        r.rig.device.clearReceived();
    }
    // Consistency failures of the model do not abort at the spot: the model tester warns, the
    // message handler collects the warnings, and they fail the test here. The rig is still alive
    // at this point, so what its destructor sets off is not checked.
    void TearDown() override { EXPECT_TRUE(testerFailures().isEmpty()) << testerFailures().join('\n').toStdString(); }

    void shoot(const char* name) {
        r.tree->expandAll();
        QApplication::processEvents();
        EXPECT_TRUE(testsupport::screenshot(&r.window, QString::fromLatin1(name)));
    }

    PaneRig r;
};

TEST_F(PaneEndToEnd, AValueTypedIntoThePaneReachesDocumentUndoAndDevice) {
    // makeModelPipe reads this flag, so it has to be set before show. With false the factory's
    // class serves the Transpose pipe, whose texts carry a sign ("+2"); TestPipe would give a
    // plain "2".
    r.pane->testTranspose = false;
    r.show(r.transpose);
    const QModelIndex value = r.pane->indexOfParam(1).siblingAtColumn(1);
    ASSERT_EQ(value.siblingAtColumn(0).data().toString(), "Semitones");
    shoot("properties-pane-transpose");
    QTest::mouseClick(r.tree->viewport(), Qt::LeftButton, {}, r.tree->visualRect(value).center());
    auto* spin = qobject_cast<QSpinBox*>(r.tree->indexWidget(value));
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "-5");
    QTest::keyClick(spin, Qt::Key_Enter);
    QApplication::processEvents();

    // Typing two characters and pressing Enter has to reach both copies of the record, yet count
    // as one undo step. The undo below must then travel the same way, from -5 back to the 2 the
    // rig built on the device.
    EXPECT_EQ(r.semitones(), -5);
    EXPECT_EQ(engine::transposeGetSemitones(r.rig.device.pipe(r.transpose)), -5);
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_EQ(value.data().toString(), "-5");
    r.stack.undo();
    EXPECT_EQ(value.data().toString(), "+2");
    EXPECT_EQ(engine::transposeGetSemitones(r.rig.device.pipe(r.transpose)), 2);
    EXPECT_TRUE(r.rig.errors.empty());
}

TEST_F(PaneEndToEnd, AChangeOnTheDeviceShowsWithoutAnUndoStep) {
    r.pane->testTranspose = false;
    r.show(r.transpose);
    const QModelIndex value = r.pane->indexOfParam(1).siblingAtColumn(1);
    const QString before = value.data().toString();
    r.rig.device.deviceSetParam(r.transpose, 1, 9);
    // Takes the device's change over: pipeChanged goes first to the document and then to the pane,
    // in the order the rig connected them. Nothing passes through the undo stack on this way,
    // hence the count of 0.
    r.rig.sync.monitor();
    EXPECT_EQ(before, "+2");
    EXPECT_EQ(value.data().toString(), "+9");
    EXPECT_EQ(engine::transposeGetSemitones(r.pane->currentPipe()), 9);
    EXPECT_EQ(r.stack.count(), 0);
}

TEST_F(PaneEndToEnd, ALearnAnsweredByTheDeviceAddsTheMapping) {
    r.show(r.transpose);
    // 0xB2 is a control change on the third channel, for controller 74 with value 100. The 5 in
    // the upper half of 0x5B is the port and the 2 in 0xB2 the channel, which together give the
    // 0x52 checked in the mapping's first byte below.
    const uint32_t cc = engine::makeEvent(0x5B, 0xB2, 74, 100);
    int polls = 0;
    // Answers at the second poll, so the learn has to go on asking after a first poll that finds
    // nothing. The length is tested before m[3] is read, and polls counts just the matching
    // requests because ++polls stands last in the condition.
    r.rig.device.setRequestObserver([&](uint8_t command, const uint8_t* m, size_t length) {
        if (command == DevCom::CMD_GET_VALUE && length >= 4 && m[3] == VALUE_LEARNED_MESSAGE && ++polls == 2)
            r.rig.device.midiIn(cc);
    });
    // The main window's part: learn on the device, answer or end.
    QObject::connect(r.pane.get(), &PipeModel::mappingStarted,
                     [&](engine::pipe_id_t, const QModelIndex&, MappingOp op) {
                         if (op != MAP_LEARN) return;
                         uint32_t word = 0;
                         // Runs inside the mouse click below, because a connection without a
                         // receiver object is direct. Either branch ends the waiting state: a
                         // learned word is applied, a failed learn is called off.
                         if (r.rig.sync.learnMessage(&word))
                             r.pane->applyMapping(op, &word, nullptr);
                         else
                             r.pane->endMapping();
                     });
    const QModelIndex map = r.cell(1, 2);
    const auto rects = r.delegate->buttonRects(r.tree->visualRect(map));
    QTest::mouseClick(r.tree->viewport(), Qt::LeftButton, {}, rects.first.center());
    // The observer holds references to polls and cc, which end with this function, while the
    // device lives on in the fixture.
    r.rig.device.setRequestObserver(nullptr);

    ASSERT_EQ(r.pane->rowCount(r.cell(1, 0)), 1);
    EXPECT_EQ(r.pane->index(0, 1, r.cell(1, 0)).data().toString(), QString("CC 74 [0 \u2194 127]"));
    const auto device = r.rig.device.liveMappings().mappingsOf(r.transpose);
    ASSERT_EQ(device.size(), 1u);
    EXPECT_EQ(device[0].number, 74);
    EXPECT_EQ(device[0].mapping.bytes[0], 0x52);
    EXPECT_EQ(device[0].mapping.param(), 1);
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_EQ(r.pane->pendingMapping(), MAP_NONE);
    shoot("properties-pane-mappings");
}

TEST_F(PaneEndToEnd, ACCPipesLiveRowsShowTheDevicesValues) {
    r.rig.device.midiIn(engine::makeEvent(0x1B, 0xB0, 1, 100));  // CC 1 = 100, channel 1, port 1
    r.show(r.liveCC);
    QModelIndex row;
    for (int i = 0; i < r.pane->rowCount(); ++i)
        if (r.cell(i, 0).data().toString() == "Ch. 1 Value Coarse") row = r.cell(i, 0);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.siblingAtColumn(1).data().toString(), "100");
    // A new value on the device shows at the next refresh of the pipe.
    r.rig.device.midiIn(engine::makeEvent(0x1B, 0xB0, 1, 42));
    // Live values are not part of the record, so passing the unchanged record is enough: the
    // refresh makes the pane ask the device again.
    r.pane->onPipeChanged(r.liveCC, r.record(r.liveCC));
    EXPECT_EQ(row.siblingAtColumn(1).data().toString(), "42");
    EXPECT_EQ(r.stack.count(), 0);
}

TEST_F(PaneEndToEnd, AFilterPipesToolBarActsOnTheDevice) {
    r.show(r.filterId);
    QToolBar* bar = r.pane->toolBar();
    ASSERT_NE(bar, nullptr);
    QStringList names;
    for (QAction* a : bar->actions()) names << a->text();
    EXPECT_EQ(names, (QStringList{"Enable All", "Disable All", "Invert"}));
    shoot("properties-pane-filter-toolbar");
    // record returns a copy, so this stays the old state while the action and the undo change the
    // document. The action is picked by position: 1 is "Disable All" in the list checked above.
    const engine::pipe_t before = r.record(r.filterId);
    bar->actions().at(1)->trigger();
    EXPECT_NE(r.record(r.filterId), before);
    EXPECT_EQ(r.rig.device.pipe(r.filterId), r.record(r.filterId));
    EXPECT_EQ(r.stack.count(), 1);
    r.stack.undo();
    EXPECT_EQ(r.rig.device.pipe(r.filterId), before);
    // The next pipe has no actions: the bar goes.
    r.show(r.transpose);
    EXPECT_EQ(r.pane->toolBar(), nullptr);
}

// Enter on a range or note that does not read stores nothing: the editor stays
// open with the text marked and a tool tip that says what it takes.
TEST_F(PaneEndToEnd, AnUnreadableRangeOrNoteIsRefusedAndExplained) {
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    engine::pipe_t filter = engine::builder_records::filterRangeNotes();
    // The top bit on 60 ties it to the next byte, which makes the two bytes one range, shown as
    // "C4-C5". The count set below is therefore 2 bytes and not 1 range.
    const uint8_t c4ToC5[9] = {0x80 | 60, 72};
    engine::filterRangeSetRanges(filter, c4ToC5);
    engine::filterRangeSetRangeCount(filter, 2);
    const QModelIndex input = r.document->addNewPipe(engine::builder_records::input(2), QModelIndex(), false);
    ASSERT_TRUE(input.isValid());
    const QModelIndex filterCell = r.document->addNewPipe(filter, r.document->cell(input.row(), 1), false);
    ASSERT_TRUE(filterCell.isValid());
    const QModelIndex remapCell = r.document->addNewPipe(engine::builder_records::noteRemap(60, 72, 48, 60),
                                                         r.document->cell(input.row(), 2), false);
    ASSERT_TRUE(remapCell.isValid());
    const struct {
        QModelIndex pipe;
        const char* row;
        const char* shown;
        const char* why;
        const char* screenshot;
    } cases[] = {
        {filterCell, "Ranges", "C4-C5",
         "Ranges should look like '1-3, 5, 9-13' and must be between 0 and 127. You can use also values like "
         "'C2-D#3'.",
         "properties-pane-range-refused"},
        {remapCell, "In Low", "C4", "Values should look like 'C4' and must be between C-1 and G9.",
         "properties-pane-note-refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const engine::pipe_id_t id = r.document->pipeIdAt(c.pipe);
        r.show(id);
        QModelIndex value;
        for (int i = 0; i < r.pane->rowCount(); ++i)
            if (r.cell(i, 0).data().toString() == QLatin1String(c.row)) value = r.cell(i, 1);
        ASSERT_TRUE(value.isValid());
        ASSERT_EQ(value.data().toString(), QLatin1String(c.shown));
        const engine::pipe_t before = r.record(id);
        const int steps = r.stack.count();

        QTest::mouseClick(r.tree->viewport(), Qt::LeftButton, {}, r.tree->visualRect(value).center());
        QWidget* editor = r.tree->indexWidget(value);
        ASSERT_NE(editor, nullptr);
        // One of the two casts gives null: the ranges are edited in a line edit, the note in a
        // spin box. Later lines use line to tell the cases apart.
        auto* line = qobject_cast<QLineEdit*>(editor);
        auto* note = qobject_cast<QAbstractSpinBox*>(editor);
        if (line) line->selectAll();
        if (note) note->selectAll();
        QTest::keyClicks(editor, "foo");
        QTest::keyClick(editor, Qt::Key_Enter);
        QApplication::processEvents();

        EXPECT_EQ(r.tree->indexWidget(value), editor) << "the editor stays open";
        EXPECT_EQ(r.record(id), before);
        EXPECT_EQ(r.rig.device.pipe(id), before);
        EXPECT_EQ(r.stack.count(), steps);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), QLatin1String(c.why));
        // With the refused text left selected, the next key strokes replace it, so the second
        // attempt needs no selectAll.
        EXPECT_EQ(line ? line->selectedText() : note->findChild<QLineEdit*>()->selectedText(), QStringLiteral("foo"));
        EXPECT_TRUE(testsupport::screenshotWithToolTip(&r.window, QLatin1String(c.screenshot)));

        // A text that reads is taken on the next Enter, lower case included.
        QTest::keyClicks(editor, line ? "c4-e4, 70" : "d4");
        QTest::keyClick(editor, Qt::Key_Enter);
        QApplication::processEvents();
        EXPECT_EQ(r.tree->indexWidget(value), nullptr);
        // Accepted text comes back normalised: 70 is ten semitones above C4 (60), so it is shown
        // as A#4.
        EXPECT_EQ(value.data().toString(), QLatin1String(line ? "C4-E4, A#4" : "D4"));
        EXPECT_EQ(r.stack.count(), steps + 1);
        EXPECT_EQ(r.rig.device.pipe(id), r.record(id));
    }
    EXPECT_TRUE(r.rig.errors.empty());
}

TEST_F(PaneEndToEnd, Screenshots) {
    struct Shot {
        engine::pipe_id_t id;
        const char* name;
    };
    const engine::ParamMapping m(5, 2, 0, 1, engine::MM_TOGGLE, engine::MK_MAP_NOTE_ON, false);
    // Gives the CC pipe a mapping first, so that its picture has a child row; addMapping returns 0
    // when nothing was added.
    ASSERT_NE(r.document->addMapping(r.ccPipe, 60, m.word0(), m.word1()), 0);
    const Shot shots[] = {
        {r.lfoA, "properties-pane-lfo"},
        {r.equalizer, "properties-pane-equalizer"},
        {r.ccPipe, "properties-pane-cc"},
    };
    for (const Shot& s : shots) {
        r.show(s.id);
        EXPECT_GT(r.pane->rowCount(), 0) << s.name;
        shoot(s.name);
    }
}

}  // namespace
