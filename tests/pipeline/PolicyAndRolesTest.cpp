// What a document lets its user do, and what it shows the grid: the edit
// policy of a preview document, capacity limits, flags, drag actions and roles.

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>

#include "PipelineTestSupport.h"
#include "support/core/PipeDragState.h"

using namespace pipelinetest;
using namespace engine;

namespace {

// PolicyAdd is not among these bits, so adding, duplicating and inserting pipelines are refused,
// while each listed bit still opens its own kind of edit.
constexpr int PREVIEW_POLICY = PolicyRemove | PolicyParameters | PolicyComments;

// One edit tried on a document of its own. run reports whether the edit took effect, either from
// the call's result or, where the result isn't used, from an entry on the undo stack.
struct Attempt {
    const char* name;
    std::function<bool(Doc&)> run;
    bool allowed;  // under the preview policy
};

}  // namespace

TEST(EditPolicy, APreviewDocumentRefusesMovesAndAdditionsOnly) {
    const Attempt attempts[] = {
        {"add a pipe", [](Doc& d) { return d->addNewPipe(rec::input(3), QModelIndex(), false).isValid(); }, false},
        {"move a row", [](Doc& d) { return d->movePipe(d->cell(1, 0), d->cell(0, 0)); }, false},
        {"move a pipe", [](Doc& d) { return d->movePipe(d->cell(0, 1), d->cell(1, 1)); }, false},
        {"duplicate",
         [](Doc& d) {
             // The undo stack is empty when an attempt starts, so one entry is enough to show that
             // the duplicate went through.
             d->duplicatePipeline(0, true);
             return d.stack.count() > 0;
         },
         false},
        {"insert pipelines",
         [](Doc& d) {
             auto other =
                 std::make_shared<PipelineModel>(nullptr, &d.stack, 256, 16, nullptr, nullptr, &d.sync, nullptr);
             // Only InsertNotAllowed counts as a refusal. An insert that failed for another reason
             // would read as allowed and fail the test, so the policy itself must be what stops
             // it.
             return d->insertPipelines(256, QModelIndex(), other) != PipelineModel::InsertNotAllowed;
         },
         false},
        {"remove a pipe",
         [](Doc& d) {
             d->removePipe(d->cell(0, 1));
             return d.stack.count() > 0;
         },
         true},
        {"change a parameter",
         [](Doc& d) {
             // pipeIdAt takes the column before the row, the reverse of cell, so (1, 0) is the
             // transpose in the first pipeline.
             const pipe_id_t id = d->table().pipeIdAt(1, 0);
             return d->setPipeParameter(id, *d->pipes().pipe(id), 1, 4);
         },
         true},
        {"add a mapping",
         [](Doc& d) {
             const ParamMapping m = ccMapping(1);
             // A mapping id of 0 means that nothing was added.
             return d->addMapping(d->table().pipeIdAt(1, 0), 3, m.word0(), m.word1()) != 0;
         },
         true},
        {"add a comment", [](Doc& d) { return d->addComment(d->cell(1, 0), "note"); }, true},
        {"edit a comment", [](Doc& d) { return d->setData(d->cell(2, 0), "changed", Qt::EditRole); }, true},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.name);
        // A new document for each attempt keeps the change of an allowed edit out of the next one.
        Doc d;
        d.pipeline({rec::input(0), rec::transpose(1), rec::output(1)});
        d.pipeline({rec::input(1), rec::output(2)});
        // The high byte of a comment key is the order of the pipeline it stands above. With
        // pipelines of orders 0 and 1, key 0x0200 comes after both, in row 2, the row that the
        // comment edit writes to.
        d.comments({{0x0200, "end"}});
        // The policy is set after the content is built, so that only the attempt runs under it.
        d->setPolicy(PREVIEW_POLICY);
        const Snapshot before = snapshot(*d);
        EXPECT_EQ(a.run(d), a.allowed);
        // A refused edit must leave no trace: neither an undo entry, which would give the user an
        // undo step that does nothing, nor a change in the snapshot.
        if (!a.allowed) {
            EXPECT_EQ(d.stack.count(), 0);
            EXPECT_EQ(snapshot(*d), before);
        }
    }
}

TEST(EditPolicy, PreviewDragAndFlagSurface) {
    Doc d;
    d.pipeline({rec::input(0), rec::output(1)});
    d.comments({{0x0100, "end"}});
    d->setPolicy(PREVIEW_POLICY);
    // With neither moves nor additions granted, a drag has no action left to offer.
    EXPECT_EQ(d->supportedDragActions(), Qt::DropActions());
    EXPECT_TRUE(d->data(d->cell(0, 1), PipelineModel::EditableRole).toBool());
    EXPECT_TRUE(d->data(d->cell(1, 0), PipelineModel::EditableRole).toBool());
    // The parameter bit alone doesn't make a pipe cell editable: the cell that answered true under
    // the preview policy now answers false.
    d->setPolicy(PolicyParameters);
    EXPECT_FALSE(d->data(d->cell(0, 1), PipelineModel::EditableRole).toBool());
    EXPECT_FALSE(d->setData(d->cell(1, 0), "changed", Qt::EditRole)) << "editing a comment needs the remove bit";
    d->setPolicy(PolicyAll);
    EXPECT_EQ(d->supportedDragActions(), Qt::MoveAction | Qt::CopyAction);
}

TEST(EditPolicy, AFullDocumentRefusesAdditions) {
    // Slot 0 never holds a pipe, since id 0 means none. A capacity of 4 therefore takes three
    // pipes, and this pipeline fills it.
    Doc d(4);
    d.pipeline({rec::input(0), rec::transpose(1), rec::output(1)});
    // The second argument asks whether there is room as well. With false only the policy counts,
    // so the same full document still allows additions in principle.
    EXPECT_FALSE(d->isAllowed(PolicyAdd, true, QModelIndex()));
    EXPECT_TRUE(d->isAllowed(PolicyAdd, false, QModelIndex()));
    EXPECT_EQ(d->supportedDragActions(), Qt::MoveAction) << "no Copy while the document is full";
    EXPECT_FALSE(d->addNewPipe(rec::input(2), QModelIndex(), false).isValid());
    EXPECT_EQ(d.stack.count(), 0);
}

TEST(EditPolicy, CommentsNeedRoomAndADeviceThatKeepsThem) {
    Doc d;
    d.pipeline({rec::input(0)});
    EXPECT_TRUE(d->isAllowed(PolicyComments, true, d->cell(0, 0)));
    // The device limits comments only once it is synchronized; before that the document accepts
    // them whatever the device's features are.
    d.sync.synchronized = true;
    EXPECT_FALSE(d->isAllowed(PolicyComments, true, d->cell(0, 0))) << "a device without comments";
    d.sync.features = ISync::FEATURE_COMMENTS;
    EXPECT_TRUE(d->isAllowed(PolicyComments, true, d->cell(0, 0)));
    // A comment block takes 1 byte, plus 3 bytes and the text for each comment. A budget of 4
    // leaves 4 - 1 - 3 = 0 bytes of text for a first comment, so it is refused.
    d->setCommentBudget(4);
    EXPECT_FALSE(d->isAllowed(PolicyComments, true, d->cell(0, 0)));
    QSignalSpy requests(d.model.get(), &PipelineModel::addCommentRequested);
    // The request is checked before the signal goes out, so the view never opens an editor for a
    // comment that can't be kept.
    d->requestComment(0);
    EXPECT_EQ(requests.count(), 0);
    d->setCommentBudget(1024);
    // A comment takes a whole row, so a request from any column, here an empty cell right of the
    // only pipe, is reported at column 0 of that row.
    d->requestAddComment(d->cell(0, 3));
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.last().at(0).toModelIndex(), d->cell(0, 0));
}

TEST(ItemModel, AnEmptyDocumentHasTheSpareRowAndRoomToDrop) {
    Doc d;
    d.watch();
    // The model shows one spare row below the content, where new pipelines can be dropped; its
    // kind is -1 and it holds no pipes.
    EXPECT_EQ(d->rowCount(), 1);
    // The width is the longest row plus 33 columns, here 0 + 33.
    EXPECT_EQ(d->columnCount(), 33);
    EXPECT_EQ(d->data(d->index(0, 0), PipelineModel::ItemKindRole).toInt(), -1);
    EXPECT_EQ(d->data(d->index(0, 0), PipelineModel::RowPipeCountRole).toInt(), 0);
    // The default budget of 1024 less 1 byte for the block and 3 for the new comment.
    EXPECT_EQ(d->data(d->index(0, 0), PipelineModel::CommentBytesAvailableRole).toInt(), 1020);
    // The flag is shared by all documents, so a test that turns it on must turn it off again or
    // later tests see the wider grid.
    setPipeDragActive(true);
    EXPECT_EQ(d->columnCount(), 257);
    setPipeDragActive(false);
    // The model is a flat table: a cell has no children, so an index below one is invalid and its
    // row count is 0.
    EXPECT_FALSE(d->index(0, 0, d->index(0, 0)).isValid());
    EXPECT_EQ(d->rowCount(d->index(0, 0)), 0);
    EXPECT_TRUE(d->isEmpty());
    EXPECT_FALSE(d->hasPipes());
}

// A palette drag changes the column count of every document; views learn of
// the columns that come or go, once per change of the flag.
TEST(ItemModel, APaletteDragAnnouncesTheColumnsItAddsOrTakes) {
    struct Case {
        const char* name;
        int pipes;  // of the one pipeline, 0 for none
        int columns;
        const char* told;  // at the drag's start and end
    };
    // Ranges include both ends. Going from 33 to 257 columns adds 33 to 256; going from 230 + 33 =
    // 263 down to 257 takes away 257 to 262, and the end of the drag reverses each.
    const Case cases[] = {
        {"an empty document gains the drag's columns", 0, 33, "insert 33-256; remove 33-256"},
        {"a pipeline longer than the drag's columns loses its last ones", 230, 230 + 33,
         "remove 257-262; insert 257-262"},
    };
    // A failed ASSERT leaves the function at once, so a destructor clears the shared flag on that
    // path too.
    struct FlagReset {
        ~FlagReset() { setPipeDragActive(false); }
    } reset;
    // The connections keep a reference to told, so the list must live until the last column change
    // of the model. Using the model as context ends them together with it.
    auto listen = [](PipelineModel* m, QStringList& told) {
        QObject::connect(m, &QAbstractItemModel::columnsInserted, m, [&told](const QModelIndex&, int first, int last) {
            told << QStringLiteral("insert %1-%2").arg(first).arg(last);
        });
        QObject::connect(m, &QAbstractItemModel::columnsRemoved, m, [&told](const QModelIndex&, int first, int last) {
            told << QStringLiteral("remove %1-%2").arg(first).arg(last);
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        if (c.pipes > 0) {
            // Inserting after id 0 starts a pipeline, and each further insert goes behind the pipe
            // just made. The builder bypasses the row table, so the column count is right only
            // after rebuild().
            PipesBuilder& b = d->pipesBuilder();
            pipe_id_t last = b.insert(0, rec::input(0));
            for (int i = 1; i < c.pipes; ++i) last = b.insert(last, rec::transpose(1));
            ASSERT_NE(last, 0);
            d->table().rebuild();
        }
        d.watch();
        ASSERT_EQ(d->columnCount(), c.columns);
        QStringList told;
        listen(d.model.get(), told);
        setPipeDragActive(true);
        // Setting the flag to the value it already has must announce nothing; a second entry in
        // told would show it.
        setPipeDragActive(true);
        EXPECT_EQ(d->columnCount(), PipelineModel::DRAG_COLUMNS);
        setPipeDragActive(false);
        EXPECT_EQ(d->columnCount(), c.columns);
        EXPECT_EQ(told.join("; ").toStdString(), c.told);
    }
    // A document made while a drag runs starts with the drag's columns.
    setPipeDragActive(true);
    Doc late;
    late.watch();
    EXPECT_EQ(late->columnCount(), PipelineModel::DRAG_COLUMNS);
    QStringList told;
    listen(late.model.get(), told);
    setPipeDragActive(false);
    EXPECT_EQ(told.join("; ").toStdString(), "remove 33-256");
}

TEST(ItemModel, RolesOfPipeCellsCommentsAndEmptyCells) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(3), rec::transpose(4), rec::output(9)});
    d.comments({{0x0100, "after"}});
    const pipe_id_t tr = d->pipes().pipe(in)->next;
    // Bypass and mapping are written straight into the document's data; the state role combines
    // them as bits.
    pipeSetBypass(*d->pipes().pipe(tr), true);
    d->mappings().add(tr, 1, ccMapping(1));
    d.watch();
    EXPECT_EQ(d->columnCount(), 3 + 33);
    const QModelIndex cell = d->index(0, 1);
    EXPECT_EQ(d->data(cell, PipelineModel::PipeStateRole).toInt(),
              PipelineModel::StateBypassed | PipelineModel::StateMapped);
    EXPECT_EQ(d->data(cell, PipelineModel::PipeIdRole).toInt(), tr);
    const QByteArray bytes = d->data(cell, PipelineModel::PipeRecordRole).toByteArray();
    ASSERT_EQ(bytes.size(), 12);
    EXPECT_EQ(uint8_t(bytes[0]), 4);
    // Byte 10 carries the pipe type together with the bypass bit, so code that compares types must
    // mask that bit first.
    EXPECT_EQ(uint8_t(bytes[10]), PT_TRANSPOSE | PIPE_BYPASS_BIT);
    EXPECT_TRUE(d->data(cell, PipelineModel::PipeRole).value<pipe_t>() == *d->pipes().pipe(tr));
    EXPECT_FALSE(d->data(cell, Qt::DisplayRole).isValid()) << "pipe cells have no display text";
    EXPECT_EQ(d->data(d->index(0, 0), PipelineModel::RowPipeCountRole).toInt(), 3);
    EXPECT_FALSE(d->data(d->index(0, 1), PipelineModel::RowPipeCountRole).isValid());
    EXPECT_EQ(d->data(d->index(0, 0), PipelineModel::ItemKindRole).toInt(), 0);

    const QModelIndex empty = d->index(0, 5);
    EXPECT_EQ(d->data(empty, PipelineModel::PipeIdRole).toInt(), 0);
    EXPECT_FALSE(d->data(empty, PipelineModel::PipeRecordRole).isValid());
    // An empty cell can't be selected but must accept drops, or nothing could be dragged to the
    // end of a pipeline.
    EXPECT_FALSE(d->flags(empty) & Qt::ItemIsSelectable);
    EXPECT_TRUE(d->flags(empty) & Qt::ItemIsDropEnabled);
    EXPECT_FALSE(d->data(empty, PipelineModel::EditableRole).toBool());

    const QModelIndex comment = d->index(1, 0);
    EXPECT_EQ(d->data(comment, PipelineModel::ItemKindRole).toInt(), 1);
    EXPECT_EQ(d->data(comment, Qt::EditRole).toString(), "after");
    EXPECT_EQ(d->data(comment, Qt::DecorationRole).toString(), "after");
    EXPECT_FALSE(d->data(comment, Qt::DisplayRole).isValid());
    // The low four item flags are selectable, editable, drag enabled and drop enabled: 1 + 2 + 4 +
    // 8 = 0x0F.
    EXPECT_EQ(d->flags(comment) & 0x0F, 0x0F);
    // Room for this comment's own text besides the room for a new one.
    const int used = 1 + 5 + 3;
    // used is 9, so a new comment could have 1024 - 9 - 3 = 1012 bytes; this one may also reuse
    // its own 5, which gives 1017.
    EXPECT_EQ(d->data(comment, PipelineModel::CommentBytesAvailableRole).toInt(), 1024 - used - 3 + 5);
    EXPECT_EQ(d->data(d->index(2, 0), PipelineModel::ItemKindRole).toInt(), -1);
}

TEST(ItemModel, PortUseAndLookups) {
    Doc d;
    const pipe_id_t in = d.pipeline({rec::input(3), rec::output(9)});
    d.pipeline({rec::lfo(false)});
    EXPECT_TRUE(d->isPortUsed(3));
    EXPECT_TRUE(d->isPortUsed(9));
    EXPECT_FALSE(d->isPortUsed(4));
    EXPECT_EQ(d->indexOfPipe(d->pipes().pipe(in)->next), d->cell(0, 1));
    EXPECT_FALSE(d->indexOfPipe(99).isValid());
    // Three pipes and the reserved slot 0.
    EXPECT_EQ(d->pipeCount(), 4);
}

TEST(DragOut, APipeDraggedOutOfTheGridIsRemoved) {
    Doc d;
    d.pipeline({rec::input(0), rec::transpose(1), rec::output(1)});
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The payload is the source cell with the column first: column 1 of row 0, the transpose. Read
    // the other way round it would name the spare row and nothing would be removed.
    out << qint32(1) << qint32(0);
    QMimeData mime;
    mime.setData("application/x-midipipes", bytes);
    // The last argument tells that the drag ended over the grid itself, where the drop has been
    // handled already; Control makes it a copy, which must keep its source.
    d->onDragFinished(&mime, Qt::NoModifier, true);
    d->onDragFinished(&mime, Qt::ControlModifier, false);
    EXPECT_EQ(d.stack.count(), 0) << "over the grid itself, or copying";
    d->onDragFinished(&mime, Qt::NoModifier, false);
    EXPECT_EQ(d.stack.count(), 1);
    EXPECT_EQ(d->table().rowPipeCount(0), 2);
    QByteArray palette;
    QDataStream p(&palette, QIODevice::WriteOnly);
    p << qint32(-1) << qint32(-1);
    mime.setData("application/x-midipipes", palette);
    d->onDragFinished(&mime, Qt::NoModifier, false);
    EXPECT_EQ(d.stack.count(), 1) << "a palette pipe has no source cell";
}
