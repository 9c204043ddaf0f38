// The event model: where each probe event lands, what views are told, clear,
// and the cap on stored rows.

#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "tests/monitor/MonitorTestSupport.h"

using namespace monitortest;

namespace {

// Each test gets an empty model with Qt's model tester attached, which aborts the run as soon as
// the model's signals and its contents disagree. The tester uses the model, so it has to be
// declared after it; it is then also destroyed first.
class EventModelTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    EventModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The first byte of an event is the lowest of the number: 09 90 3c 64 is a note-on for note 60
// (3c) with velocity 100 (64) and prints as 643c9009.
const uint32_t NOTE = noteOn(0, 60, 100);            // 643c9009
const uint32_t NOTE2 = noteOn(0, 62, 100);           // 643e9009
const uint32_t NOTE3 = noteOn(0, 64, 100);           // 64409009
const uint32_t CLOCK = engine::realtimeEvent(0xF8);  // f80f

// Each inner list of batches goes to one addEvents() call. A line of rows shows timestamp, type,
// incoming and outgoing value, with "-" for an empty cell; child rows are indented by two spaces.
struct Placement {
    const char* name;
    std::vector<std::vector<Event>> batches;
    std::vector<std::string> rows;
};

TEST_F(EventModelTest, PlacesEventsAsRowsAndChildRows) {
    // The first outgoing event fills the free outgoing cell of the last row, and further ones
    // become child rows under it. How the events are split into batches makes no difference. The
    // first outgoing event's own timestamp isn't shown: in the second case 12 is missing, while
    // the child row has its 13.
    const Placement cases[] = {
        {"incoming with two outgoing in one batch",
         {{in(10, NOTE), out(10, NOTE2), out(10, NOTE3)}},
         {"10 0 643c9009 643e9009", "  10 - - 64409009"}},
        {"outgoing events arriving in later batches",
         {{in(10, NOTE)}, {out(12, NOTE2)}, {out(13, NOTE3)}},
         {"10 0 643c9009 643e9009", "  13 - - 64409009"}},
        {"exactly one outgoing event has no child row", {{in(10, NOTE), out(10, NOTE2)}}, {"10 0 643c9009 643e9009"}},
        {"outgoing before any row is never shown", {{out(5, NOTE)}, {in(10, NOTE)}}, {"10 0 643c9009 -"}},
        {"timed event with its own timestamp starts a row shown as outgoing",
         {{in(10, NOTE), ev(20, EventModel::ET_TIMED, true, CLOCK)}},
         {"10 0 643c9009 -", "20 1 - f80f"}},
        {"timed event with the last row's timestamp belongs to it",
         {{in(10, NOTE), ev(10, EventModel::ET_TIMED, true, CLOCK)}},
         {"10 0 643c9009 f80f"}},
        {"overflow with its own timestamp: both columns empty",
         {{in(10, NOTE), ev(20, EventModel::ET_OVERFLOW, true, 0)}},
         {"10 0 643c9009 -", "20 4 - -"}},
        {"incoming timed event also fills its outgoing column",
         {{ev(30, EventModel::ET_TIMED, false, CLOCK), out(30, NOTE)}},
         {"30 1 - f80f", "  30 - - 643c9009"}},
        {"parameter change, mapping and mapped drop",
         {{ev(1, EventModel::ET_PARAM_CHANGE, false, 3, 77), ev(2, EventModel::ET_MAPPING, false, NOTE),
           ev(3, EventModel::ET_MAPPED_EVENT_DROP, false, NOTE2)}},
         {"1 3 p3=77 -", "2 2 643c9009 -", "3 5 643e9009 -"}},
        {"an unknown type shows as 0xFFFF with no incoming value", {{ev(4, 9, false, NOTE)}}, {"4 65535 - -"}},
    };
    for (const Placement& c : cases) {
        // A new model per case, since outgoing events would otherwise join the last row of the
        // case before.
        EventModel m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (const auto& batch : c.batches) m.addEvents(batch);
        EXPECT_EQ(picture(m), c.rows) << c.name;
    }
}

TEST_F(EventModelTest, ViewsLearnOfOutgoingEventsOfKnownRows) {
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.addEvents({in(10, NOTE)});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(changed.count(), 0);

    // The first outgoing event adds no row. It fills one cell of a row the views already know, so
    // they are told with dataChanged for that cell alone.
    model.addEvent(out(11, NOTE2));
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex cellIndex = changed[0][0].toModelIndex();
    EXPECT_EQ(cellIndex, model.index(0, EventModel::COL_OUTGOING));
    EXPECT_EQ(changed[0][1].toModelIndex(), cellIndex);

    // The outgoing cell is taken now, so both events become child rows of row 0. They are
    // announced one by one, at positions 0 and 1.
    model.addEvents({out(12, NOTE3), out(13, NOTE)});
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(inserted[1][0].toModelIndex(), model.index(0, 0));
    EXPECT_EQ(inserted[1][1].toInt(), 0);
    EXPECT_EQ(inserted[2][1].toInt(), 1);

    // A batch of new rows with their outgoing events is one insertion under the root.
    model.addEvents({in(20, NOTE), out(20, NOTE2), out(20, NOTE3), in(21, NOTE), in(22, NOTE)});
    // Three new top rows, 1 to 3, come as a single insertion. The child row of row 1 is already in
    // place by then and gets no signal of its own.
    ASSERT_EQ(inserted.count(), 4);
    EXPECT_FALSE(inserted[3][0].toModelIndex().isValid());
    EXPECT_EQ(inserted[3][1].toInt(), 1);
    EXPECT_EQ(inserted[3][2].toInt(), 3);
    // Two outgoing events make one child row, because the first of them sits in the row itself.
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 1);
}

TEST_F(EventModelTest, ClearRemovesEverythingAndSaysSoOnce) {
    QSignalSpy cleared(&model, &EventModel::cleared);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Clearing an empty model sends nothing, so views don't reset without need.
    model.clear();
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(removed.count(), 0);

    model.addEvents({in(1, NOTE), out(1, NOTE2), out(1, NOTE3), in(2, NOTE)});
    model.clear();
    EXPECT_EQ(cleared.count(), 1);
    ASSERT_EQ(removed.count(), 1);
    // The removal covers top rows 0 to 1. The child row goes along with its parent without being
    // announced.
    EXPECT_EQ(removed[0][2].toInt(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.rows().empty());
    // Outgoing events after a clear have no row to join.
    model.addEvent(out(3, NOTE));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(EventModelTest, TheCapDropsTheOldestGroupsFirstInOneRemoval) {
    // The cap counts stored events, not the rows a view shows at the top level: ten groups of one
    // incoming and two outgoing events make 30, although rowCount() is 10.
    model.setRowCap(30);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy dropped(&model, &EventModel::droppedCountChanged);
    // Ten groups of three rows fill the cap exactly.
    for (uint32_t g = 0; g < 10; ++g) model.addEvents({in(g, NOTE), out(g, NOTE2), out(g, NOTE3)});
    EXPECT_EQ(model.rows().size(), 30u);
    // Reaching the cap drops nothing; it takes the 31st event to start a removal.
    EXPECT_EQ(removed.count(), 0);
    const QPersistentModelIndex survivor = model.index(5, 0);
    const QPersistentModelIndex survivorChild = model.index(0, EventModel::COL_OUTGOING, model.index(5, 0));

    model.addEvent(in(10, NOTE));
    // A tenth of the cap is 3 rows: one whole group goes, announced once under the root.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_FALSE(removed[0][0].toModelIndex().isValid());
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 0);
    // One group has gone and the new event has started another, so ten remain. 28 events are
    // stored now.
    EXPECT_EQ(model.rowCount(), 10);
    EXPECT_EQ(model.index(0, 0).data().toUInt(), 1u);
    EXPECT_EQ(model.droppedCount(), 3u);
    ASSERT_EQ(dropped.count(), 1);
    // Indexes held across the drop still name their events.
    EXPECT_EQ(survivor.row(), 4);
    EXPECT_EQ(survivor.data().toUInt(), 5u);
    EXPECT_EQ(cell(survivorChild.data()), "64409009");

    // A bigger batch still drops whole groups, oldest first.
    std::vector<Event> batch;
    // Nine events on top of the 28 stored ones exceed the cap by 7, so more groups have to go, but
    // not a part of one.
    for (uint32_t t = 11; t < 20; ++t) batch.push_back(in(t, NOTE));
    model.addEvents(batch);
    EXPECT_LE(model.rows().size(), 30u);
    EXPECT_EQ(model.index(model.rowCount() - 1, 0).data().toUInt(), 19u);
    uint32_t previous = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        const uint32_t t = model.index(r, 0).data().toUInt();
        // Strictly rising timestamps show that the survivors kept their order. Group 0 went first,
        // so even the first timestamp is above 0.
        EXPECT_GT(t, previous);
        previous = t;
    }
    // 30 + 1 + 9 = 40 events went in, and those no longer stored must all have been counted as
    // dropped.
    EXPECT_EQ(model.droppedCount(), quint64(30 + 9 - model.rows().size() + 1));

    model.clear();
    EXPECT_EQ(model.droppedCount(), 0u);
    EXPECT_EQ(dropped.last()[0].toULongLong(), 0u);
}

TEST_F(EventModelTest, TheCapDropsTheOldestChildRowsOfTheLastGroup) {
    model.setRowCap(20);
    // This outgoing event takes the cell in the top row, so all 40 events added below become child
    // rows.
    model.addEvents({in(1, NOTE), out(1, NOTE2)});
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // One endless group: the incoming event and its first outgoing event stay.
    for (uint32_t k = 0; k < 40; ++k) model.addEvent(out(100 + k, NOTE3));
    EXPECT_LE(model.rows().size(), 20u);
    ASSERT_GE(removed.count(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(removed[0][0].toModelIndex(), top);
    // With one group left, dropping it whole would also remove the event still being followed. Its
    // child rows are removed from the front instead.
    EXPECT_EQ(removed[0][1].toInt(), 0);
    // A tenth of 20 is 2 rows, so the last removed index is at least 1. Removing in portions keeps
    // a full model from sending a removal for each new event.
    EXPECT_GE(removed[0][2].toInt(), 1) << "at least a tenth of the cap at a time";
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(model.index(0, EventModel::COL_OUTGOING).data()), "643e9009");
    // The newest child rows are kept, in order.
    const int children = model.rowCount(top);
    EXPECT_EQ(model.index(children - 1, 0, top).data().toUInt(), 139u);
    // The timestamps rise by 1 from 100 to 139, so this value proves that the kept child rows have
    // no gap.
    EXPECT_EQ(model.index(0, 0, top).data().toUInt(), 139u - uint32_t(children - 1));
    EXPECT_EQ(model.droppedCount(), quint64(40 - children));

    // A new group after that takes the old group's place once the cap is met again.
    for (uint32_t g = 0; g < 10; ++g) model.addEvents({in(200 + g, NOTE), out(200 + g, NOTE2)});
    EXPECT_LE(model.rows().size(), 20u);
    EXPECT_EQ(model.index(model.rowCount() - 1, 0).data().toUInt(), 209u);
}

}  // namespace
