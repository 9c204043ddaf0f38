// The properties model over a document on the simulated device: rows, roles
// and flags, previews and commits against the start record, refused changes,
// mapping rows following the document, live values, tool bar and preview.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QToolBar>

#include "properties/ParamPreviews.h"
#include "tests/properties/QtPrinters.h"
#include "tests/properties_gui/PaneRig.h"

#include "support/core/Settings.h"
#include "support/core/ShowTooltips.h"

using engine::pipe_t;

namespace {

// Every test runs on a fresh fixture object, so the rig's document, undo stack and simulated
// device start anew each time and no test sees another's edits. Tests share only process-wide
// settings such as the tooltip option and the note display style.
class PaneModel : public ::testing::Test {
protected:
    // Failures collected by testerFailures() while the body ran fail the test here, even if all
    // its own expectations held. The rig is still alive at this point, because members are
    // destroyed after TearDown.
    void TearDown() override { EXPECT_TRUE(testerFailures().isEmpty()) << testerFailures().join('\n').toStdString(); }

    // Adds a CC mapping of the Transpose's parameter 1 through the document.
    uint16_t map(uint8_t number, uint8_t param = 1) {
        // Port and channel count from zero: port 0 with channel 3 is the row that later reads
        // "MIDI A Ch4 Scale".
        const engine::ParamMapping m(0, 3, 0, param, engine::MM_SCALE, engine::MK_MAP_CC, false);
        // Each call adds one undo step, which the tests take back with a single undo(). Callers
        // compare the result with 0 to make sure that the mapping was accepted.
        return r.document->addMapping(r.transpose, number, m.word0(), m.word1());
    }
    // Walks the child rows below column 0 of the given parameter row, in the order the model shows
    // them. Comparing the list therefore checks the sorting as well as the content, and a
    // parameter without mappings gives an empty list.
    QStringList mappingNumbers(int row) {
        QStringList out;
        const QModelIndex parent = r.cell(row, 0);
        for (int c = 0; c < r.pane->rowCount(parent); ++c)
            out << QString::number(r.pane->index(c, 0, parent)
                                       .data(PipeModel::MappingRole)
                                       .value<engine::MidiMappings::param_info_t>()
                                       .number);
        return out;
    }

    PaneRig r;
};

TEST_F(PaneModel, ShowsTheParametersWithTheirRolesAndFlags) {
    ASSERT_TRUE(r.connected);
    r.show(r.transpose);
    EXPECT_EQ(r.pane->pipeId(), r.transpose);
    // The pipe's own five parameters plus the bypass, which takes row 0. This has to be an ASSERT,
    // since the loop below indexes rows 0 to 5.
    ASSERT_EQ(r.pane->rowCount(), 6);
    EXPECT_EQ(r.pane->columnCount(), 3);
    EXPECT_EQ(r.pane->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(r.pane->headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_EQ(r.pane->headerData(2, Qt::Horizontal).toString(), "Map");
    EXPECT_FALSE(r.pane->headerData(0, Qt::Vertical).isValid());

    struct Row {
        const char* name;
        QString display;
        bool mapEditable;
        int flags;
    };
    const Row rows[] = {
        {"Bypass", "No", true, 0},
        {"Semitones", "2", true, 0},
        {"Semitones on close", "2", true, PARAM_NO_PREVIEW},
        {"Choice", "Two", true, 0},  // a combo shows its item's text
        {"Choice on close", "Two", true, PARAM_NO_PREVIEW},
        {"Port name", "", false, PARAM_UNMAPPABLE},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(r.cell(i, 0).data().toString(), rows[i].name);
        // The bypass is checked after the loop through its BoolValue rather than by its text.
        if (i != 5 && i != 0) {
            EXPECT_EQ(r.cell(i, 1).data().toString(), rows[i].display);
        }
        EXPECT_EQ(r.cell(i, 0).data(PipeModel::ParamFlagsRole).toInt(), rows[i].flags);
        EXPECT_EQ(r.cell(i, 1).data(PipeModel::RequiresDeviceRole).toBool(), false);
        EXPECT_EQ(r.cell(i, 0).flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        EXPECT_EQ(r.cell(i, 1).flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        // PARAM_UNMAPPABLE shows in two places that must agree: the Map cell is not editable and
        // it offers no button data. The Value cell of the same row stays editable.
        EXPECT_EQ(bool(r.cell(i, 2).flags() & Qt::ItemIsEditable), rows[i].mapEditable);
        EXPECT_EQ(r.cell(i, 2).data(PipeModel::MappingButtonRole).isValid(), rows[i].mapEditable);
        // The value cell of each row hands out the whole pipe record, not just its own parameter.
        // An edit can keep that record as its starting point.
        EXPECT_EQ(r.cell(i, 1).data(PipeModel::PipeRole).value<pipe_t>(), r.record(r.transpose));
        EXPECT_TRUE(r.cell(i, 1).data(PipeModel::MappingEnabledRole).toBool());
        EXPECT_FALSE(r.cell(i, 1).data(PipeModel::MappingRole).isValid());
    }
    EXPECT_EQ(r.cell(1, 1).data(Qt::EditRole).value<IntegerValue>(), (IntegerValue{2, -64, 63}));
    EXPECT_EQ(r.cell(0, 1).data(Qt::EditRole).value<BoolValue>().value, false);
    EXPECT_EQ(r.cell(1, 2).data(PipeModel::MappingButtonRole).toInt(), -1);
    // Rows 1 and 2 both stand for parameter 1, and the lookup answers with the first of them. An
    // index that no row uses gives an invalid QModelIndex.
    EXPECT_EQ(r.pane->indexOfParam(1), r.cell(1, 0));
    EXPECT_EQ(r.pane->indexOfParam(0), r.cell(0, 0));
    EXPECT_FALSE(r.pane->indexOfParam(7).isValid());
    EXPECT_FALSE(r.pane->data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_EQ(r.pane->flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(PaneModel, ToolTipsFollowTheOptionAndExplainDeviceOnlyParameters) {
    // The list has to be in place before show(), which builds the rows from it. The bypass is
    // still put in front, so these two entries become rows 1 and 2.
    r.pane->transposeParams = {{"Tipped", 0, 1, TestParam::INTEGER, QStringLiteral("A tip")},
                               {"Device only", PARAM_NEEDS_DEVICE, 1, TestParam::INTEGER}};
    r.show(r.transpose);
    EXPECT_EQ(r.cell(1, 1).data(Qt::ToolTipRole).toString(), "A tip");
    EXPECT_EQ(r.cell(1, 0).data(Qt::ToolTipRole).toString(), "Tipped");  // column 0: the name
    // Synchronised: the device-only row is enabled and has no tip of its own.
    EXPECT_TRUE(r.cell(2, 1).flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(r.cell(2, 1).data(Qt::ToolTipRole).isValid());

    // CONNECTED does not count as synchronised. A PARAM_NEEDS_DEVICE row loses ItemIsEnabled in
    // this state, and the tip then says why it cannot be edited.
    r.rig.sync.setStatus(VelmoraSync::CONNECTED);
    EXPECT_FALSE(r.cell(2, 1).flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(r.cell(2, 1).data(Qt::ToolTipRole).toString(),
              "This parameter can be set only when connected to Velmora.");
    EXPECT_TRUE(r.cell(2, 1).data(PipeModel::RequiresDeviceRole).toBool());

    setShowTooltips(false);
    EXPECT_FALSE(r.cell(1, 1).data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(r.cell(2, 1).data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(r.cell(1, 2).data(Qt::ToolTipRole).isValid());
    // The option is global and outlives the fixture, so it is switched on again for the tests that
    // run later in the same process.
    setShowTooltips(true);
}

TEST_F(PaneModel, APreviewLeavesNoUndoStepAndTheCommitIsOneStepFromTheStartRecord) {
    r.show(r.transpose);
    const QModelIndex value = r.cell(1, 1);
    const QVariant start = value.data(PipeModel::PipeRole);
    // Storing the start record edits nothing and so answers false. It has to come before the first
    // preview, because the previews overwrite the current record and the commit needs the old one
    // for its undo.
    EXPECT_FALSE(r.pane->setData(value, start, PipeModel::PipeRole));
    EXPECT_TRUE(r.pane->setData(value, integerVariant(5, -64, 63), PipeModel::PreviewRole));
    EXPECT_TRUE(r.pane->setData(value, integerVariant(7, -64, 63), PipeModel::PreviewRole));
    EXPECT_EQ(r.semitones(), 7);
    EXPECT_EQ(engine::transposeGetSemitones(r.rig.device.pipe(r.transpose)), 7);
    EXPECT_EQ(r.stack.count(), 0);
    EXPECT_EQ(value.data().toString(), "7");

    // The record already holds 7 from the last preview, yet the commit is accepted because it is
    // measured against the start record's 2. Compared with the current record it would look like
    // no change, and the undo step would be lost.
    EXPECT_TRUE(r.pane->setData(value, integerVariant(7, -64, 63), Qt::EditRole));
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_EQ(r.semitones(), 7);
    r.stack.undo();
    EXPECT_EQ(r.semitones(), 2);  // back to the start record, not to a preview
    EXPECT_EQ(engine::transposeGetSemitones(r.rig.device.pipe(r.transpose)), 2);
    EXPECT_EQ(value.data().toString(), "2");
}

TEST_F(PaneModel, ARefusedChangeLeavesModelAndRecordAsTheyWere) {
    r.show(r.transpose);
    const QModelIndex value = r.cell(1, 1);
    r.pane->setData(value, value.data(PipeModel::PipeRole), PipeModel::PipeRole);
    // Policy 0 makes the document turn down both the commit and the preview. It is set back to -1
    // afterwards, so that the last attempt is refused for its value alone: 2 equals the start
    // record.
    r.document->setPolicy(0);
    // Attached after the start record is stored, so the count covers just the refused changes. A
    // refusal must not send the views a dataChanged.
    QSignalSpy changed(r.pane.get(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(r.pane->setData(value, integerVariant(9, -64, 63), Qt::EditRole));
    EXPECT_FALSE(r.pane->setData(value, integerVariant(9, -64, 63), PipeModel::PreviewRole));
    // The same value again changes nothing and is refused too.
    r.document->setPolicy(-1);
    EXPECT_FALSE(r.pane->setData(value, integerVariant(2, -64, 63), Qt::EditRole));
    EXPECT_EQ(r.semitones(), 2);
    EXPECT_EQ(r.pane->currentPipe(), r.record(r.transpose));
    EXPECT_EQ(r.stack.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(r.delegate->currentIndex().isValid());
}

TEST_F(PaneModel, MappingRowsFollowTheDocumentInNumberOrder) {
    // These two exist before the pane is filled and test the reading of the document. Number 15 is
    // added while the rows are shown and tests the insertion into them.
    ASSERT_NE(map(10), 0);
    ASSERT_NE(map(20), 0);
    r.show(r.transpose);
    // Read in the table's order (highest number first), each put at the front.
    EXPECT_EQ(mappingNumbers(1), (QStringList{"10", "20"}));
    EXPECT_TRUE(mappingNumbers(0).isEmpty());
    EXPECT_EQ(mappingNumbers(2), (QStringList{"10", "20"}));  // the same ParamIndex shows them too

    // Added later, a mapping goes before the first row with a greater number.
    ASSERT_NE(map(15), 0);
    EXPECT_EQ(mappingNumbers(1), (QStringList{"10", "15", "20"}));
    const QModelIndex row = r.cell(1, 2, r.cell(1, 0));
    EXPECT_EQ(r.pane->index(1, 0, r.cell(1, 0)).data().toString(), "MIDI A Ch4 Scale");
    EXPECT_EQ(r.pane->index(1, 1, r.cell(1, 0)).data().toString(), QString("CC 15 [0 \u2194 127]"));
    EXPECT_TRUE(row.flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(r.pane->index(1, 1, r.cell(1, 0)).flags() & Qt::ItemIsEditable);

    // Removed in the document (here by undo), the row goes.
    r.stack.undo();
    EXPECT_EQ(mappingNumbers(1), (QStringList{"10", "20"}));
    // A pane showing another pipe ignores the change.
    r.show(r.lfoA);
    // This takes back number 20 while the LFO is shown. The earlier undo removed 15, so once the
    // Transpose is shown again and read afresh, only 10 is left.
    r.stack.undo();
    r.show(r.transpose);
    EXPECT_EQ(mappingNumbers(1), (QStringList{"10"}));
}

TEST_F(PaneModel, MappingTexts) {
    using engine::ParamMapping;
    struct Case {
        uint8_t port, channel, mode, kind, low, high, number;
        const char* source;
        QString value;
    };
    // The display style is global, so it is set here and not taken from whatever ran before. Under
    // it note 60 reads C4 and note 61 C#4.
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    // Ports come in groups of four, so 5 is the second USB port and 9 the second virtual one.
    // Limits and numbers above 127 are shown as 127 (0x90 and 0x85 here), and a low limit above
    // the high one keeps its order: [127 ↔ 5]. Without a kind nothing stands before the number,
    // hence the leading space in the last text.
    const Case cases[] = {
        {5, 2, engine::MM_SCALE, engine::MK_MAP_CC, 0, 127, 74, "USB B Ch3 Scale", "CC 74 [0 \u2194 127]"},
        {0, 15, engine::MM_TOGGLE, engine::MK_MAP_NOTE_ON, 10, 20, 60, "MIDI A Ch16 Toggle",
         "Note On C4 [10 \u2194 20]"},
        {9, 0, engine::MM_CLIP, engine::MK_MAP_NOTE_ON_OFF, 0x90, 5, 61, "Virtual B Ch1 Clip",
         "Note On & Off C#4 [127 \u2194 5]"},
        {3, 1, engine::MM_SLICE, engine::MK_MAP_NONE, 1, 2, 0x85, "MIDI D Ch2 Slice", " 127 [1 \u2194 2]"},
    };
    for (const Case& c : cases) {
        ParamMapping m(c.port, c.channel, 1, 1, c.mode, c.kind, false);
        // The constructor takes no limits and leaves the full range 0 to 127. Bytes 2 and 3 hold
        // the low and the high limit and are written directly, which lets values beyond 127 in.
        m.bytes[2] = c.low;
        m.bytes[3] = c.high;
        EXPECT_EQ(mappingSourceText(nullptr, m), c.source);
        EXPECT_EQ(mappingValueText(m, c.number), c.value);
    }
}

TEST_F(PaneModel, LiveValuesAreAskedOncePerParameterOnEveryRefresh) {
    r.pane->transposeParams = {
        {"Live A", 0, 1, TestParam::LIVE}, {"Live B", 0, 1, TestParam::LIVE}, {"Semitones", 0, 1, TestParam::INTEGER}};
    r.show(r.transpose);
    // Both live rows use parameter 1, so one question serves them. Asking per row would make this
    // 2.
    EXPECT_EQ(r.liveInfo.questions, 1);
    EXPECT_TRUE(r.cell(1, 0).data(PipeModel::ParamFlagsRole).toInt() & PARAM_LIVE);
    // The device's value reaches both rows.
    EXPECT_EQ(r.cell(1, 1).data().toString(), r.cell(2, 1).data().toString());
    EXPECT_EQ(r.cell(1, 1).data().toString(), QString::number(r.rig.sync.paramValue(r.transpose, 1)));
    r.pane->onPipeChanged(r.transpose, r.record(r.transpose));
    EXPECT_EQ(r.liveInfo.questions, 2);
    r.pane->onPipeChanged(r.lfoA, r.record(r.lfoA));  // not the shown pipe
    EXPECT_EQ(r.liveInfo.questions, 2);
}

TEST_F(PaneModel, ARebuildDropsTheMappingsOfParametersThatAreGone) {
    r.pane->transposeParams = {{"Semitones", 0, 1, TestParam::REBUILDING}};
    ASSERT_NE(map(10, 1), 0);
    ASSERT_NE(map(11, 0), 0);  // the bypass, which stays
    r.show(r.transpose);
    ASSERT_EQ(mappingNumbers(1), QStringList{"10"});
    // After this change the pipe shows parameter 1 only as unmappable.
    r.pane->transposeParams = {{"Semitones", PARAM_UNMAPPABLE, 1, TestParam::REBUILDING}};
    const QModelIndex value = r.cell(1, 1);
    r.pane->setData(value, value.data(PipeModel::PipeRole), PipeModel::PipeRole);
    // The commit makes the pane build its rows again, now from the replaced list. Parameter 1 has
    // become unmappable there, so mapping 10 leaves the document and the device, while 11 on the
    // bypass stays. Cells are fetched anew from here on, because the rebuild replaces the rows
    // that older indexes point to.
    EXPECT_TRUE(r.pane->setData(value, integerVariant(4, -64, 63), Qt::EditRole));
    EXPECT_EQ(r.semitones(), 4);
    const auto left = r.document->mappings().mappingsOf(r.transpose);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].number, 11);
    EXPECT_TRUE(mappingNumbers(1).isEmpty());
    EXPECT_EQ(mappingNumbers(0), QStringList{"11"});
    EXPECT_FALSE(r.cell(1, 2).flags() & Qt::ItemIsEditable);
    EXPECT_EQ(r.rig.device.liveMappings().count(), 1);
}

TEST_F(PaneModel, OnlyParametersMarkedSoRebuildTheRowsWhenTheDocumentChangesThem) {
    r.pane->transposeParams = {{"Semitones", 0, 1, TestParam::INTEGER}};
    r.show(r.transpose);
    // The address of the UI pipe tells the two kinds of update apart: the same object means the
    // values were refreshed in place, another one means the rows were built again.
    const IModelPipe* first = r.pane->uiPipe();
    ASSERT_TRUE(r.document->setPipeParameter(r.transpose, r.record(r.transpose), 1, 4));
    EXPECT_EQ(r.pane->uiPipe(), first);
    EXPECT_EQ(r.cell(1, 1).data().toString(), "4");

    r.pane->transposeParams = {{"Semitones", PARAM_REBUILDS, 1, TestParam::INTEGER}};
    // Showing the pipe that is already shown would keep its rows. The detour over another pipe
    // makes the pane take up the new parameter list.
    r.show(r.lfoA);
    r.show(r.transpose);
    const IModelPipe* second = r.pane->uiPipe();
    ASSERT_TRUE(r.document->setPipeParameter(r.transpose, r.record(r.transpose), 1, 5));
    EXPECT_NE(r.pane->uiPipe(), second);
    EXPECT_EQ(r.cell(1, 1).data().toString(), "5");
}

TEST_F(PaneModel, NothingShownForPipeZero) {
    r.show(r.transpose);
    r.show(0);
    EXPECT_EQ(r.pane->rowCount(), 0);
    EXPECT_EQ(r.pane->pipeId(), 0);
    EXPECT_EQ(r.pane->uiPipe(), nullptr);
    // Without a document the pane stays empty too.
    r.pane->setPipe(r.transpose, nullptr, nullptr, 0);
    EXPECT_EQ(r.pane->rowCount(), 0);
    EXPECT_FALSE(r.pane->isMappingEnabled());
}

TEST_F(PaneModel, ADocumentThatGoesAwayLeavesThePaneEmpty) {
    r.show(r.lfoA);
    ASSERT_NE(r.pane->previewWidget(), nullptr);
    // With both listeners taken off first, no report tells the pane about the loss. It has to
    // notice by itself that the document is gone.
    r.document->setPipesListener(nullptr);
    r.document->setMappingsListener(nullptr);
    r.document.reset();
    EXPECT_EQ(r.pane->rowCount(), 0);
    EXPECT_EQ(r.pane->pipeId(), 0);
    EXPECT_EQ(r.pane->previewWidget(), nullptr);
    // Reports that still arrive find nothing to read.
    r.pane->onPipeChanged(r.lfoA, r.rig.device.pipe(r.lfoA));
    r.pane->onDocumentVersionChanged(1);
    r.tree->viewport()->repaint();
    EXPECT_EQ(r.pane->rowCount(), 0);
    // Leaves the rig with a document again for the teardown and its own destruction.
    r.document = std::make_unique<PipelineModel>(nullptr, &r.stack, r.rig.document, r.rig.document, nullptr, nullptr,
                                                 &r.rig.sync, nullptr);
}

TEST_F(PaneModel, ToolBarActionsApplyToTheShownPipeAndLeaveWithIt) {
    r.pane->transposeActions = QStringList{QStringLiteral("Zero"), QStringLiteral("Nothing")};
    r.show(r.transpose);
    QToolBar* bar = r.pane->toolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(r.layout->indexOf(bar), 0);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions().at(0)->text(), "Zero");

    QSignalSpy layout(r.pane.get(), &QAbstractItemModel::layoutChanged);
    QSignalSpy data(r.pane.get(), &QAbstractItemModel::dataChanged);
    // The action takes the semitones from 2 to 0 through the document, so it counts as one undo
    // step like an edit in a cell.
    bar->actions().at(0)->trigger();
    EXPECT_EQ(r.semitones(), 0);
    EXPECT_EQ(r.stack.count(), 1);
    EXPECT_GE(layout.count(), 1);
    // The document's own report refreshes the values; no edit of a cell is reported.
    for (const auto& args : data) EXPECT_EQ(args.at(2).value<QVector<int>>(), QVector<int>{1});
    // An action that leaves the record unchanged adds no undo step: the count stays at 1.
    bar->actions().at(1)->trigger();
    EXPECT_EQ(r.stack.count(), 1);

    // The same pipe again keeps the bar; another pipe drops it.
    r.show(r.transpose);
    EXPECT_EQ(r.pane->toolBar(), bar);
    // A QPointer turns null when its object is destroyed. The check thus proves that the old bar
    // was deleted and not just taken out of the layout.
    QPointer<QToolBar> gone(bar);
    r.show(r.equalizer);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(r.pane->toolBar(), nullptr);
}

TEST_F(PaneModel, PreviewsComeWithTheirTypesAndTheSplitterSizesAreKept) {
    r.window.show();
    r.show(r.lfoA);
    auto* first = qobject_cast<LFOPreview*>(r.pane->previewWidget());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isModifier());
    EXPECT_EQ(r.splitter->indexOf(first), 1);
    r.splitter->setSizes({300, 150});
    // Read back instead of assuming 300 and 150, since a splitter fits the requested sizes to the
    // space it really has.
    const QList<int> sizes = r.splitter->sizes();

    QPointer<QWidget> old(first);
    r.show(r.lfoB);
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(r.pane->previewWidget(), nullptr);
    EXPECT_EQ(r.splitter->sizes(), sizes);

    // A reset request from a handler reaches the LFO preview: new seeds.
    auto* second = qobject_cast<LFOPreview*>(r.pane->previewWidget());
    // seeds() returns a pointer into the preview, so the four words are copied before the reset
    // replaces them.
    const std::vector<uint32_t> before(second->seeds(), second->seeds() + 4);
    r.pane->resetPreview();
    EXPECT_NE(std::vector<uint32_t>(second->seeds(), second->seeds() + 4), before);

    r.show(r.equalizer);
    EXPECT_NE(qobject_cast<EqualizerPreview*>(r.pane->previewWidget()), nullptr);
    r.show(r.transpose);
    EXPECT_EQ(r.pane->previewWidget(), nullptr);
    EXPECT_EQ(r.splitter->count(), 1);
    EXPECT_FALSE(makeSettings()->value("previewSection").toByteArray().isEmpty());
}

TEST_F(PaneModel, MappingIsEnabledOnlyWithADeviceAndBelowTheLimit) {
    r.show(r.transpose);
    EXPECT_TRUE(r.pane->isMappingEnabled());
    QSignalSpy layout(r.pane.get(), &QAbstractItemModel::layoutChanged);
    // The pane goes by the status passed in. One layoutChanged per change is enough for the views
    // to draw the map buttons anew.
    r.pane->onSyncStatusChanged(VelmoraSync::BOOTLOADER);
    EXPECT_FALSE(r.pane->isMappingEnabled());
    EXPECT_EQ(layout.count(), 1);
    r.pane->onSyncStatusChanged(VelmoraSync::DISCONNECTED);
    EXPECT_FALSE(r.cell(1, 2).data(PipeModel::MappingEnabledRole).toBool());
    r.pane->onSyncStatusChanged(VelmoraSync::SYNCHRONIZED);
    EXPECT_TRUE(r.pane->isMappingEnabled());

    // A limit of one mapping: reached by the first.
    r.pane->setPipe(r.transpose, r.document.get(), &r.liveInfo, 1);
    EXPECT_TRUE(r.pane->isMappingEnabled());
    // With a limit of 1, no mapping is below it and one mapping has reached it, so mapping is
    // switched off. The undo brings the count back to 0 and mapping on again.
    ASSERT_NE(map(30), 0);
    EXPECT_FALSE(r.pane->isMappingEnabled());
    r.stack.undo();
    EXPECT_TRUE(r.pane->isMappingEnabled());
}

}  // namespace
