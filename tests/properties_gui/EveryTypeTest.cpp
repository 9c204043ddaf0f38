// Every pipe type through the pane as the factory makes it: shown, every cell
// read in every role the view asks for, every editor opened, committed and
// closed, with the model tester watching. Catches a UI pipe that the pane
// cannot show or edit, whichever classes the factory has.

#include <gtest/gtest.h>

#include <QStyleOptionViewItem>
#include <QTreeView>

#include <vector>

#include "device/DummySync.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"
#include "properties/ParamDelegate.h"
#include "properties/PipeModel.h"
#include "tests/properties_gui/PaneRig.h"

namespace {

// Drives the property pane through one record of each listed kind, the way a user would click
// through them. The records are inserted into a document, each with an input pipe of its own, and
// one pane is then pointed at every pipe in turn. For each pipe all cells are read, and each
// enabled value cell is opened, committed and closed, while a model tester records broken model
// rules. Results of the reads are not compared; what counts is that nothing crashes and that the
// tester stays silent.
std::vector<engine::pipe_t> everyType() {
    using namespace engine;
    // Kept by hand, so a new pipe type is covered only once it is added here. NRPN appears twice
    // because its factory takes a flag that is tested both ways.
    return {makeNoteRemapPipe(0, 127, 0, 127),
            makeFilterTypePipe(0xFFFF),
            makeTransposePipe(3),
            makeVelocityAmpPipe(384),
            makeChannelRemapPipe(0, 15, 0, 15),
            makeTempoDividerPipe(2),
            makeTempoDelayPipe(24),
            makeScaleRemapPipe(0, nullptr),
            makeMicroScalePipe(0, 2, 0xFFFF),
            makeBPMPipe(true),
            makeLFOSourcePipe(),
            builder_records::lfo(true),
            makeSustainPipe(),
            makeFilterChannelPipe(0xFFFF),
            makeCCRemapPipe(0, 127, 0, 127),
            makeLimiterPipe(),
            makeTransformPipe(),
            makeDispatcherPipe(),
            makeChancePipe(),
            makeRandomizerPipe(),
            makeEqualizerPipe(),
            makeRescalePipe(),
            makeFilterRangeNotesPipe(),
            makeFilterRangeCCPipe(),
            makeFilterRangeChannelsPipe(0xFF),
            makeNoteRepeaterPipe(),
            makeArpeggiatorPipe(),
            makeDelayPipe(),
            makeNoteLengthPipe(),
            makeSyncShiftMsPipe(),
            makeCCBankPipe(true),
            makeCCPipe(),
            makeNRPNPipe(true),
            makeNRPNPipe(false),
            makeOutputPipe(3)};
}

TEST(EveryPipeType, ShowsReadsAndEditsInThePane) {
    useThrowAwaySettings();
    watchTesterFailures();
    // The failure list is shared, so leftovers from an earlier test would fail the check at the
    // end.
    testerFailures().clear();
    registerParamValueTypes();
    EditHistory stack;
    DummySync sync;
    PipelineModel document(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
    std::vector<engine::pipe_id_t> ids;
    int port = 0;
    for (const engine::pipe_t& record : everyType()) {
        // Ports run from 0 to 7 and start over, as there are more records than that.
        const engine::pipe_id_t input = document.pipesBuilder().insert(0, engine::makeInputPipe(uint8_t(port++ % 8)));
        engine::pipe_id_t id = document.pipesBuilder().insert(input, record);
        // An id of 0 means the pipe was not accepted after the input, so it is tried at the start
        // of a chain of its own.
        if (!id) id = document.pipesBuilder().insert(0, record);
        ASSERT_NE(id, 0) << int(engine::pipeTypeId(record));
        // Input pipes are visited too, which is why the record list doesn't contain one.
        ids.push_back(input);
        ids.push_back(id);
    }

    // Declared parent first. Locals are destroyed in reverse, so each child leaves its Qt parent
    // before the parent could delete it.
    QWidget window;
    QVBoxLayout layout(&window);
    QSplitter splitter(Qt::Vertical);
    QTreeView tree;
    splitter.addWidget(&tree);
    layout.addWidget(&splitter);
    ParamDelegate delegate(&tree);
    tree.setItemDelegate(&delegate);
    BasePipeNameProvider names;
    PipeModel pane(&window, &layout, &splitter, &delegate, &names);
    // Warning mode logs a broken rule and carries on, so one run covers every pipe and reports the
    // failures together at the end.
    QAbstractItemModelTester tester(&pane, QAbstractItemModelTester::FailureReportingMode::Warning);
    tree.setModel(&pane);
    window.resize(500, 500);
    window.show();

    const int roles[] = {Qt::DisplayRole,
                         Qt::EditRole,
                         Qt::ToolTipRole,
                         Qt::CheckStateRole,
                         PipeModel::MappingButtonRole,
                         PipeModel::RequiresDeviceRole,
                         PipeModel::ParamFlagsRole};
    for (engine::pipe_id_t id : ids) {
        const int type = engine::pipeTypeId(*document.pipe(id));
        // Adds the type number to any failure below, since the loop gives no other hint of which
        // pipe it was.
        SCOPED_TRACE(type);
        // The same pane is reused, so each step also tests the change from one set of rows to
        // another.
        pane.setPipe(id, &document, nullptr, document.mappings().maxCount());
        ASSERT_GE(pane.rowCount(), 2);
        EXPECT_EQ(pane.index(0, 0).data().toString(), "Bypass");
        tree.expandAll();
        for (int row = 0; row < pane.rowCount(); ++row) {
            for (int column = 0; column < 3; ++column)
                for (int role : roles) (void)pane.index(row, column).data(role);
            const QModelIndex value = pane.index(row, 1);
            // Rows that don't apply are disabled and can't open an editor.
            if (!(value.flags() & Qt::ItemIsEnabled)) continue;
            tree.setCurrentIndex(value);
            tree.edit(value);
            QApplication::processEvents();
            // Null when the row opened no editor widget; such a row is only read.
            if (QWidget* editor = tree.indexWidget(value)) {
                // Commits the editor's untouched content, then closes it. The order matters,
                // because closing gives up the editor whose data the commit needs.
                emit delegate.commitData(editor);
                emit delegate.closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            }
            QApplication::processEvents();
        }
        // Paints at once, so the delegate's drawing code runs for this pipe before the next one
        // replaces it.
        tree.viewport()->repaint();
    }
    pane.setPipe(0, &document, nullptr, 0);
    // The pane is declared after the tree and destroyed before it, so the view lets go of the
    // model first.
    tree.setModel(nullptr);
    EXPECT_TRUE(testerFailures().isEmpty()) << testerFailures().join('\n').toStdString();
}

}  // namespace
