// The temporary comment row and the comment filter, checked by the model
// tester through edits, undo, loads and device changes.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QSignalSpy>

#include "pipeline/PipelineTestSupport.h"
#include "pipeline/view/CommentProxies.h"
#include "pipeline_view/ViewTestSupport.h"

using namespace pipelinetest;

namespace {

// What each proxy row shows: "c:<text>", "p:<source pipe type>", "tmp" or "spare".
QStringList rowsOf(QAbstractItemModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QModelIndex c = m.index(r, 0);
        const int kind = c.data(PipelineModel::ItemKindRole).toInt();
        // The temporary row reports itself as a comment and is told apart only by its empty text.
        // Once text has been typed into it, it would be listed as "c:" like any other.
        if (kind == 1)
            out << (c.data(Qt::EditRole).toString().isEmpty() ? QStringLiteral("tmp")
                                                              : QStringLiteral("c:") + c.data(Qt::EditRole).toString());
        else if (kind == 0)
            out << QStringLiteral("p:%1").arg(
                engine::pipeTypeId(c.data(PipelineModel::PipeRole).value<engine::pipe_t>()));
        else
            out << QStringLiteral("spare");
    }
    return out;
}

// Every announced insertion and removal must leave the proxy showing exactly
// what the source shows, with the temporary row where it stood.
class ProxyCheck : public QObject {
public:
    // Listens to both halves of each announcement and compares the rows before and after. Moves
    // and layout changes are not connected here, so tests that cause them compare the rows
    // themselves.
    explicit ProxyCheck(TempAnnotationProxyModel* proxy) : proxy_(proxy) {
        connect(proxy, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    // The proxy must still show its old rows at this moment; if it changed them
                    // before announcing, the comparison afterwards would fail.
                    before_ = rowsOf(*proxy_);
                    first_ = first;
                    count_ = last - first + 1;
                });
        connect(proxy, &QAbstractItemModel::rowsInserted, this, [this] {
            QStringList now = rowsOf(*proxy_);
            // Each removal at first_ pulls the next new row into that place, so the same position
            // is used count_ times. What is left must equal the rows before.
            for (int i = 0; i < count_; ++i) now.removeAt(first_);
            if (now != before_) failures << QStringLiteral("insert at %1 announced wrongly").arg(first_);
        });
        connect(proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    before_ = rowsOf(*proxy_);
                    // Works from the end so that the smaller row numbers stay valid: for rows 1 to
                    // 2 it removes 2, then 1. The result is what the proxy must show when the
                    // removal is done.
                    for (int i = last; i >= first; --i) before_.removeAt(i);
                });
        connect(proxy, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (rowsOf(*proxy_) != before_) failures << QStringLiteral("removal announced wrongly");
        });
    }
    // Collected and not asserted in the slots, so that each test can report all of them at its
    // end.
    QStringList failures;

private:
    TempAnnotationProxyModel* proxy_;
    // Filled by the first half of an announcement and read by the second, which works as long as
    // one change is finished before the next begins.
    QStringList before_;
    int first_ = 0;
    int count_ = 0;
};

// The document feeds the temporary row proxy, which feeds the filter. Members are destroyed in
// reverse order, so the checkers go first, then the filter, the proxy and the document, and none
// of them outlives the model it observes.
struct Rig {
    Doc d;
    TempAnnotationProxyModel proxy;
    CommentFilterProxyModel filter;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
    std::unique_ptr<QAbstractItemModelTester> filterTester;
    std::unique_ptr<ProxyCheck> check;
    Rig() {
        viewtest::ensureApp();
        d.pipeline({rec::input(0), rec::transpose(1)});
        d.pipeline({rec::input(4)});
        // The comment goes above the second pipeline, which gives the rows pipeline, comment,
        // pipeline and spare.
        d.model->addComment(d.model->cell(1, 0), QStringLiteral("between"));
        // Adding the comment left an undo entry. Clearing it lets the tests count and undo only
        // their own edits.
        d.stack.clear();
        d.watch();
        proxy.setSourceModel(d.model.get());
        filter.setSourceModel(&proxy);
        using Mode = QAbstractItemModelTester::FailureReportingMode;
        // Fatal ends the program at the first broken model rule, so a wrong signal stops the test
        // where it happens.
        proxyTester = std::make_unique<QAbstractItemModelTester>(&proxy, Mode::Fatal);
        filterTester = std::make_unique<QAbstractItemModelTester>(&filter, Mode::Fatal);
        check = std::make_unique<ProxyCheck>(&proxy);
    }
};

}  // namespace

TEST(CommentProxies, TemporaryRowShiftsTheRowsAfterItAndCommitsItsText) {
    Rig rig;
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "c:between", "p:1", "spare"}));
    rig.proxy.beginTemporaryComment(0, rig.d.model.get());
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"tmp", "p:1", "c:between", "p:1", "spare"}));
    // With the temporary row at 0, proxy row 1 is source row 0; the other way, source row 2
    // becomes proxy row 3. The temporary row itself has no source index.
    EXPECT_EQ(rig.proxy.mapToSource(rig.proxy.index(1, 1)), rig.d.model->index(0, 1));
    EXPECT_FALSE(rig.proxy.mapToSource(rig.proxy.temporaryIndex()).isValid());
    EXPECT_EQ(rig.proxy.mapFromSource(rig.d.model->index(2, 0)).row(), 3);
    const QModelIndex temp = rig.proxy.temporaryIndex();
    // The document, asked with an invalid index, gives the room for a new comment, and the
    // temporary row must offer the same so that typing stops at the real limit.
    EXPECT_EQ(temp.data(PipelineModel::CommentBytesAvailableRole),
              rig.d.model->data(QModelIndex(), PipelineModel::CommentBytesAvailableRole));
    EXPECT_EQ(rig.proxy.flags(temp), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    // Only column 0 of the temporary row carries text.
    EXPECT_FALSE(rig.proxy.index(0, 3).data(Qt::EditRole).isValid());

    // A second temporary row replaces the first.
    rig.proxy.beginTemporaryComment(2, rig.d.model.get());
    // The position counts rows without the earlier temporary row, which is taken out first.
    // Counted with it, row 2 would have been above "between" and not below it.
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "c:between", "tmp", "p:1", "spare"}));

    QSignalSpy committed(&rig.proxy, &TempAnnotationProxyModel::temporaryAnnotationCommitted);
    // Catches the document passed to beginTemporaryComment, which the signal hands back so that
    // the receiver knows where to add the comment.
    PipelineModel* dst = nullptr;
    QObject::connect(&rig.proxy, &TempAnnotationProxyModel::temporaryAnnotationCommitted,
                     [&](int, QString, PipelineModel* m) { dst = m; });
    ASSERT_TRUE(rig.proxy.setData(rig.proxy.temporaryIndex(), QStringLiteral("typed"), Qt::EditRole));
    // Committing takes the temporary row away before the result is checked and only sends the
    // signal. The document gets no comment from the proxy itself, so the rows are back to the
    // start; adding it is up to the receiver.
    EXPECT_TRUE(rig.proxy.submit());
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed[0][0].toInt(), 2);
    EXPECT_EQ(committed[0][1].toString(), QStringLiteral("typed"));
    EXPECT_EQ(dst, rig.d.model.get());
    EXPECT_EQ(rig.proxy.temporaryRow(), -1);
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "c:between", "p:1", "spare"}));
    EXPECT_TRUE(rig.check->failures.isEmpty()) << testing::PrintToString(rig.check->failures);
}

TEST(CommentProxies, EmptyCommitAndRevertRemoveTheRowAndAnnounceNothing) {
    Rig rig;
    QSignalSpy committed(&rig.proxy, &TempAnnotationProxyModel::temporaryAnnotationCommitted);
    rig.proxy.beginTemporaryComment(1, rig.d.model.get());
    // Without text there is nothing to commit: submit() returns false, but the row goes all the
    // same.
    EXPECT_FALSE(rig.proxy.submit());
    rig.proxy.beginTemporaryComment(3, rig.d.model.get());
    // Typed text lives in the proxy only, so revert() can drop it without an undo entry in the
    // document.
    rig.proxy.setData(rig.proxy.temporaryIndex(), QStringLiteral("dropped"), Qt::EditRole);
    rig.proxy.revert();
    EXPECT_EQ(committed.count(), 0);
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "c:between", "p:1", "spare"}));
    EXPECT_EQ(rig.d.stack.count(), 0);
    // On an existing comment row both reach the document unchanged.
    EXPECT_TRUE(rig.proxy.setData(rig.proxy.index(1, 0), QStringLiteral("edited"), Qt::EditRole));
    EXPECT_EQ(rig.d.model->table().commentText(1), QStringLiteral("edited"));
}

// While a temporary row stands, every row the document announces is moved
// past it: an undo or a device change must name the rows that change.
TEST(CommentProxies, SourceRowChangesAreAnnouncedThroughTheTemporaryRow) {
    Rig rig;
    // Removing the only pipe of the row removes the row, and leaves an entry for the undo below.
    rig.d.model->removePipe(rig.d.model->index(2, 0));
    rig.proxy.beginTemporaryComment(1, rig.d.model.get());
    ASSERT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "tmp", "c:between", "spare"}));

    rig.d.stack.undo();  // the removed pipeline comes back after the comment
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "tmp", "c:between", "p:1", "spare"}));
    rig.d.stack.redo();
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "tmp", "c:between", "spare"}));

    // A pipe added inside a row re-lays the document out: the temporary row and
    // whatever holds on to it (the editor) stay where they were.
    const QPersistentModelIndex typing(rig.proxy.temporaryIndex());
    // The new pipe widens row 0 without adding a row, so the list of rows stays equal; the check
    // of column 1 shows that the proxy passes on the new content.
    ASSERT_TRUE(rig.d.model->addNewPipe(rec::transpose(5), rig.d.model->index(0, 1), false).isValid());
    EXPECT_TRUE(typing.isValid());
    EXPECT_EQ(typing.row(), rig.proxy.temporaryRow());
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "tmp", "c:between", "spare"}));
    EXPECT_EQ(rig.proxy.index(0, 1).data(PipelineModel::PipeRole).value<engine::pipe_t>(),
              rig.d.model->index(0, 1).data(PipelineModel::PipeRole).value<engine::pipe_t>());
    rig.d.stack.undo();
    EXPECT_TRUE(typing.isValid());

    // Rows inserted and removed before the temporary row carry it along.
    rig.d.model->addComment(rig.d.model->cell(0, 0), QStringLiteral("top"));
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"c:top", "p:1", "tmp", "c:between", "spare"}));
    rig.d.stack.undo();
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "tmp", "c:between", "spare"}));

    // A device change outside the undo history.
    rig.d.model->onPipelineChanged(4, 0);
    EXPECT_TRUE(rig.check->failures.isEmpty()) << testing::PrintToString(rig.check->failures);

    QSignalSpy committed(&rig.proxy, &TempAnnotationProxyModel::temporaryAnnotationCommitted);
    rig.proxy.setData(rig.proxy.temporaryIndex(), QStringLiteral("new"), Qt::EditRole);
    rig.proxy.submit();
    ASSERT_EQ(committed.count(), 1);
    // The row is the one at the time of the commit, after all the shifts, not the one it was
    // opened with.
    EXPECT_EQ(committed[0][0].toInt(), 1) << "the comment lands where the row stood";
}

TEST(CommentProxies, MovesAndLoadsKeepTheProxyConsistent) {
    Rig rig;
    rig.proxy.beginTemporaryComment(3, rig.d.model.get());
    // The first pipeline moves below the temporary row: every other proxy row
    // still shows its source row.
    rig.d.model->movePipe(rig.d.model->index(0, 0), rig.d.model->index(3, 0));
    ASSERT_EQ(rig.proxy.rowCount(), rig.d.model->rowCount() + 1);
    int temps = 0;
    for (int r = 0; r < rig.proxy.rowCount(); ++r) {
        const QModelIndex p = rig.proxy.index(r, 0);
        // The temporary row may end up elsewhere after the move, so it is looked up and skipped;
        // the other rows must each match the source row they map to.
        if (r == rig.proxy.temporaryRow()) {
            ++temps;
            continue;
        }
        const QModelIndex s = rig.proxy.mapToSource(p);
        EXPECT_EQ(p.data(PipelineModel::PipeRecordRole), s.data(PipelineModel::PipeRecordRole)) << r;
        EXPECT_EQ(p.data(Qt::EditRole), s.data(Qt::EditRole)) << r;
    }
    EXPECT_EQ(temps, 1);
    rig.d.stack.undo();
    EXPECT_TRUE(rig.check->failures.isEmpty()) << testing::PrintToString(rig.check->failures);

    QByteArray file;
    {
        // The second document is gone before the load, so the loaded one depends on nothing but
        // the bytes.
        Doc other;
        other.pipeline({rec::input(8)});
        QDataStream out(&file, QIODevice::WriteOnly);
        ASSERT_TRUE(other.model->save(out));
    }
    QDataStream in(file);
    ASSERT_TRUE(rig.d.model->load(in));
    EXPECT_EQ(rowsOf(rig.proxy), (QStringList{"p:1", "spare"})) << "a load drops the temporary row";
}

TEST(CommentProxies, FilterHidesCommentsButKeepsPipesAndTheSpareRow) {
    Rig rig;
    rig.filter.setShowComments(false);
    EXPECT_EQ(rowsOf(rig.filter), (QStringList{"p:1", "p:1", "spare"}));
    rig.proxy.beginTemporaryComment(0, rig.d.model.get());
    // The temporary row is a comment to the filter too and stays hidden, but it still exists in
    // the proxy and shows up once comments are turned on again.
    EXPECT_EQ(rowsOf(rig.filter), (QStringList{"p:1", "p:1", "spare"}));
    rig.filter.setShowComments(true);
    EXPECT_EQ(rowsOf(rig.filter), (QStringList{"tmp", "p:1", "c:between", "p:1", "spare"}));
}
