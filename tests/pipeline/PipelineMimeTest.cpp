// Clipboard and drag data: what a drag writes, which drops are possible, what
// a drop does within one document and between two, damaged data, and shared
// patches from the patch browser.

#include <gtest/gtest.h>

#include <QDataStream>
#include <QMap>
#include <QMimeData>
#include <QPair>
#include <QProcess>
#include <QVector>

#include <chrono>
#include <future>
#include <thread>

#include "FileBytes.h"
#include "PipelineTestSupport.h"
#include "sharing/browser/LoomhallFileMimeData.h"
#include "tests/device/SyncRig.h"

using namespace pipelinetest;
using namespace engine;
using Table = MidiPipelineTableModel;

namespace {

// mimeData hands over a new object that the caller owns, and the unique_ptr takes care of it. A
// refused drag gives null, so tests check the pointer before they use it.
std::unique_ptr<QMimeData> drag(Doc& d, const QModelIndexList& cells) {
    return std::unique_ptr<QMimeData>(d->mimeData(cells));
}

std::unique_ptr<QMimeData> dragCell(Doc& d, int row, int column) { return drag(d, {d->cell(row, column)}); }

// The row one past the last, which holds no content yet; dropping there adds a new row at the end.
QModelIndex spare(Doc& d) { return d->cell(d->table().rowCount(), 0); }

// Pipe records with their id bytes cleared, row by row: what a user sees.
std::vector<std::string> rows(Doc& d) { return snapshot(*d).rows; }

// A pipe row without its pipeline order, which depends on the rows around it.
std::string withoutOrder(std::string row) {
    const size_t at = row.find('[');
    if (at != std::string::npos && row.size() > at + 5) row.replace(at + 4, 2, "..");
    return row;
}

// Builds pipe data by hand: source column, then source row, then the records. The default of -1
// for both means that there is no source cell, and no owner is set, so a document has to treat the
// data as coming from outside.
std::unique_ptr<QMimeData> pipesData(const QByteArray& body, qint32 column = -1, qint32 row = -1) {
    FileBytes f;
    f.u32(quint32(column)).u32(quint32(row));
    f.b.append(body);
    auto mime = std::make_unique<QMimeData>();
    mime->setData(PipelineModel::PIPES_MIME, f.b);
    return mime;
}

}  // namespace

// ---- What a drag writes

TEST(DragData, ColumnZeroStandsForTheWholePipelineWithItsMappings) {
    Doc d;
    const pipe_id_t source = d.pipeline({rec::input(3), rec::transpose(2), rec::output(1)});
    const pipe_id_t transpose = d->pipes().pipe(source)->next;
    const ParamMapping m = ccMapping(1, 4);
    ASSERT_NE(d->mappings().add(transpose, 7, m), 0);
    auto mime = dragCell(d, 0, 0);
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->hasFormat("application/x-midipipes"));
    EXPECT_TRUE(mime->hasFormat("application/x-midimappings"));
    EXPECT_TRUE(mime->hasFormat("application/x-owner"));

    FileBytes want;
    // Column 0 and row 0 of the dragged cell. One cell was dragged, yet three records follow,
    // since column 0 means the complete pipeline.
    want.u32(0).u32(0);
    want.rec(0x01, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    want.rec(0x05, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    want.rec(0x02, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(mime->data("application/x-midipipes").toHex(), want.b.toHex());

    // The mappings as Qt itself writes such a map.
    ParamMapping stored = d->mappings().mappingsOf(transpose)[0].mapping;
    QMap<qint32, QVector<QPair<qint8, qint64>>> map;
    // The key is the position of the pipe within the dragged records, counted from 0, not its id
    // in the document. The transpose is the second record and so gets key 1; ids would mean
    // nothing in another document.
    map[1].append(qMakePair(qint8(7), qint64(stored.value64())));
    QByteArray qt;
    QDataStream qtOut(&qt, QIODevice::WriteOnly);
    qtOut << map;
    EXPECT_EQ(mime->data("application/x-midimappings").toHex(), qt.toHex());

    QByteArray owner;
    QDataStream(&owner, QIODevice::WriteOnly) << d->ownerToken();
    EXPECT_EQ(mime->data("application/x-owner"), owner);
}

TEST(DragData, ASelectionWithAnEmptyCellGivesNoData) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1)});
    // Cell (0, 1) can be dragged by itself, as shown below. Together with the empty cell behind
    // the last pipe the whole selection is refused instead of being reduced to the part that
    // exists.
    EXPECT_FALSE(drag(d, {d->cell(0, 1), d->cell(0, 2)}));
    EXPECT_FALSE(drag(d, {}));
    EXPECT_TRUE(drag(d, {d->cell(0, 1)}));
    d->setPolicy(PolicyAll & ~PolicyMove);
    EXPECT_FALSE(drag(d, {d->cell(0, 1)})) << "no drag without moves";
}

TEST(DragData, ACommentRowWritesItsRowAndText) {
    Doc d;
    d.pipeline({rec::input(0)});
    d.comments({{0x0000, "hello"}});
    auto mime = dragCell(d, 0, 0);
    ASSERT_TRUE(mime);
    EXPECT_FALSE(mime->hasFormat("application/x-midipipes"));
    FileBytes want;
    // The row comes before the text. It is 0 because key 0x0000 places the comment above the
    // pipeline.
    want.u32(0).str("hello");
    EXPECT_EQ(mime->data("application/x-comment"), want.b);
    QString text;
    int row = -1;
    EXPECT_TRUE(d->readMimeComment(mime.get(), text, row));
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(row, 0);
}

TEST(DragData, DescribeDragTellsKindCellAndFirstPipe) {
    Doc a;
    Doc b;
    a.pipeline({rec::input(0), rec::transpose(5)});
    a.comments({{0x0100, "note"}});
    auto pipes = dragCell(a, 0, 1);
    auto comment = dragCell(a, 1, 0);
    // One set of variables is used for all calls, so the -1 expected from the second document also
    // shows that it overwrites the cell left there by the first.
    int row = 0;
    int column = 0;
    int kind = 0;
    pipe_t first{};
    ASSERT_TRUE(a->describeDrag(pipes.get(), row, column, kind, first));
    EXPECT_EQ(kind, PipelineModel::DragPipes);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(pipeTypeId(first), PT_TRANSPOSE);
    // The same data described by a document that did not write it. The kind is still known, but
    // row and column become -1, so that a drop cannot take them for cells of its own.
    ASSERT_TRUE(b->describeDrag(pipes.get(), row, column, kind, first));
    EXPECT_EQ(row, -1) << "another document's cell means nothing here";
    EXPECT_EQ(column, -1);
    ASSERT_TRUE(a->describeDrag(comment.get(), row, column, kind, first));
    EXPECT_EQ(kind, PipelineModel::DragComment);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
    QMimeData text;
    text.setText("plain");
    EXPECT_FALSE(a->describeDrag(&text, row, column, kind, first));
    EXPECT_EQ(kind, PipelineModel::DragNone);
}

// ---- Drops within one document

TEST(DropPipes, AMoveWithinTheDocumentMovesPipesAndRows) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1), rec::transpose(2), rec::output(1)});
    d.pipeline({rec::input(4)});
    d.watch();
    const uint16_t used = d->pipeCount();

    auto first = dragCell(d, 0, 1);
    // Pipes are inserted in front of the target cell. Dropped on the Output in column 3, the first
    // transpose lands between the second one and the Output. Column 2 is the pipe right behind it,
    // so inserting there would change nothing and is refused.
    ASSERT_TRUE(d->canDropMimeData(first.get(), Qt::MoveAction, -1, -1, d->cell(0, 3)));
    EXPECT_FALSE(d->canDropMimeData(first.get(), Qt::MoveAction, -1, -1, d->cell(0, 2)))
        << "right after itself is where it is";
    ASSERT_TRUE(d->dropMimeData(first.get(), Qt::MoveAction, -1, -1, d->cell(0, 3)));
    // pipeIdAt takes the column first: these are columns 1 and 2 of row 0, now holding 2 and 1 in
    // swapped order.
    EXPECT_EQ(transposeGetSemitones(*d->pipe(d->table().pipeIdAt(1, 0))), 2);
    EXPECT_EQ(transposeGetSemitones(*d->pipe(d->table().pipeIdAt(2, 0))), 1);

    // A new drag is made after each move, because the data stores the cell it was taken from and
    // the earlier move has changed what lies where.
    auto row = dragCell(d, 0, 0);
    EXPECT_FALSE(d->canDropMimeData(row.get(), Qt::MoveAction, -1, -1, d->cell(0, 0))) << "onto its own row";
    ASSERT_TRUE(d->canDropMimeData(row.get(), Qt::MoveAction, -1, -1, d->cell(1, 0)));
    ASSERT_TRUE(d->dropMimeData(row.get(), Qt::MoveAction, -1, -1, d->cell(1, 0)));
    EXPECT_EQ(inputGetPort(*d->pipe(d->table().pipeIdAt(0, 0))), 4);
    EXPECT_EQ(d->pipeCount(), used) << "moved, not copied";

    auto last = dragCell(d, 1, 0);
    EXPECT_FALSE(d->canDropMimeData(last.get(), Qt::MoveAction, -1, -1, spare(d))) << "the last row below itself";
}

TEST(DropPipes, ACopyWithinTheDocumentAddsPipes) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1)});
    auto mime = dragCell(d, 0, 1);
    ASSERT_TRUE(d->canDropMimeData(mime.get(), Qt::CopyAction, -1, -1, d->cell(0, 2)));
    // The target is the empty cell behind the last pipe, so the copy is appended and the row grows
    // from two pipes to three.
    ASSERT_TRUE(d->dropMimeData(mime.get(), Qt::CopyAction, -1, -1, d->cell(0, 2)));
    EXPECT_EQ(d->table().rowPipeCount(0), 3);
    d->setPolicy(PolicyAll & ~PolicyAdd);
    EXPECT_FALSE(d->canDropMimeData(mime.get(), Qt::CopyAction, -1, -1, d->cell(0, 2)));
}

TEST(DropPipes, OutputsGoOnlyToTheEndOfARowWithoutOne) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1), rec::output(2)});
    d.pipeline({rec::input(1), rec::transpose(1)});
    auto output = pipesData(FileBytes().rec(0x02, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0}).b);
    auto modifier = pipesData(FileBytes().rec(0x05, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0}).b);
    struct Case {
        const QMimeData* mime;
        int row;
        int column;
        bool allowed;
    };
    const Case cases[] = {
        {output.get(), 0, 3, false},  {output.get(), 1, 2, true},    {output.get(), 1, 1, false},
        {modifier.get(), 0, 2, true}, {modifier.get(), 0, 3, false}, {modifier.get(), 0, 0, false},
        {modifier.get(), 1, 9, true}, {modifier.get(), 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        EXPECT_EQ(d->canDropMimeData(c.mime, Qt::CopyAction, -1, -1, d->cell(c.row, c.column)), c.allowed);
    }
}

TEST(DropPipes, AGeneratorDroppedIntoAPipelineTakesItsInChainForm) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1)});
    Doc palette;
    palette.pipeline({rec::lfo(false)});
    auto lfo = dragCell(palette, 0, 0);
    ASSERT_TRUE(d->dropMimeData(lfo.get(), Qt::CopyAction, -1, -1, d->cell(0, 1)));
    // The dragged record is an LFO source, which cannot stand inside a pipeline, so the drop turns
    // it into the modifier type. The same data dropped on the spare row stays a source and starts
    // a pipeline.
    EXPECT_EQ(pipeTypeId(*d->pipe(d->table().pipeIdAt(1, 0))), PT_LFO_MODIFIER);
    ASSERT_TRUE(d->dropMimeData(lfo.get(), Qt::CopyAction, -1, -1, spare(d)));
    EXPECT_EQ(pipeTypeId(*d->pipe(d->table().pipeIdAt(0, 1))), PT_LFO_SOURCE) << "on the spare row: a new pipeline";
}

// ---- Drops between documents

TEST(DropPipes, APipelineCopiedToAnotherDocumentTakesItsMappingsOnlyWithShift) {
    Doc a;
    const pipe_id_t source = a.pipeline({rec::input(3), rec::transpose(2), rec::output(1)});
    a->mappings().add(a->pipes().pipe(source)->next, 7, ccMapping(1, 4));
    // A second mapping sits on the Input itself, so the Shift drop below has to assign mappings to
    // more than one pipe of the dragged row.
    a->mappings().add(source, 9, ccMapping(0));
    auto mime = dragCell(a, 0, 0);

    Doc b;
    b.pipeline({rec::input(0)});
    b.watch();
    ASSERT_TRUE(b->canDropMimeData(mime.get(), Qt::CopyAction, -1, -1, spare(b)));
    // dropMimeDataWith takes the keyboard modifiers as an argument, so the test does not depend on
    // keys being held. Without Shift the copy is compared with a document that never had mappings.
    ASSERT_TRUE(b->dropMimeDataWith(mime.get(), Qt::CopyAction, -1, -1, spare(b), Qt::NoModifier));
    ASSERT_EQ(b->table().rowCount(), 2);
    Doc bare;
    bare.pipeline({rec::input(3), rec::transpose(2), rec::output(1)});
    EXPECT_EQ(withoutOrder(rows(b)[1]), withoutOrder(rows(bare)[0]));
    EXPECT_EQ(b->mappings().count(), 0) << "without Shift the mappings stay behind";
    EXPECT_EQ(b.stack.count(), 1) << "one undo step";

    ASSERT_TRUE(b->dropMimeDataWith(mime.get(), Qt::CopyAction, -1, -1, spare(b), Qt::ShiftModifier));
    ASSERT_EQ(b->table().rowCount(), 3);
    EXPECT_EQ(withoutOrder(rows(b)[2]), withoutOrder(rows(a)[0])) << "pipes and mappings as in the source";
    // One undo must remove the row and its mappings together; mappings left behind would belong to
    // pipes that no longer exist.
    b.stack.undo();
    EXPECT_EQ(b->table().rowCount(), 2);
    EXPECT_EQ(b->mappings().count(), 0);
}

TEST(DropPipes, AMoveFromAnotherDocumentIsACopy) {
    Doc a;
    a.pipeline({rec::input(0), rec::transpose(4)});
    // The source document is compared as a whole afterwards. A move across documents may not take
    // anything away from it, although the action asked for says "move".
    const Snapshot aBefore = snapshot(*a);
    auto mime = dragCell(a, 0, 1);
    Doc b;
    b.pipeline({rec::input(1)});
    ASSERT_TRUE(b->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, b->cell(0, 1)));
    ASSERT_TRUE(b->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, b->cell(0, 1)));
    EXPECT_EQ(b->table().rowPipeCount(0), 2);
    EXPECT_EQ(snapshot(*a), aBefore);

    // Palette data has no owner and no source cell: always added.
    auto palette = pipesData(FileBytes().rec(0x05, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0}).b);
    ASSERT_TRUE(b->dropMimeData(palette.get(), Qt::MoveAction, -1, -1, b->cell(0, 2)));
    EXPECT_EQ(b->table().rowPipeCount(0), 3);
}

// The owner token tells the documents of one run apart, also one made where
// another was just deleted: that one's drag is a copy into it, never a move of
// its own cells (which would reorder its pipeline by cells of another).
TEST(DropPipes, EachDocumentHasAnOwnerTokenOfItsOwnWhereverItLies) {
    Doc a;
    Doc b;
    EXPECT_NE(a->ownerToken(), b->ownerToken());

    // Two documents made one after the other in the same storage.
    alignas(PipelineModel) unsigned char storage[sizeof(PipelineModel)];
    DocumentUndoStack stack;
    RecordingSync sync;
    const auto makeAt = [&] {
        auto* d = new (storage) PipelineModel(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
        d->setCommentBudget(1024);
        // An insert after id 0 starts a new pipeline and returns the id of its source, which the
        // outer call uses to put the transpose behind it. The builder works below the table, so
        // rebuild is needed before cells can be addressed.
        d->pipesBuilder().insert(d->pipesBuilder().insert(0, rec::input(0)), rec::transpose(1));
        d->pipesBuilder().insert(d->pipesBuilder().insert(0, rec::input(1)), rec::transpose(2));
        d->table().rebuild();
        return d;
    };
    PipelineModel* first = makeAt();
    const qint64 firstToken = first->ownerToken();
    std::unique_ptr<QMimeData> mime(first->mimeData({first->cell(0, 1)}));
    ASSERT_TRUE(mime);
    first->~PipelineModel();
    PipelineModel* second = makeAt();
    // Without this the rest would prove nothing: the two tokens are only an interesting pair if
    // both models really had the same address.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    EXPECT_NE(second->ownerToken(), firstToken);
    EXPECT_NE(second->ownerToken(), a->ownerToken());
    EXPECT_NE(second->ownerToken(), b->ownerToken());

    int row = 0;
    int column = 0;
    int kind = 0;
    pipe_t firstPipe{};
    ASSERT_TRUE(second->describeDrag(mime.get(), row, column, kind, firstPipe));
    EXPECT_EQ(row, -1) << "no cell of its own";
    const std::vector<std::string> before = snapshot(*second).rows;
    // Both models have pipelines of the same shape, so cell (0, 1) exists here too. Were the data
    // taken for its own, the transpose of row 0 would be moved into row 1, leaving one pipe there.
    // As a copy, row 0 keeps two pipes and row 1 grows to three.
    ASSERT_TRUE(second->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, second->cell(1, 1)));
    const std::vector<std::string> after = snapshot(*second).rows;
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]) << "the first pipeline keeps its pipes";
    EXPECT_EQ(second->table().rowPipeCount(0), 2);
    EXPECT_EQ(second->table().rowPipeCount(1), 3) << "a copy was added";
    second->~PipelineModel();
}

// Two editors side by side count their documents alike: the process part of
// the token tells their data apart. A pipe dragged from the other editor's
// document of the same count is copied in, never taken for a move of this
// document's own cells.
TEST(DropPipes, DataOfTheSameCountFromAnotherEditorIsForeign) {
    Doc a;
    a.pipeline({rec::input(0), rec::transpose(1)});
    a.pipeline({rec::input(1), rec::transpose(2)});
    QProcess other;
    // The lower 32 bits of the token are the document count. They are passed to the other program
    // so that it writes its drag data from a document with the same count.
    other.start(QStringLiteral(VELMORA_OTHER_EDITOR), {QString::number(quint32(a->ownerToken()))});
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    QMimeData mime;
    QDataStream in(other.readAllStandardOutput());
    // The other program writes pairs of format name and data one after another. Checking the
    // stream status after each pair keeps a cut output from being taken for drag data.
    while (!in.atEnd()) {
        QString format;
        QByteArray data;
        in >> format >> data;
        ASSERT_EQ(in.status(), QDataStream::Ok);
        mime.setData(format, data);
    }
    ASSERT_TRUE(mime.hasFormat(QString::fromLatin1(PipelineModel::OWNER_MIME)));
    qint64 token = 0;
    QDataStream(mime.data(QString::fromLatin1(PipelineModel::OWNER_MIME))) >> token;
    // Both tokens must agree in the lower half, or the test would pass simply because the counts
    // differ. The drop below then depends on the upper half alone.
    EXPECT_EQ(quint32(token), quint32(a->ownerToken())) << "the same count";

    int row = 0;
    int column = 0;
    int kind = 0;
    pipe_t first{};
    ASSERT_TRUE(a->describeDrag(&mime, row, column, kind, first));
    EXPECT_EQ(row, -1) << "no cell of its own";
    ASSERT_TRUE(a->dropMimeData(&mime, Qt::MoveAction, -1, -1, a->cell(1, 1)));
    EXPECT_EQ(a->table().rowPipeCount(0), 2) << "the first pipeline keeps its pipes";
    EXPECT_EQ(a->table().rowPipeCount(1), 3) << "a copy was added";
}

TEST(DropPipes, MappingsBeyondTheFreeNodesAreReported) {
    Doc a;
    const pipe_id_t source = a.pipeline({rec::input(0), rec::transpose(1)});
    const pipe_id_t t = a->pipes().pipe(source)->next;
    for (uint8_t n = 0; n < 3; ++n) a->mappings().add(t, n, ccMapping(1));
    auto mime = dragCell(a, 0, 1);
    // Of the two mapping nodes one can be used. Of the three dragged mappings one is placed and
    // two are reported, and the drop itself still succeeds with its pipe.
    Doc b(256, 2);  // one free node
    b.pipeline({rec::input(0)});
    // The answer is queued before the drop, since the warning is asked for while dropMimeDataWith
    // is still running.
    b.prompt.press("OK");
    ASSERT_TRUE(b->dropMimeDataWith(mime.get(), Qt::CopyAction, -1, -1, b->cell(0, 1), Qt::ShiftModifier));
    EXPECT_EQ(b->mappings().count(), 1);
    EXPECT_TRUE(a.prompt.asked.empty());
    ASSERT_EQ(b.prompt.asked.size(), 1u);
    EXPECT_EQ(b.prompt.asked[0].box.icon, PromptRequest::Warning);
    EXPECT_EQ(b.prompt.asked[0].title(), "Warning!");
    EXPECT_EQ(b.prompt.asked[0].box.text, "Out of mappings memory! 2 mappings couldn't be set.");
}

TEST(DropPipes, DamagedOrForeignRecordsAreRefused) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1)});
    const Snapshot before = snapshot(*d);
    const int steps = d.stack.count();
    const QByteArray good = FileBytes().rec(0x05, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}).b;
    QByteArray mappingsCut;
    {
        QMap<qint32, QVector<QPair<qint8, qint64>>> map;
        map[0].append(qMakePair(qint8(3), qint64(ccMapping(1).value64())));
        QDataStream out(&mappingsCut, QIODevice::WriteOnly);
        out << map;
        // Removes the last two bytes, which cuts into the eight-byte value of the single mapping
        // while the counts in front of it stay intact.
        mappingsCut.chop(2);
    }
    QByteArray mappingsBadParam;
    {
        QMap<qint32, QVector<QPair<qint8, qint64>>> map;
        map[0].append(qMakePair(qint8(3), qint64(ccMapping(200).value64())));
        QDataStream out(&mappingsBadParam, QIODevice::WriteOnly);
        out << map;
    }
    struct Case {
        const char* name;
        QByteArray pipes;
        QByteArray mappings;
    };
    const Case cases[] = {
        {"type 38", FileBytes().rec(38, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).b, {}},
        {"empty record", FileBytes().rec(0x80, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).b, {}},
        {"cut record", good.left(good.size() - 1), {}},
        {"a record and a half", good + good.left(5), {}},
        {"no records", QByteArray(), {}},
        {"cut mappings", good, mappingsCut},
        {"mapping on parameter 200", good, mappingsBadParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mime = pipesData(c.pipes);
        if (!c.mappings.isEmpty()) mime->setData(PipelineModel::MAPPINGS_MIME, c.mappings);
        // Damage in the mappings is checked at the drop alone; the answer of canDropMimeData is
        // asserted just for cases whose pipe records are damaged. Shift is passed below because
        // mappings are not taken over without it.
        const bool checkable = c.mappings.isEmpty();
        if (checkable) {
            EXPECT_FALSE(d->canDropMimeData(mime.get(), Qt::CopyAction, -1, -1, d->cell(0, 2)));
        }
        EXPECT_FALSE(d->dropMimeDataWith(mime.get(), Qt::CopyAction, -1, -1, d->cell(0, 2), Qt::ShiftModifier));
        EXPECT_EQ(snapshot(*d), before);
        EXPECT_EQ(d.stack.count(), steps);
    }
    auto cutHeader = std::make_unique<QMimeData>();
    // Six bytes are too short for the column and row in front of the records, which need eight.
    cutHeader->setData(PipelineModel::PIPES_MIME, QByteArray(6, 0));
    EXPECT_FALSE(d->dropMimeData(cutHeader.get(), Qt::CopyAction, -1, -1, d->cell(0, 2)));
}

// ---- Comments

TEST(DropComments, CopiesAndMovesBetweenDocumentsPayTheFullCost) {
    Doc a;
    a.comments({{0x0000, "twelve bytes"}});
    auto mime = dragCell(a, 0, 0);
    ASSERT_TRUE(mime);

    Doc b;
    ASSERT_TRUE(b->canDropMimeData(mime.get(), Qt::CopyAction, -1, -1, spare(b)));
    ASSERT_TRUE(b->dropMimeData(mime.get(), Qt::CopyAction, -1, -1, spare(b)));
    EXPECT_EQ(b->comments(), (CommentsMap{{0x0000, "twelve bytes"}}));

    // Bytes left 13: the text fits them but not with its separator and key.
    Doc tight;
    tight->setCommentBudget(14);
    // One byte of the budget is the count at the start of the blob, so 14 leaves 13. The comment
    // costs 12 + 1 + 2 = 15 bytes with its separator and key. A budget of 16 leaves exactly 15,
    // and the same drop is then allowed.
    EXPECT_EQ(tight->commentBytesLeft(), 13);
    for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction}) {
        SCOPED_TRACE(action);
        EXPECT_FALSE(tight->canDropMimeData(mime.get(), action, -1, -1, spare(tight)));
        EXPECT_FALSE(tight->dropMimeData(mime.get(), action, -1, -1, spare(tight)))
            << "a refused drop never tells the source to remove its comment";
    }
    EXPECT_TRUE(tight->comments().empty());
    tight->setCommentBudget(16);
    EXPECT_TRUE(tight->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, spare(tight)));
}

TEST(DropComments, AMoveWithinTheDocumentMovesTheRow) {
    Doc d;
    d.pipeline({rec::input(0)});
    d.pipeline({rec::input(1)});
    d.comments({{0x0000, "top"}});
    d->setCommentBudget(8);  // full: a move costs nothing
    auto mime = dragCell(d, 0, 0);
    // The comment takes 1 + 3 + 1 + 2 = 7 of the 8 bytes, so a second copy would never fit and the
    // drop can be allowed only as a move. Dropped on row 2, it takes that row and both pipelines
    // move up by one.
    ASSERT_TRUE(d->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, d->cell(2, 0)));
    ASSERT_TRUE(d->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, d->cell(2, 0)));
    EXPECT_EQ(d->table().rowKind(0), Table::PIPE_ROW);
    EXPECT_EQ(d->table().commentText(2), "top");
    EXPECT_EQ(d->commentCount(), 1);
}

// ---- Shared patches

TEST(DropOnlinePreset, ACompletedPayloadIsHandedOnAsASignal) {
    ensureCoreApplication();
    Doc d;
    d.pipeline({rec::input(0)});
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    LoomhallFileMimeData payload(picture, QPixmap());
    loomhall::PatchExtended patch;
    patch.id = 42;
    patch.title = "Arp";
    loomhall::File file;
    file.id = 7;
    file.filename = "arp.vlp";
    patch.files.push_back(file);
    // The download finishes on another thread, and only once the drop is already
    // waiting: the go-ahead is an event that only the waiting reader's loop delivers.
    std::promise<void> readerWaits;
    // The thread holds its own copy of the patch and the future but refers to the payload, which
    // therefore has to outlive it. It finishes the download only after the promise is set.
    std::thread task([&payload, patch, waiting = readerWaits.get_future()] {
        waiting.wait();
        payload.complete(QByteArray("DRVV"), 0, patch);
    });
    // The queued call waits for an event loop, and none runs in the test itself. It is delivered
    // when the drop starts to wait; if the drop blocked without handling events, the promise would
    // never be set.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&readerWaits] { readerWaits.set_value(); }, Qt::QueuedConnection);

    int row = 0;
    int column = 0;
    int kind = 0;
    pipe_t first{};
    EXPECT_TRUE(d->describeDrag(&payload, row, column, kind, first));
    EXPECT_EQ(kind, PipelineModel::DragOnlinePreset);
    EXPECT_TRUE(d->canDropMimeData(&payload, Qt::CopyAction, -1, -1, d->cell(0, 0)));
    struct Got {
        QModelIndex index;
        int id = 0;
        QImage image;
        // A value that no one delivers, so the 0 expected below must really have come with the
        // signal.
        int result = -9;
        std::string file;
        QByteArray bytes;
        int count = 0;
    } got;
    QObject::connect(d.model.get(), &PipelineModel::loomhallPresetDropped,
                     [&got](QModelIndex index, loomhall::PatchExtended p, QImage image, QPixmap,
                            loomhall::result_t result, loomhall::File f, QByteArray bytes) {
                         got.index = index;
                         got.id = p.id;
                         got.image = image;
                         got.result = result;
                         got.file = f.filename;
                         got.bytes = bytes;
                         ++got.count;
                     });
    const Snapshot before = snapshot(*d);
    // Still incomplete after describeDrag and canDropMimeData, so neither of them waited for the
    // download. They run while the user is dragging and must not hold up the pointer.
    EXPECT_FALSE(payload.isComplete());
    EXPECT_TRUE(d->dropMimeData(&payload, Qt::CopyAction, -1, -1, d->cell(0, 0)));
    // Joined before the first ASSERT, which could leave the test early. Destroying a std::thread
    // that has not been joined ends the whole program.
    task.join();
    ASSERT_EQ(got.count, 1);
    EXPECT_EQ(got.index, d->cell(0, 0));
    EXPECT_EQ(got.id, 42);
    EXPECT_EQ(got.image, picture);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.file, "arp.vlp");
    EXPECT_EQ(got.bytes, QByteArray("DRVV"));
    EXPECT_EQ(snapshot(*d), before) << "the document itself inserts nothing";
    EXPECT_EQ(payload.data(LoomhallFileMimeData::PRESET_MIME), QByteArray("DRVV"));
}

TEST(DropOnlinePreset, AFailedDownloadIsReportedAndNothingHandedOn) {
    ensureCoreApplication();
    Doc d;
    LoomhallFileMimeData payload{QImage(), QPixmap()};
    // The payload is completed with an error before the drop, so nothing has to wait here and no
    // second thread is needed.
    payload.complete(QByteArray(), -3, loomhall::PatchExtended());
    int emitted = 0;
    QObject::connect(d.model.get(), &PipelineModel::loomhallPresetDropped, [&emitted] { ++emitted; });
    d.prompt.press("OK");
    EXPECT_FALSE(d->dropMimeData(&payload, Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_EQ(emitted, 0);
    ASSERT_EQ(d.prompt.asked.size(), 1u);
    EXPECT_EQ(d.prompt.asked[0].box.icon, PromptRequest::Critical);
    EXPECT_EQ(d.prompt.asked[0].parent, nullptr);
    EXPECT_EQ(d.prompt.asked[0].title(), "Error");
    EXPECT_EQ(d.prompt.asked[0].box.text, "Downloading the preset failed with error -3!");
    EXPECT_TRUE(d.prompt.asked[0].unasked) << "told when the download ends, not at the drop";

    // The formats alone, without the payload class, are not a shared patch.
    QMimeData imitation;
    // Carries the right format name and bytes but is a plain QMimeData. The type of the object
    // decides, because the waiting and the patch details exist only in the payload class.
    imitation.setData(LoomhallFileMimeData::PRESET_MIME, "DRVV");
    EXPECT_FALSE(d->canDropMimeData(&imitation, Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(d->dropMimeData(&imitation, Qt::CopyAction, 0, 0, QModelIndex()));
}

TEST(DropOnlinePreset, AReaderWaitsNoLongerThanTheLimit) {
    ensureCoreApplication();
    auto payload = std::make_unique<LoomhallFileMimeData>(QImage(), QPixmap());
    payload->setWaitLimit(30);
    // The clock covers both reads and the destruction of the payload, which is never completed.
    // Reading the result gives -1 and the preset stays empty. Five seconds is a wide margin for
    // slow machines; it is there to catch a reader that ignores the limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(payload->result(), -1);
    EXPECT_TRUE(payload->preset().isEmpty());
    payload.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
