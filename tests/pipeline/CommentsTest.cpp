// Comments within the byte budget the device stores them in: the arithmetic,
// the refusals, keys that never collide, and inserts of other documents.

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "device/DummySync.h"

using namespace pipelinetest;
using namespace engine;

namespace {

// Exercises the comments of a PipelineModel: what they cost in bytes, which keys they get and when
// an insert from another document is refused. Tests act on a Doc, whose undo stack and sync show
// whether a change became a step and reached the device. Keys order the comments: the high byte is
// the number of pipelines above, the low byte the place within that gap. The helper builds a
// separate source document with one pipeline and the given comments; the caller's stack and sync
// must outlive it.
std::shared_ptr<PipelineModel> sourceWithComments(DocumentUndoStack& stack, ISync& sync, const CommentsMap& comments) {
    auto m = std::make_shared<PipelineModel>(nullptr, &stack, 256, 64, nullptr, nullptr, &sync, nullptr);
    m->setCommentBudget(1024);
    m->pipesBuilder().insert(0, rec::input(5));
    m->table().setComments(comments);
    return m;
}

}  // namespace

TEST(CommentBudget, Arithmetic) {
    struct Case {
        const char* name;
        int budget;
        CommentsMap comments;
        int used, left, roomForNew;
    };
    // Usage is 1 byte for the whole set plus 3 per comment plus its UTF-8 length: "abc" costs 1 +
    // 3 + 3 = 7, and the two accented letters count double, so 1 + 3 + 5 = 9. Room for a new
    // comment is what is left less its own 3 bytes. Both figures stop at 0 and do not turn
    // negative.
    const Case cases[] = {
        {"empty", 1024, {}, 1, 1023, 1020},
        {"one comment", 1024, {{0, "abc"}}, 7, 1017, 1014},
        {"multi-byte text", 1024, {{0, QString::fromUtf8("\xC3\xA9t\xC3\xA9")}}, 9, 1015, 1012},
        {"exactly full", 1024, {{0, QString(1020, 'x')}}, 1024, 0, 0},
        {"over the budget", 10, {{0, "abcdefghij"}}, 14, 0, 0},
        {"no budget set", 0, {}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d->setCommentBudget(c.budget);
        d.comments(c.comments);
        EXPECT_EQ(d->commentBytesUsed(), c.used);
        EXPECT_EQ(d->commentBytesLeft(), c.left);
        EXPECT_EQ(d->commentBytesAvailable(-1), c.roomForNew);
    }
}

TEST(CommentBudget, TextsThatDoNotFitAreRefusedBeforeAnyStep) {
    Doc d;
    d.pipeline({rec::input(0)});
    d->setCommentBudget(20);  // room for a new comment: 20 - 1 - 3 = 16 bytes
    EXPECT_FALSE(d->addComment(d->cell(0, 0), QString(17, 'x')));
    EXPECT_EQ(d.stack.count(), 0);
    ASSERT_TRUE(d->addComment(d->cell(0, 0), QString(16, 'x')));
    EXPECT_EQ(d->commentBytesLeft(), 0);
    EXPECT_FALSE(d->addComment(d->cell(0, 0), "y")) << "the budget is used up";
    // An edit may use what the comment itself holds.
    EXPECT_FALSE(d->setData(d->cell(0, 0), QString(17, 'z'), Qt::EditRole));
    EXPECT_TRUE(d->setData(d->cell(0, 0), QString(13, 'z'), Qt::EditRole));
    // One step and one write each for the accepted add and the accepted edit; the refusals left
    // neither.
    EXPECT_EQ(d.stack.count(), 2);
    EXPECT_EQ(d.sync.count("writeComments"), 2);
}

TEST(CommentKeys, TwoCommentsOnTheSpareRowKeepBoth) {
    Doc d;
    d.pipeline({rec::input(0)});
    d.watch();
    ASSERT_TRUE(d->addComment(d->cell(1, 0), "first"));
    // The first comment took row 1 and pushed the spare row to 2, so this one needs the next key
    // in the same gap.
    ASSERT_TRUE(d->addComment(d->cell(2, 0), "second"));
    ASSERT_EQ(d->commentCount(), 2);
    EXPECT_EQ(d->table().commentText(1), "first");
    EXPECT_EQ(d->table().commentText(2), "second");
    d.stack.undo();
    EXPECT_EQ(d->comments(), (CommentsMap{{0x0100, "first"}}));
}

TEST(CommentKeys, UndoingARemovalPutsTheCommentBackWithoutTouchingOthers) {
    Doc d;
    d.pipeline({rec::input(0)});
    d.pipeline({rec::input(1)});
    // Keys as an older editor left them: comments at the very bottom of the key space.
    d.comments({{0x0000, "a"}, {0x0001, "b"}, {0x0002, "c"}});
    d.watch();
    const CommentsMap before = d->comments();
    // Row 1 is "b", the middle key, so undo has to restore exactly 0x0001 between two neighbours
    // that are in use.
    ASSERT_TRUE(d->removeComment(d->cell(1, 0)));
    EXPECT_EQ(d->commentCount(), 2);
    d.stack.undo();
    EXPECT_EQ(d->comments(), before);
    EXPECT_EQ(d->table().commentText(1), "b");
}

TEST(CommentKeys, AGapWithoutAFreeKeyIsRenumbered) {
    Doc d;
    d.pipeline({rec::input(0)});
    d.comments({{0x0100, "x"}, {0x0101, "y"}});
    d.watch();
    // Between x and y there is no key left: the gap below the pipeline is renumbered.
    ASSERT_TRUE(d->addComment(d->cell(2, 0), "between"));
    EXPECT_EQ(d->comments(), (CommentsMap{{0x0100, "x"}, {0x0101, "between"}, {0x0102, "y"}}));
    EXPECT_EQ(d.sync.writtenComments.back(), d->comments());
    // A single undo takes out the new comment and also gives "y" its old key back, so the
    // renumbering belongs to the same step.
    d.stack.undo();
    EXPECT_EQ(d->comments(), (CommentsMap{{0x0100, "x"}, {0x0101, "y"}}));
}

TEST(CommentKeys, RowsAnnouncedAreTheRowsThatAppear) {
    Doc d;
    d.pipeline({rec::input(0)});
    d.pipeline({rec::input(1)});
    d.comments({{0x0100, "x"}});
    d.watch();
    // On a comment row the new comment takes that row; the checker aborts on a
    // row announced in one place and shown in another.
    ASSERT_TRUE(d->addComment(d->cell(1, 0), "above x"));
    EXPECT_EQ(d->table().commentText(1), "above x");
    EXPECT_EQ(d->table().commentText(2), "x");
    ASSERT_TRUE(d->addComment(d->cell(0, 0), "top"));
    EXPECT_EQ(d->table().commentText(0), "top");
}

TEST(InsertPipelines, CommentsBeyondTheBudgetRefuseTheInsert) {
    Doc d;
    d.pipeline({rec::input(0)});
    d->setCommentBudget(40);
    d.comments({{0x0000, QString(20, 'a')}});  // 24 of 40 used: 16 left
    // The sources get a stack of their own, so the counts on d.stack concern the target alone.
    DocumentUndoStack otherStack;
    DummySync dummy;
    const auto tooMuch = sourceWithComments(otherStack, dummy, {{0x0000, QString(14, 'b')}});  // needs 17
    const Snapshot before = snapshot(*d);
    EXPECT_EQ(d->insertPipelines(256, QModelIndex(), tooMuch), PipelineModel::InsertCommentsTooLong);
    EXPECT_EQ(d.stack.count(), 0);
    EXPECT_EQ(snapshot(*d), before);
    // 3 + 13 = 16 bytes, exactly what is left. The single byte for the set is already paid by the
    // target and is not charged again.
    const auto fits = sourceWithComments(otherStack, dummy, {{0x0000, QString(13, 'b')}});  // needs 16
    EXPECT_EQ(d->insertPipelines(256, QModelIndex(), fits), PipelineModel::InsertDone);
    EXPECT_EQ(d->commentCount(), 2);
    EXPECT_EQ(d->commentBytesLeft(), 0);
    EXPECT_EQ(d.stack.count(), 1);
}

TEST(InsertPipelines, PipeCapacityIsCheckedFirst) {
    DocumentUndoStack stack;
    DummySync dummy;
    Doc d;
    // 157 records in use (record 0 included) in the target.
    for (int i = 0; i < 78; ++i) d.pipeline({rec::input(uint8_t(i % 8)), rec::transpose(1)});
    ASSERT_EQ(d->pipeCount(), 157);
    auto source = std::make_shared<PipelineModel>(nullptr, &stack, 256, 64, nullptr, nullptr, &dummy, nullptr);
    for (int i = 0; i < 49; ++i) {
        const pipe_id_t in = source->pipesBuilder().insert(0, rec::input(1));
        source->pipesBuilder().insert(in, rec::transpose(2));
    }
    source->pipesBuilder().insert(0, rec::lfo(false));
    source->table().rebuild();
    // 49 pairs, one LFO and record 0. Record 0 is not copied, so the target reaches 157 + 99 =
    // 256, just within the limit passed in; one more record makes 257.
    ASSERT_EQ(source->pipeCount(), 100);
    EXPECT_EQ(d->insertPipelines(256, QModelIndex(), source), PipelineModel::InsertDone);
    d.stack.undo();
    source->pipesBuilder().insert(0, rec::lfo(false));
    source->table().rebuild();
    EXPECT_EQ(d->insertPipelines(256, QModelIndex(), source), PipelineModel::InsertTooManyPipes);
    // The undone insert is still there to redo: pushing a step would have discarded it and moved
    // the index to 1.
    EXPECT_EQ(d.stack.count(), 1);
    EXPECT_EQ(d.stack.index(), 0);
}
