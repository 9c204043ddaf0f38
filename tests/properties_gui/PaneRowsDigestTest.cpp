// Every type's rows pinned as digests, read through the pane: over a seeded set
// of records (zero, all ones, the defaults, the modes that reshape rows and
// random bytes), every cell of every row in every role the view asks for, its
// flags, the tool-bar actions, and the change each edit of a row produces for
// a spread of edits (every choice, the bounds and one past them, edits of the
// wrong kind, no value at all). The digests were taken from the hand-written
// handlers of each type; a reshaping of how the rows are described must keep
// them. One digest per type, so a mismatch names the type.

#include <gtest/gtest.h>

#include <QBoxLayout>

#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/DummySync.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/IPipeModelActions.h"
#include "properties/NoteText.h"
#include "properties/PipeModel.h"
#include "properties/PipeNameProvider.h"
#include "support/core/ShowTooltips.h"
#include "tests/properties/PipeParamsTestKit.h"
#include "tests/support/PinnedDigests.h"

namespace {

// Every line of a type; with PANE_ROWS_DUMP naming a folder, also written
// there, to compare two builds line by line when a digest moves.
struct Lines {
    pinned::LineDigest digest;
    // Stays null when the variable is not set or the folder does not exist, and then the lines are
    // just digested. The digest is the same with and without a dump.
    FILE* dump = nullptr;
    explicit Lines(unsigned typeId) {
        const QByteArray folder = qgetenv("PANE_ROWS_DUMP");
        if (!folder.isEmpty())
            dump = std::fopen((folder + "/type" + QByteArray::number(typeId) + ".txt").constData(), "w");
    }
    ~Lines() {
        if (dump) std::fclose(dump);
    }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    void text(const QString& s) {
        const std::string line = s.toStdString();
        if (dump) std::fprintf(dump, "%s\n", line.c_str());
        digest.line(line);
    }
};

// Seventeen significant digits tell any two doubles apart; 0.1 comes out as 0.10000000000000001.
QString number(double v) { return QString::number(v, 'g', 17); }

// Every field of a value, so that any difference shows.
QString describe(const QVariant& v) {
    if (!v.isValid()) return QStringLiteral("-");
    // The type ids are given out at run time by the register functions, so they cannot be case
    // labels of a switch.
    const int type = v.userType();
    if (type == registerBoolValue()) {
        const BoolValue b = v.value<BoolValue>();
        return QStringLiteral("B %1 %2 %3").arg(b.value).arg(b.trueText).arg(b.falseText);
    }
    if (type == registerButtonValue()) return QStringLiteral("K %1").arg(v.value<ButtonValue>().text);
    if (type == registerComboValue()) {
        const ComboValue c = v.value<ComboValue>();
        QStringList disabled;
        for (int d : c.disabled) disabled << QString::number(d);
        // Items and disabled entries go in through one arg call. With two calls, a %3 inside an
        // item's text would be taken for the next placeholder.
        return QStringLiteral("C %1 [%2] {%3}").arg(c.index).arg(c.items.join('|'), disabled.join(','));
    }
    if (type == registerIntegerValue()) {
        const IntegerValue i = v.value<IntegerValue>();
        return QStringLiteral("I %1 %2 %3").arg(i.value).arg(i.min).arg(i.max);
    }
    if (type == registerNoteValue()) {
        const NoteValue n = v.value<NoteValue>();
        return QStringLiteral("N %1 %2 %3 %4 %5 %6")
            .arg(n.value)
            .arg(n.min)
            .arg(n.max)
            .arg(n.kind)
            .arg(n.displayStyle)
            .arg(n.toString());
    }
    if (type == registerPortValue()) return QStringLiteral("P %1").arg(v.value<PortValue>().port);
    if (type == registerRangeValue()) {
        const RangeValue r = v.value<RangeValue>();
        QStringList list;
        for (const RangeValue::Range& x : r.list) list << QStringLiteral("%1-%2").arg(x.first).arg(x.second);
        return QStringLiteral("R %1 %2 %3 %4 %5")
            .arg(r.capacity)
            .arg(r.min)
            .arg(r.max)
            .arg(r.noteNames)
            .arg(list.join(','));
    }
    if (type == registerRealValue()) {
        const RealValue r = v.value<RealValue>();
        return QStringLiteral("F %1 %2 %3 %4 %5")
            .arg(number(r.value), number(r.min), number(r.max), number(r.step))
            .arg(r.decimals);
    }
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(v.typeName()), v.toString());
}

// Writes down the calls instead of acting on them, so that describe can show what a change's
// action would do.
struct Actions : IPipeModelActions {
    QStringList asked;
    void editPortName(uint16_t pnid) override { asked << QStringLiteral("port name %1").arg(pnid); }
    void resetPreview() override { asked << QStringLiteral("reset preview"); }
};

QString describe(const ParamChange& change) {
    QStringList pairs;
    for (const auto& p : change.values) pairs << QStringLiteral("%1=%2").arg(p.first).arg(p.second);
    QString out =
        QStringLiteral("(%1) preview %2 rebuild %3").arg(pairs.join(' ')).arg(change.preview).arg(change.rebuild);
    // A function object has no contents to print, so the action is run against the recorder. A
    // change of parameter 1 to -5 without an action reads "(1=-5)" followed by the two flags.
    if (change.action) {
        Actions actions;
        change.action(actions);
        out += QStringLiteral(" action: ") + actions.asked.join(',');
    }
    return out;
}

// The edits a row is given: its own kind of value across and just outside its
// bounds and at every choice, and values of the other kinds.
std::vector<QVariant> editsFor(const QVariant& shown) {
    // These go to a row of whatever kind. A plain bool or int is not the pane's own BoolValue or
    // IntegerValue, so the handlers' answer to a foreign type is pinned as well, with an invalid
    // QVariant at the head.
    std::vector<QVariant> out = {QVariant(),   QVariant(true), QVariant(false), QVariant(0),       QVariant(1),
                                 QVariant(-1), QVariant(200),  QVariant(0.5),   boolVariant(true), boolVariant(false)};
    ComboValue anyCombo;
    anyCombo.items = QStringList{"a", "b", "c", "d"};
    for (int i : {-1, 0, 1, 3}) {
        anyCombo.index = i;
        out.push_back(QVariant::fromValue(anyCombo));
    }
    const int type = shown.userType();
    if (type == registerComboValue()) {
        ComboValue c = shown.value<ComboValue>();
        const int count = c.items.size();
        // Runs from one below to one above the choices: a list of three gets -1, 0, 1, 2 and 3.
        for (int i = -1; i <= count; ++i) {
            c.index = i;
            out.push_back(QVariant::fromValue(c));
        }
    }
    // Holds steps at the limits of 7, 8, 14 and 16 bits, such as 127 and 128 or 16383 and 16384,
    // so a handler that masks or clamps shows it.
    std::vector<int> integers = {-129, -128, -127, -64,  -24,  -8,   -1,    0,     1,     2,     3,    10,  11,
                                 15,   16,   17,   50,   90,   100,  127,   128,   130,   131,   200,  201, 255,
                                 256,  313,  1000, 3125, 3856, 8300, 16383, 16384, 32767, 65535, 65536};
    if (type == registerIntegerValue() || type == registerNoteValue()) {
        int value = 0, min = 0, max = 0;
        if (type == registerIntegerValue()) {
            const IntegerValue i = shown.value<IntegerValue>();
            value = i.value, min = i.min, max = i.max;
        } else {
            const NoteValue n = shown.value<NoteValue>();
            value = n.value, min = n.min, max = n.max;
        }
        // Adds the row's own limits. For -64 to 63 showing 2 this gives -65, -64, -63, 0, 1, 2, 3,
        // 62, 63 and 64; repeats of the fixed list are kept and simply digested twice.
        for (int x : {min - 1, min, min + 1, (min + max) / 2, value - 1, value, value + 1, max - 1, max, max + 1})
            integers.push_back(x);
        for (int x : integers) {
            if (type == registerIntegerValue()) {
                // A copy of the shown value with the number changed, so the bounds stay those of
                // the row even where the number lies outside them.
                IntegerValue i = shown.value<IntegerValue>();
                i.value = x;
                out.push_back(QVariant::fromValue(i));
            } else {
                NoteValue n = shown.value<NoteValue>();
                n.value = x;
                out.push_back(QVariant::fromValue(n));
            }
        }
    } else {
        for (int x : integers) out.push_back(integerVariant(x, -200000, 200000));
        out.push_back(noteVariant(60, 0, 127, NoteValue::NOTE_NUMBER_KIND));
    }
    if (type == registerRealValue()) {
        const RealValue r = shown.value<RealValue>();
        for (double x : {r.min - 1, r.min,         r.min + 0.05, (r.min + r.max) / 2,
                         r.value,   r.value + 0.5, r.max,        r.max + 1,
                         0.1,       0.5,           1.0,          1.5,
                         10.0,      50.0,          90.0,         100.0,
                         120.5,     359.0,         440.0,        1000.0,
                         20000.0}) {
            RealValue e = r;
            e.value = x;
            out.push_back(QVariant::fromValue(e));
        }
    } else {
        out.push_back(realVariant(100.0, 0, 1000, 1, 2));
    }
    if (type == registerRangeValue()) {
        const RangeValue r = shown.value<RangeValue>();
        // Covers no range, single numbers, ranges, a mix, and a pair running backwards. The two
        // lists of five differ at the end: 80-80 is a single number and 80-90 a range, so they
        // need 9 and 10 numbers, which matters for a row with little room.
        const std::vector<RangeValue::Ranges> lists = {
            {},
            {{60, 60}},
            {{60, 60}, {62, 64}},
            {{1, 4}, {16, 16}},
            {{0, 10}, {20, 30}, {40, 50}, {60, 70}, {80, 80}},
            {{0, 10}, {20, 30}, {40, 50}, {60, 70}, {80, 90}},
            {{0, 127}},
            {{64, 62}},
            r.list,
        };
        for (const RangeValue::Ranges& list : lists) {
            RangeValue e = r;
            e.list = list;
            out.push_back(rangeVariant(e));
        }
    }
    if (type == registerPortValue())
        for (int port : {0, 3, 5, 15, 16, 17, 21}) out.push_back(portVariant(engine::port_t(port)));
    return out;
}

// A device whose live values follow the record under test and whose tuning
// slots are named, unnamed and missing.
struct Device : ILiveDeviceInfo {
    uint32_t salt = 0;
    QString names[4] = {QStringLiteral("Just"), QString(), QStringLiteral("Pythagorean"), QStringLiteral("Slot")};
    // Records 0, 3, 6 and so on see four slots, the others eight, so a stored slot number can lie
    // inside or outside the list.
    uint8_t tuningSlotCount() const override { return uint8_t(salt % 3 == 0 ? 4 : 8); }
    // Slots 0 and 2 have names, slot 1 an empty one, and slot 3 and up give nullptr.
    const QString* tuningName(uint8_t slot) const override {
        return slot % 5 == 3 || slot >= 4 ? nullptr : &names[slot];
    }
    // A fixed mix of index and record number, so repeated runs give the same values, cut to 14
    // bits: index 10 with salt 1 is 27310 + 977 = 28287, which becomes 11903.
    int liveParamValue(engine::pipe_id_t, int paramIndex) override {
        return int((uint32_t(paramIndex) * 2731u + salt * 977u) & 0x3FFFu);
    }
};

// The records a type is read over.
std::vector<engine::pipe_t> recordsOf(unsigned typeId) {
    // The seed is made from the type id, so each type has its own random bytes and they are the
    // same in every run.
    std::vector<engine::pipe_t> out = seededRecords(typeId, 0x9E3779B9u ^ (typeId * 0x01000193u), 7);
    for (engine::pipe_t& p : out) {
        // Random and all-ones records can carry some other type, so the id is forced while the top
        // bit stays: 0xFF for type 5 becomes 0x85.
        p.type = uint8_t((p.type & 0x80) | typeId);
        p.next = 0;
    }
    return out;
}

// One pane and one document serve the types in turn: the record in slot is overwritten in place
// instead of building a pipeline per record.
struct Pane {
    EditHistory stack;
    DummySync sync;
    PipelineModel document{nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr};
    QWidget window;
    // Declared after window, so it is destroyed before it. The other way round the window would
    // delete its child layout, which is not on the heap.
    QVBoxLayout layout{&window};
    BasePipeNameProvider names;
    PipeModel pane{&window, &layout, nullptr, nullptr, &names};
    Device device;
    engine::pipe_id_t slot = 0;

    Pane() {
        const engine::pipe_id_t input = document.pipesBuilder().insert(0, engine::makeInputPipe(0));
        slot = document.pipesBuilder().insert(input, engine::makeTransposePipe(0));
    }

    void show(const engine::pipe_t& record) {
        engine::pipe_t* held = document.pipes().pipe(slot);
        // The test records have next set to 0, so the link of the held record is carried over;
        // without it the document's pipeline would be changed along with the record.
        const uint8_t next = held->next;
        *held = record;
        held->next = next;
        // Taking pipe 0 first drops the old UI pipe, since the same id comes back with a record
        // that may be of another type.
        pane.setPipe(0, &document, nullptr, 0);
        pane.setPipe(slot, &document, &device, document.mappings().maxCount());
        pane.setData(pane.index(0, 0), QVariant::fromValue(*held), PipeModel::PipeRole);
    }
};

uint64_t typeDigest(Pane& rig, unsigned typeId) {
    Lines f(typeId);
    const int roles[] = {Qt::DisplayRole,
                         Qt::EditRole,
                         Qt::ToolTipRole,
                         Qt::CheckStateRole,
                         PipeModel::MappingButtonRole,
                         PipeModel::MappingTargetRole,
                         PipeModel::MappingEnabledRole,
                         PipeModel::RequiresDeviceRole,
                         PipeModel::ParamFlagsRole};
    const std::vector<engine::pipe_t> records = recordsOf(typeId);
    for (size_t r = 0; r < records.size(); ++r) {
        rig.device.salt = uint32_t(r);
        rig.show(records[r]);
        const engine::pipe_t& record = rig.pane.currentPipe();
        f.text(QStringLiteral("record %1 rows %2").arg(r).arg(rig.pane.rowCount()));
        for (int style : {NoteValue::NOTE_NUMBER, NoteValue::MIDDLE_C4}) {
            NoteValue::setGlobalDisplayStyle(style);
            for (int row = 0; row < rig.pane.rowCount(); ++row)
                for (int column = 0; column < 3; ++column) {
                    const QModelIndex cell = rig.pane.index(row, column);
                    f.text(QStringLiteral("flags %1").arg(int(rig.pane.flags(cell))));
                    for (int role : roles) f.text(describe(cell.data(role)));
                }
        }
        // Note names in the lines below follow the global style, so the actions and edits are
        // described under one fixed style.
        NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
        IModelPipe* ui = rig.pane.uiPipe();
        for (const QString& action : ui->actions())
            f.text(action + QStringLiteral(": ") + describe(ui->triggerAction(record, action)));
        for (int row = 0; row < rig.pane.rowCount(); ++row) {
            // Top-level rows are parameters, so the cast to ParamItem holds; mappings are children
            // and are not walked here.
            const auto* item = static_cast<const ParamItem*>(rig.pane.itemAt(rig.pane.index(row, 0)));
            const IParam* param = item->param();
            f.text(QStringLiteral("param %1 %2 %3 valid %4 live %5")
                       .arg(param->index())
                       .arg(param->flags())
                       .arg(param->paramIndex())
                       .arg(param->isValid())
                       .arg(param->isLiveValue()));
            // setValue returns a change and stores nothing, so each edit starts from the same
            // record and their order has no effect on the answers.
            for (const QVariant& edit : editsFor(param->value(record)))
                f.text(describe(edit) + QStringLiteral(" -> ") + describe(param->setValue(record, edit)));
        }
    }
    return f.digest.h;
}

// Pairs a type id with its digest. Adding or reordering roles, records or edits moves these values
// too, even when no row has changed.
const pinned::Pin kPins[] = {
    {0, 0xc15f24dad40bc4d6ull},  {1, 0x456efd907d3f282full},  {2, 0x1161ead5f94e051dull},  {3, 0x1776a0205ba04c5aull},
    {4, 0x95faf0beeed65208ull},  {5, 0x087460d3ea86c2daull},  {6, 0x697d934a2172484cull},  {7, 0x040c3c0769d89713ull},
    {8, 0xfe9601a6eff3af23ull},  {9, 0xad4439e088c040b8ull},  {10, 0x475d56fbe3641fecull}, {11, 0x2067cf4ba6753af2ull},
    {12, 0xc1b05c223c7d9b7cull}, {13, 0xb9a81a97c58f8f33ull}, {14, 0x850ef6dbed4c4447ull}, {15, 0x5a239dde8b80a884ull},
    {16, 0x28a73eab6ceedf41ull}, {17, 0x3da3ec6a2a5b2d73ull}, {18, 0x21612bf696bff1c7ull}, {19, 0xd8ab684d33909c28ull},
    {20, 0x2359cd21742eb99full}, {21, 0xfe7ae5dacd620c3dull}, {22, 0xc7598b5376549d65ull}, {23, 0xd42a4decdc75024bull},
    {24, 0x2af37f6f2ae75ae5ull}, {25, 0xc8e2681474c91788ull}, {26, 0x7fb863103d51659dull}, {27, 0x2ce9157f84b03e50ull},
    {28, 0x48a4cf701470f228ull}, {29, 0x6748a71d9ef43dd0ull}, {30, 0x1f812cb69d35c2a3ull}, {31, 0x4c3f39340fb549c8ull},
    {32, 0x838f01b17a2c73d8ull}, {33, 0x0a46675a415eedddull}, {34, 0x3a0af91e64d45e74ull}, {35, 0x66d136de786a92a7ull},
    {36, 0x61f5b88034cedb6cull}, {37, 0x14e9d0cb27340740ull}, {38, 0x2caca8530b261f6aull},
};

TEST(PaneRows, EveryTypeShowsAndEditsItsRowsAsBefore) {
    registerParamValueTypes();
    // Tool tips are among the digested roles, so they are switched on for the run. This setting
    // and the note style are global and are put back afterwards for the other tests.
    const bool tips = showTooltips();
    setShowTooltips(true);
    const int style = NoteValue::globalDisplayStyle();
    Pane rig;
    ASSERT_NE(rig.slot, 0);
    std::vector<uint64_t> actual;
    // Type ids 0 to 38, one digest per pin in kPins. The comparison waits until the globals are
    // restored.
    for (unsigned t = 0; t <= 38; ++t) actual.push_back(typeDigest(rig, t));
    rig.pane.setPipe(0, &rig.document, nullptr, 0);
    NoteValue::setGlobalDisplayStyle(style);
    setShowTooltips(tips);

    pinned::expectPins(kPins, actual, "type");
}

}  // namespace
