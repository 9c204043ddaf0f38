// The row table: layout by key, lookups, moves with their comment keys and
// pipeline orders, inserts into full images, comment key choice and port picks.

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"

using namespace pipelinetest;
using namespace engine;
using Table = MidiPipelineTableModel;

namespace {

// Writes each row as its kind and its key in hex, so that one comparison covers both the order of
// the rows and their numbering.
std::vector<std::string> layout(const Table& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%04X", r.kind == Table::PIPE_ROW ? "P" : "C", r.key);
        out.push_back(buf);
    }
    return out;
}

// The order is kept in the source pipe, the one in column 0. The table's rowCount leaves out the
// spare row that the model adds, so each pipe row seen here has a source.
std::vector<int> orders(Doc& d) {
    std::vector<int> out;
    const Table& t = d->table();
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.rowKind(r) == Table::PIPE_ROW) out.push_back(sourceGetOrder(*d->pipes().pipe(t.pipeIdAt(0, r))));
    return out;
}

// Pipelines appear by the id of their source, which stays the same when a move renumbers orders
// and keys, so the list shows which row went where.
std::vector<std::string> texts(Doc& d) {
    std::vector<std::string> out;
    const Table& t = d->table();
    for (int r = 0; r < t.rowCount(); ++r) {
        if (t.rowKind(r) == Table::COMMENT_ROW)
            out.push_back(t.commentText(r).toStdString());
        else
            out.push_back("#" + std::to_string(t.pipeIdAt(0, r)));
    }
    return out;
}

}  // namespace

TEST(RowTable, RowsSortByKeyWithCommentsAbovePipelines) {
    Doc d;
    const pipe_id_t a = d.pipeline({rec::input(0), rec::transpose(2), rec::output(1)});
    const pipe_id_t b = d.pipeline({rec::lfo(false)});
    d.comments({{0x0000, "top"}, {0x0100, "above b 1"}, {0x0101, "above b 2"}, {0x0200, "end"}});
    const Table& t = d->table();
    // A pipeline's key is its order in the high byte and 0xFF in the low one; a comment has the
    // same high byte and a lower low byte. So 0x0100 and 0x0101 sort just above the pipeline
    // 0x01FF, and 0x0200 comes after the last one.
    EXPECT_EQ(layout(t), (std::vector<std::string>{"C0000", "P00FF", "C0100", "C0101", "P01FF", "C0200"}));
    EXPECT_EQ(t.rowPipeCount(1), 3);
    EXPECT_EQ(t.rows()[1].chainHead, 0);
    // A generator has no input port to name its chain by, so it gets a value of its own.
    EXPECT_EQ(t.rows()[4].chainHead, PORTLESS_CHAIN);
    // A comment row counts as one cell wide, though pipeIdAt finds no pipe in it.
    EXPECT_EQ(t.rowPipeCount(0), 1);
    EXPECT_EQ(t.rows()[0].chainHead, Table::NO_CHAIN);
    EXPECT_EQ(t.longestRow(), 3);
    EXPECT_EQ(t.pipeIdAt(0, 1), a);
    EXPECT_EQ(t.pipeIdAt(0, 4), b);
    EXPECT_EQ(t.pipeIdAt(3, 1), 0) << "right of the pipeline";
    EXPECT_EQ(t.pipeIdAt(0, 0), 0) << "comment row";
    EXPECT_EQ(t.pipeIdAt(0, 6), 0) << "spare row";
    int row = -1;
    int column = -1;
    ASSERT_TRUE(t.locatePipe(t.pipeIdAt(2, 1), row, column));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 2);
    // Id 0 is never a pipe and 200 is a free slot; both are reported as not found.
    EXPECT_FALSE(t.locatePipe(0, row, column));
    EXPECT_FALSE(t.locatePipe(200, row, column));
    EXPECT_EQ(t.rowKind(6), -1);
    // The spare row answers with the highest key, so it compares as coming after the content.
    EXPECT_EQ(t.rowKey(6), 0xFFFF);
    EXPECT_EQ(t.rowPipeCount(6), 0);
    int at = -1;
    EXPECT_TRUE(t.findTypeInRow(1, PT_OUTPUT, at));
    EXPECT_EQ(at, 2);
    EXPECT_FALSE(t.findTypeInRow(0, PT_OUTPUT, at));
}

TEST(RowTable, PipelineOfOrder255SortsLastAndKeepsItsEqualKeyedCommentBelow) {
    Doc d;
    d.pipeline({rec::input(0)});
    const pipe_id_t last = d.pipeline({rec::input(1)});
    // Order 255 gives the key 0xFFFF, which a comment can hold too. On a tie the pipeline comes
    // first. The order is written directly to the pipes, so the rows need the rebuild below.
    d->pipes().setOrder(last, 255);
    d.comments({{0xFFFF, "tail"}});
    d->table().rebuild();
    EXPECT_EQ(layout(d->table()), (std::vector<std::string>{"P00FF", "PFFFF", "CFFFF"}));
}

TEST(RowTable, DocumentFromASmallImageKeepsTheOtherRecordsEmpty) {
    HeapPipes image(16, 8);
    PipesBuilder b;
    b.open(&image);
    b.add(0, rec::input(2)).append(rec::output(3));
    // The call names its base class because the image is both the pipes and the mappings; it is
    // passed to the model twice for the same reason.
    image.MidiMappings::add(1, 7, ccMapping(1));
    DocumentUndoStack stack;
    RecordingSync sync;
    PipelineModel m(nullptr, &stack, image, image, nullptr, nullptr, &sync, nullptr);
    // The size stays that of the image, 16, while the document may grow to 256. The mapping
    // capacity also stays at the image's 8.
    EXPECT_EQ(m.pipes().size(), 16);
    EXPECT_EQ(m.maxPipes(), 256);
    EXPECT_EQ(m.table().rowCount(), 1);
    EXPECT_EQ(m.table().rowPipeCount(0), 2);
    EXPECT_EQ(m.mappings().count(), 1);
    EXPECT_EQ(m.mappings().capacity(), 8);
    const pipe_t* all = m.pipes().pipes();
    // The model holds MAX_PIPES records whatever the image's size, so those past the copied 16
    // must be zero and not leftover memory.
    for (unsigned i = 16; i < MAX_PIPES; ++i) EXPECT_TRUE(all[i] == pipe_t{}) << i;
}

TEST(RowTable, InsertIntoAFullImageLeavesTheRowCountAlone) {
    Doc d(4);
    d.pipeline({rec::input(0), rec::transpose(1), rec::output(2)});
    Table& t = d->table();
    // Three pipes and the reserved slot 0 use up the capacity of 4.
    ASSERT_EQ(t.builder().freeCount(), 0);
    // insertPipeAt takes the row first, unlike pipeIdAt. It returns 0 when no slot is free, and
    // the cached row length must then stay at 3.
    EXPECT_EQ(t.insertPipeAt(0, 1, rec::transpose(5), true), 0);
    EXPECT_EQ(t.rowPipeCount(0), 3);
    EXPECT_EQ(t.longestRow(), 3);
    // The stale count would make pipeIdAt and the files walk past the pipeline.
    EXPECT_EQ(t.pipeIdAt(3, 0), 0);
}

TEST(RowTable, InsertLandsOnTheFirstPipeRowAtOrBelow) {
    Doc d;
    d.pipeline({rec::input(0), rec::output(1)});
    d.comments({{0x0000, "note"}});
    Table& t = d->table();
    int row = -1;
    int column = -1;
    // Column 7 lies past the two pipes, so the insert would go to the end of the pipeline, behind
    // its Output.
    EXPECT_EQ(t.insertPipeAt(0, 7, rec::transpose(3), false), 0) << "nothing goes behind an Output";
    // Row 0 is the comment, so the pipe goes into row 1, the next pipeline below. The out
    // parameters give the cell really used, which callers need to select the new pipe.
    const pipe_id_t id = t.insertPipeAt(0, 1, rec::transpose(3), false, &row, &column);
    ASSERT_NE(id, 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(t.rowPipeCount(1), 3);
    EXPECT_EQ(t.pipeIdAt(1, 1), id);
    EXPECT_EQ(t.insertPipeAt(1, 0, rec::transpose(3), false), 0) << "column 0 is the source's";
    EXPECT_EQ(t.insertPipeAt(2, 1, rec::transpose(3), false), 0) << "no pipe row below the spare row";
}

TEST(RowTable, MovingARowRenumbersOrdersAndCommentKeys) {
    Doc d;
    const pipe_id_t a = d.pipeline({rec::input(0)});
    const pipe_id_t b = d.pipeline({rec::input(1)});
    const pipe_id_t c = d.pipeline({rec::input(2)});
    d.comments({{0x0100, "above b"}, {0x0300, "end"}});
    Table& t = d->table();
    ASSERT_EQ(texts(d), (std::vector<std::string>{"#" + std::to_string(a), "above b", "#" + std::to_string(b),
                                                  "#" + std::to_string(c), "end"}));
    // c to the top: the comment stays above b, which is now the third pipeline.
    EXPECT_TRUE(t.moveRow(3, 0));
    EXPECT_EQ(texts(d), (std::vector<std::string>{"#" + std::to_string(c), "#" + std::to_string(a), "above b",
                                                  "#" + std::to_string(b), "end"}));
    EXPECT_EQ(orders(d), (std::vector<int>{0, 1, 2}));
    // The comment's key follows its pipeline: b goes from order 1 to 2, so 0x0100 becomes 0x0200.
    // The end comment keeps 0x0300 because there are still three pipelines above it.
    EXPECT_EQ(t.comments(), (CommentsMap{{0x0200, "above b"}, {0x0300, "end"}}));
    // Moving the comment row itself.
    EXPECT_TRUE(t.moveRow(2, 0));
    EXPECT_EQ(t.commentText(0), "above b");
    // Moves onto the same row or outside the five rows are refused; row 5 is already the spare
    // row.
    EXPECT_FALSE(t.moveRow(1, 1));
    EXPECT_FALSE(t.moveRow(-1, 1));
    EXPECT_FALSE(t.moveRow(1, 5));
}

TEST(RowTable, RemovingAPipelineKeepsTheCommentsWhereTheyWere) {
    Doc d;
    const pipe_id_t a = d.pipeline({rec::input(0)});
    d.pipeline({rec::input(1), rec::transpose(1)});
    const pipe_id_t c = d.pipeline({rec::input(2)});
    const pipe_id_t e = d.pipeline({rec::input(3)});
    d.comments({{0x0100, "above b"}, {0x0200, "above c"}, {0x0300, "above e"}, {0x0400, "end"}});
    Table& t = d->table();
    // Row 2 is the second pipeline, below its comment. Removing column 0, the source, removes the
    // whole pipeline. Its comment stays and now stands above c, ahead of c's own comment, as both
    // share the gap before the new order 1.
    ASSERT_TRUE(t.removePipeAt(2, 0));
    EXPECT_EQ(texts(d), (std::vector<std::string>{"#" + std::to_string(a), "above b", "above c",
                                                  "#" + std::to_string(c), "above e", "#" + std::to_string(e), "end"}));
    EXPECT_EQ(orders(d), (std::vector<int>{0, 1, 2}));
    // The three remaining sources and slot 0; the transpose of the removed pipeline has been freed
    // as well.
    EXPECT_EQ(t.builder().usedCount(), 4);
    EXPECT_EQ(MidiPipeline::validateImage(&d->pipes()), MidiPipeline::OK);
}

TEST(RowTable, OrdersWithGapsAreClosedUpByAMove) {
    Doc d;
    d.pipeline({rec::input(0)});
    const pipe_id_t b = d.pipeline({rec::input(1)});
    d.pipeline({rec::input(2)});
    d.pipeline({rec::input(3)});
    // Orders 0, 1, 2, 3 -> 0, 5, 6, 7: what an image changed elsewhere may hold.
    for (pipe_id_t id = 2; id <= 4; ++id) d->pipes().pipe(id)->bytes[1] = uint8_t(id + 3);
    d.comments({{0x0600, "above the third"}});
    Table& t = d->table();
    ASSERT_EQ(texts(d)[2], "above the third");
    // The first pipeline goes to the end, and all orders are counted again from 0. The comment
    // must be tied to its pipeline by position here, since its old key 0x0600 fits none of the new
    // orders.
    t.moveRow(0, 4);
    EXPECT_EQ(orders(d), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(texts(d)[0], "#" + std::to_string(b));
    EXPECT_EQ(texts(d)[1], "above the third");
}

// position is the row that the new comment should take in the table with the start comments.
struct KeyCase {
    const char* name;
    CommentsMap start;
    int position;
    CommentsMap expected;  // empty: refused
};

// A new comment takes the next number in its gap. If its neighbours leave none free, the later
// ones move up: between 0x0100 and 0x0101 it takes 0x0101 and the old one becomes 0x0102. An old
// 0xFFFF key is renumbered to 0x0200, as otherwise nothing could come after it.
TEST(RowTable, NewCommentsGetAFreeKeyOfTheirGap) {
    // Rows of a document with pipelines of orders 0 and 1 and the start comments.
    const KeyCase cases[] = {
        {"above a pipeline", {}, 1, {{0x0100, "new"}}},
        {"below comments already above it",
         {{0x0100, "x"}, {0x0101, "y"}},
         3,
         {{0x0100, "x"}, {0x0101, "y"}, {0x0102, "new"}}},
        {"at the end", {}, 2, {{0x0200, "new"}}},
        {"at the end after another", {{0x0200, "x"}}, 3, {{0x0200, "x"}, {0x0201, "new"}}},
        {"at the end after an old 0xFFFF key", {{0xFFFF, "x"}}, 3, {{0x0200, "x"}, {0x0201, "new"}}},
        {"between neighbours without a free key",
         {{0x0100, "x"}, {0x0101, "y"}},
         2,
         {{0x0100, "x"}, {0x0101, "new"}, {0x0102, "y"}}},
        {"at the top", {{0x0000, "x"}}, 0, {{0x0000, "new"}, {0x0001, "x"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Doc d;
        d.pipeline({rec::input(0)});
        d.pipeline({rec::input(1)});
        d.comments(k.start);
        CommentsMap out;
        // The call only works out the new map; the table stays as it was until setComments, so a
        // caller can still drop the result.
        EXPECT_TRUE(d->table().commentsWithInsert(k.position, "new", out));
        EXPECT_EQ(out, k.expected);
        // The new comment becomes the row at the position.
        d->table().setComments(out);
        EXPECT_EQ(d->table().commentText(k.position), "new");
    }
}

TEST(RowTable, AGapHoldsAtMost255CommentsAndTheCountIsCapped) {
    Doc d;
    d.pipeline({rec::input(0)});
    CommentsMap full;
    // Fills 0x0100 to 0x01FE. The next key, 0x01FF, would be that of a pipeline of order 1.
    for (uint16_t n = 0; n < 255; ++n) full[uint16_t(0x0100 + n)] = "c";
    d.comments(full);
    CommentsMap out;
    EXPECT_FALSE(d->table().commentsWithInsert(1, "one more", out)) << "the blob counts 255 at most";
    // No room by count, and none by bytes either: 255 one-letter comments take 1 + 255 * 4 = 1021,
    // and 1024 - 1021 - 3 = 0.
    EXPECT_EQ(d->table().commentRoomForNew(), 0);
}

TEST(RowTable, PickPortAvoidsLoopsThroughVirtualPorts) {
    Doc d;
    d.pipeline({rec::input(9), rec::output(8)});  // 9 -> 8
    d.pipeline({rec::input(8)});                  // row 1, fed from 8
    d.pipeline({rec::lfo(false)});                // row 2, no port
    const Table& t = d->table();
    EXPECT_EQ(t.pickPort(1, 3), 3) << "hardware ports stay";
    // The first port after the wanted one that closes no loop is taken. Sending row 1 to 8 would
    // feed itself, and 9 would come back to 8 through row 0, so 10 is chosen.
    EXPECT_EQ(t.pickPort(1, 8), 10) << "8 is its own input, 9 feeds 8";
    EXPECT_EQ(t.pickPort(1, 15), 15);
    EXPECT_EQ(t.pickPort(2, 9), 9) << "a generator may use any port";
}
