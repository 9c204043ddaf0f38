// Input: cap byte, incoming and outgoing masks (u32 message, u16 channel), then
// operations: a byte op; op % 16 == 15 clears, 14 reads new masks, anything
// else adds a batch of op % 8 events of 11 bytes each (u16 time, type byte,
// outgoing flag byte, two u32 payload words; times are small so that
// timestamps meet).

#include <QAbstractItemModel>
#include <QString>
#include <QTextStream>

#include <string>
#include <vector>

#include "fuzz/checks/monitor/MonitorChecks.h"
#include "monitor/EventModel.h"
#include "monitor/EventMonitorProxyModel.h"

namespace fuzzcheck {

namespace {

using Event = ProbeDecoder::event_t;

// What views were told, kept from the model's signals alone.
struct Mirror {
    // Child rows are summed over all parents, so checkRows can compare them with one total.
    long tops = 0;
    long children = 0;
};

// Fields per line of a CSV text, honouring quotes; -1 when a quote is left open.
std::vector<int> csvFieldCounts(const QString& text) {
    std::vector<int> counts;
    int fields = 1;
    bool quoted = false;
    for (QChar c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            ++fields;
        else if (!quoted && c == '\n') {
            counts.push_back(fields);
            fields = 1;
        }
    }
    if (quoted) counts.push_back(-1);
    return counts;
}

bool hasWord(const QVariant& v, engine::midi_event_t* word) {
    // The type is tested first because value() gives a default-constructed word for other types,
    // which would look like a real event of 0. On false, *word keeps its old value.
    if (v.userType() != qMetaTypeId<MidiEventWord>()) return false;
    *word = v.value<MidiEventWord>().word;
    return true;
}

// Tests the model from two sides: the flat row list with its parent positions, then the index tree
// a view would walk. Both must agree with the counts that the signals gave.
Result checkRows(const EventModel& model, const Mirror& mirror, size_t cap) {
    const auto& rows = model.rows();
    FUZZ_EXPECT(rows.size() <= cap, "rows over the cap: " + std::to_string(rows.size()));
    FUZZ_EXPECT(long(model.rowCount()) == mirror.tops, "top-level rows out of step with the signals");
    FUZZ_EXPECT(size_t(model.rowCount()) == model.topLevelCount(), "top-level rows not all announced");
    long children = 0;
    long lastTop = -1;
    size_t top = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // A parent is a position in the flat list, not a top-level row number: a top row with two
        // outgoing rows, then a top row with one, reads -1, 0, 0, -1, 3.
        if (rows[i].parent == -1) {
            lastTop = long(i);
            continue;
        }
        FUZZ_EXPECT(lastTop >= 0, "outgoing row before any top-level row");
        FUZZ_EXPECT(rows[i].parent == lastTop, "outgoing row not under the last top-level row");
    }
    for (int r = 0; r < model.rowCount(); ++r, ++top) {
        const QModelIndex index = model.index(r, 0);
        FUZZ_EXPECT(index.isValid() && !model.parent(index).isValid(), "top-level index");
        const int n = model.rowCount(index);
        children += n;
        for (int c = 0; c < n; ++c) {
            const QModelIndex child = model.index(c, 3, index);
            FUZZ_EXPECT(child.isValid() && model.parent(child) == index, "child row's parent");
            FUZZ_EXPECT(model.rowCount(child) == 0, "a child row has children");
        }
        // n is one past the last child, so this must give an invalid index, also for a row with no
        // children, where n is 0.
        FUZZ_EXPECT(!model.index(n, 0, index).isValid(), "index past the child rows");
    }
    FUZZ_EXPECT(children == mirror.children, "child rows out of step with the signals");
    return {};
}

// The masks passed here must be the ones the proxy was last given, since the expected count is
// worked out anew from the source model with them.
Result checkProxy(const EventModel& model, const EventMonitorProxyModel& proxy, uint32_t inM, uint16_t inC,
                  uint32_t outM, uint16_t outC) {
    // The proxy shows exactly the top-level rows whose events pass.
    int expected = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        engine::midi_event_t word = 0;
        bool pass = true;
        // Column 2 is tested with the incoming masks and column 3 with the outgoing ones. A cell
        // without an event word cannot reject the row, and a row with both words must pass both
        // tests.
        if (hasWord(model.index(r, 2).data(), &word)) pass = EventMonitorProxyModel::passesFilter(word, inM, inC);
        if (pass && hasWord(model.index(r, 3).data(), &word))
            pass = EventMonitorProxyModel::passesFilter(word, outM, outC);
        expected += pass ? 1 : 0;
    }
    FUZZ_EXPECT(proxy.rowCount() == expected,
                "proxy shows " + std::to_string(proxy.rowCount()) + " rows, filter passes " + std::to_string(expected));

    // Starts at 1 for the header line. Two shown rows, one of them with a single child row, give 1
    // + 2 + 1 = 4 lines.
    int lines = 1;
    for (int r = 0; r < proxy.rowCount(); ++r) {
        const QModelIndex top = proxy.index(r, 0);
        lines += 1 + proxy.rowCount(top);
        for (int c = 0; c < 4; ++c) {
            (void)proxy.index(r, c).data(Qt::DisplayRole);
            (void)proxy.index(r, c).data(EventMonitorProxyModel::DecodedRole);
        }
    }
    QString text;
    QTextStream out(&text);
    proxy.writeCsv(out);
    out.flush();
    const std::vector<int> counts = csvFieldCounts(text);
    FUZZ_EXPECT(int(counts.size()) == lines,
                "CSV lines " + std::to_string(counts.size()) + ", rows " + std::to_string(lines));
    // The header is held to the same 12 fields as the rows. An open quote shows up here as -1.
    for (int n : counts) FUZZ_EXPECT(n == 12, "a CSV line with " + std::to_string(n) + " fields");
    return {};
}

}  // namespace

Result checkMonitor(const uint8_t* data, size_t size) {
    Input in(data, size);
    // The cap lies between 8 and 64: a byte of 200 gives 8 + 29 = 37.
    const size_t cap = 8 + in.u8() % 57;
    uint32_t inM = in.u32();
    uint16_t inC = in.u16();
    uint32_t outM = in.u32();
    uint16_t outC = in.u16();

    EventModel model;
    model.setRowCap(cap);
    EventMonitorProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setMasks(true, inM, inC);
    proxy.setMasks(false, outM, outC);

    // The slots below are connected while the model is still empty, so counts starting at zero are
    // right.
    Mirror mirror;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex& parent, int first, int last) {
        if (parent.isValid()) {
            mirror.children += last - first + 1;
            return;
        }
        // New top-level rows come with the child rows they already have.
        mirror.tops += last - first + 1;
        // Children that arrive later under an existing row come through the branch above, so each
        // child is counted once.
        for (int r = first; r <= last; ++r) mirror.children += model.rowCount(model.index(r, 0));
    });
    // Listens before the removal, not after it, because the child counts of the rows that go must
    // still be readable.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex& parent, int first, int last) {
                         if (parent.isValid()) {
                             mirror.children -= last - first + 1;
                             return;
                         }
                         mirror.tops -= last - first + 1;
                         for (int r = first; r <= last; ++r) mirror.children -= model.rowCount(model.index(r, 0));
                     });

    for (int steps = 0; !in.empty() && steps < 400; ++steps) {
        const uint8_t op = in.u8();
        if (op % 16 == 15) {
            // The mirror is not reset here. Once there were rows, checkRows passes only if the
            // clear announced their removal through the signals.
            model.clear();
            FUZZ_EXPECT(model.droppedCount() == 0, "dropped count kept over a clear");
        } else if (op % 16 == 14) {
            // The new masks overwrite the locals as well, so that the final checkProxy filters
            // with what the proxy holds.
            inM = in.u32();
            inC = in.u16();
            outM = in.u32();
            outC = in.u16();
            proxy.setMasks(true, inM, inC);
            proxy.setMasks(false, outM, outC);
        } else {
            std::vector<Event> batch;
            // The same byte chooses the operation and the batch size: 21 gives 21 % 16 = 5, so a
            // batch, of 21 % 8 = 5 events. An op of 0 or 8 adds an empty batch.
            for (int k = op % 8; k > 0; --k) {
                Event e{};
                e.time = in.u16() & 0x3F;
                e.kind = in.u8() % 8;
                e.outgoing = uint16_t(in.u8() & 1);
                e.payload[0] = in.u32();
                e.payload[1] = in.u32();
                batch.push_back(e);
                // The texts are thrown away; these calls only have to get through any payload.
                for (bool decode : {true, false}) (void)EventMonitorProxyModel::eventText(e.payload[0], decode);
                (void)EventMonitorProxyModel::csvEventFields(QVariant::fromValue(MidiEventWord{e.payload[0]}));
            }
            model.addEvents(batch);
        }
        // Runs after every operation, so a broken row shows at the step that caused it.
        FUZZ_TRY(checkRows(model, mirror, cap));
    }
    // Runs once, on the state that all operations together left behind.
    FUZZ_TRY(checkProxy(model, proxy, inM, inC, outM, outC));
    return {};
}

const std::vector<Target>& monitorTargets() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Target> targets = {{"monitor", checkMonitor}};
    return targets;
}

}  // namespace fuzzcheck
