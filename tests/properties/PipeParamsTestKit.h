/*
 * Supplies sample records for the pipe types and runs tables of expected reads and edits against
 * the rows that createModelPipe builds for them. Default records feed the representative ones,
 * which in turn feed the seeded sets used for digests, so a change to an earlier list reaches the
 * later ones. The table runners build a new UI pipe for each case, find a row by its index and
 * compare what it shows or what pairs it would write. Small fakes stand in for the device and for
 * the pane's actions.
 */
#pragma once
// Records of every type and the helpers the per-type parameter tests share.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include <QString>
#include <QVariant>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/IPipeModelActions.h"
#include "properties/ModelPipe.h"
#include "properties/ParamValues.h"
#include "tests/support/PinnedDigests.h"

struct NamedRecord {
    std::string name;
    engine::pipe_t record;
};

// Takes the record by value and changes just the type id, keeping its fields. It is for types that
// share a layout, such as the LFO source and modifier.
inline engine::pipe_t withType(engine::pipe_t p, uint8_t type) {
    engine::pipeSetTypeId(p, type);
    return p;
}

// The default record of every type id 1-37.
inline std::vector<NamedRecord> defaultRecords() {
    using namespace engine;
    // The rows follow the order of the type ids, one for each of the 37. The factory test counts
    // the distinct ids it finds here, so a row left out or given twice makes that count fail.
    return {
        {"input", makeInputPipe(3)},
        {"output", makeOutputPipe(5)},
        {"note remap", makeNoteRemapPipe(0, 127, 0, 127)},
        {"type filter", makeFilterTypePipe(0)},
        {"transpose", makeTransposePipe(0)},
        {"velocity amp", makeVelocityAmpPipe(256)},
        {"channel remap", makeChannelRemapPipe(0, 15, 0, 15)},
        {"tempo divider", makeTempoDividerPipe(1)},
        {"tempo delay", makeTempoDelayPipe(0)},
        {"harmonizer", makeHarmonizerPipe(nullptr, 0)},
        {"scale remap", makeScaleRemapPipe(0, nullptr)},
        {"micro scale", makeMicroScalePipe(0, 2, 0xFFFF)},
        {"bpm", makeBPMPipe(false)},
        {"lfo source", makeLFOSourcePipe()},
        {"lfo modifier", withType(makeLFOSourcePipe(), PT_LFO_MODIFIER)},
        {"sustain", makeSustainPipe()},
        {"channel filter", makeFilterChannelPipe(0)},
        {"cc remap", makeCCRemapPipe(0, 127, 0, 127)},
        {"limiter", makeLimiterPipe()},
        {"transform", makeTransformPipe()},
        {"dispatcher", makeDispatcherPipe()},
        {"chance", makeChancePipe()},
        {"randomizer", makeRandomizerPipe()},
        {"equalizer", makeEqualizerPipe()},
        {"rescale", makeRescalePipe()},
        {"note range filter", makeFilterRangeNotesPipe()},
        {"cc range filter", makeFilterRangeCCPipe()},
        {"channel range filter", makeFilterRangeChannelsPipe(0)},
        {"note repeater", makeNoteRepeaterPipe()},
        {"arpeggiator", makeArpeggiatorPipe()},
        {"delay", makeDelayPipe()},
        {"note length", makeNoteLengthPipe()},
        {"sync shift", makeSyncShiftMsPipe()},
        {"cc bank", makeCCBankPipe(false)},
        {"cc", makeCCPipe()},
        {"rpn", withType(makeNRPNPipe(true), PT_RPN)},
        {"nrpn", makeNRPNPipe(true)},
    };
}

// The defaults and the modes in which rows change their type or meaning.
inline std::vector<NamedRecord> representativeRecords() {
    using namespace engine;
    std::vector<NamedRecord> out = defaultRecords();
    // Takes the record by value, so p can be changed further after it was added without touching
    // the stored copy.
    auto add = [&out](const std::string& name, pipe_t p) { out.push_back({name, p}); };
    pipe_t p = makeLFOSourcePipe();
    lfoSetSyncToBpm(p, true);
    lfoSetRate(p, 24);
    add("lfo source synced", p);
    p = withType(makeLFOSourcePipe(), PT_LFO_MODIFIER);
    lfoSetWaveform(p, 7);
    lfoSetMode(p, 1);
    add("lfo modifier sample and hold", p);
    // Continues from the sample and hold record: mode 1 stays set and just the waveform changes.
    lfoSetWaveform(p, 4);
    add("lfo modifier pwm", p);
    p = makeNoteRepeaterPipe();
    noteRepeaterSetQuantizeNoteEnds(p, true);
    noteRepeaterSetNoteLength(p, 12);
    add("note repeater quantized", p);
    // The same record goes on with quantizing off, which changes the unit of the length: 12 above
    // is a note length, 312 here is 312 * 0.32 = 99.84 ms.
    noteRepeaterSetQuantizeNoteEnds(p, false);
    noteRepeaterSetNoteLength(p, 312);
    add("note repeater free", p);
    p = makeDelayPipe();
    delaySetSync(p, false);
    // Without sync this is 1000 * 0.32 = 320 ms. The synced record below needs its own value, 24,
    // because the field then holds a note length.
    delaySetDelayTime(p, 1000);
    add("delay free", p);
    delaySetSync(p, true);
    delaySetDelayTime(p, 24);
    delaySetNoteLength(p, 12);
    add("delay synced", p);
    p = makeNoteLengthPipe();
    noteLengthSetSync(p, false);
    noteLengthSetLength(p, 300);
    add("note length free", p);
    noteLengthSetSync(p, true);
    noteLengthSetLength(p, 24);
    add("note length synced", p);
    p = makeChancePipe();
    chanceSetSync(p, false);
    // 3125 ticks are 3125 * 0.32 = 1000 ms. In the synced case 96 is four times the 24 of a
    // quarter note.
    chanceSetPeriod(p, 3125);
    add("chance free", p);
    chanceSetSync(p, true);
    chanceSetPeriod(p, 96);
    add("chance synced", p);
    // Starts at 1, as the default equalizer is already in the list.
    for (uint8_t kind = 1; kind <= 5; ++kind) {
        p = makeEqualizerPipe();
        equalizerSetKind(p, kind);
        add("equalizer kind " + std::to_string(kind), p);
    }
    for (uint8_t kind = 1; kind <= 3; ++kind) {
        p = makeLimiterPipe();
        limiterSetKind(p, kind);
        add("limiter kind " + std::to_string(kind), p);
        p = makeRescalePipe();
        // The limiter's setter is used on a rescale record, which relies on both types keeping the
        // kind in the same place.
        limiterSetKind(p, kind);
        add("rescale kind " + std::to_string(kind), p);
    }
    p = makeRandomizerPipe();
    randomizerSetParameter(p, 4);
    add("randomizer cc", p);
    for (uint8_t r = 0; r <= 2; ++r) {
        p = makeNRPNPipe(true);
        ccNrpnSetResolution(p, r);
        add("nrpn resolution " + std::to_string(r), p);
        p = makeCCPipe();
        ccNrpnSetResolution(p, r);
        add("cc resolution " + std::to_string(r), p);
    }
    p = makeTransformPipe();
    transformSetWhat(p, 0);
    transformSetInto(p, 0);
    add("transform notes", p);
    p = makeArpeggiatorPipe();
    arpeggiatorSetOctaveRange(p, -3);
    add("arpeggiator down", p);
    return out;
}

// The records a type's digests are taken over: zero, all ones, the
// representative records of the type and 40 of seeded random bytes, every
// other one with small values (where the modes and the choices live). The type
// byte is the caller's to set.
inline std::vector<engine::pipe_t> seededRecords(unsigned typeId, uint32_t seed, int shift) {
    // Starts with two zeroed records, the second of which is then filled with ones throughout, its
    // type included. That is why the caller has to set the type afterwards.
    std::vector<engine::pipe_t> out(2, engine::pipe_t{});
    std::memset(&out[1], 0xFF, sizeof out[1]);
    // These come between the fixed and the random records, so adding, removing or reordering a
    // representative record changes the sequence for its type.
    for (const NamedRecord& r : representativeRecords())
        if (engine::pipeTypeId(r.record) == typeId) out.push_back(r.record);
    // The same seed gives the same bytes on every run, which digests need. The number and order of
    // the draws matter as much as the seed.
    pinned::Xorshift32 rnd(seed);
    for (int i = 0; i < 40; ++i) {
        engine::pipe_t p{};
        // The shift chooses which eight bits of each draw are kept: with 8 it is bits 8 to 15.
        for (size_t b = 0; b < 12; ++b) p.setAt(b, uint8_t(rnd.next() >> shift));
        // Reduces the bytes of even records to 0 to 7, so 0xB5 becomes 5. It works on bytes
        // already drawn, so the random sequence goes on the same for odd and even records.
        if (i % 2 == 0)
            for (size_t b = 0; b < 10; ++b) p.bytes[b] = uint8_t(p.bytes[b] % 8);
        out.push_back(p);
    }
    return out;
}

// The first row of a UI pipe with this ParamIndex; a test fails on null.
inline IParam* rowOf(const IModelPipe& pipe, ParamIndex index) {
    // The row is a pointer obtained from the pipe, so expectReads and expectEdits keep the pipe in
    // a local for as long as they use the row.
    for (IParam* p : pipe.params())
        if (p->paramIndex() == index) return p;
    return nullptr;
}

// Records what a change's action asks of the pane.
struct RecordingActions : IPipeModelActions {
    // Keeps each request in order, repeats included, so a test can check how often a name was
    // asked for and not just which.
    std::vector<int> portNames;
    int previewResets = 0;
    void editPortName(uint16_t pnid) override { portNames.push_back(pnid); }
    void resetPreview() override { ++previewResets; }
};

// A device with some named, some unnamed and some missing tuning slots.
struct FakeTunings : ILiveDeviceInfo {
    // Independent of the number of names, so the device can claim 8 slots while it has names for
    // fewer.
    uint8_t count = 8;
    std::vector<QString> names;
    std::vector<bool> missing;
    uint8_t tuningSlotCount() const override { return count; }
    const QString* tuningName(uint8_t slot) const override {
        // Null means a missing slot, an empty string an unnamed one. The missing list may be
        // shorter than the names; slots past its end count as present.
        if (slot >= names.size() || (slot < missing.size() && missing[slot])) return nullptr;
        return &names[slot];
    }
    int liveParamValue(engine::pipe_id_t, int) override { return 0; }
};

inline QString textOf(const QVariant& v) {
    if (v.userType() == registerBoolValue()) return QString::fromLatin1(v.value<BoolValue>().text());
    if (v.userType() == registerButtonValue()) return QString::fromLatin1(v.value<ButtonValue>().text);
    if (v.userType() == registerComboValue()) {
        const ComboValue c = v.value<ComboValue>();
        // An index outside the items, such as -1 for no selection, gives an empty text instead of
        // reading past the list.
        return c.index >= 0 && c.index < c.items.size() ? c.items[c.index] : QString();
    }
    if (v.userType() == registerIntegerValue()) return QString::number(v.value<IntegerValue>().value);
    if (v.userType() == registerNoteValue()) return v.value<NoteValue>().toString();
    return v.toString();
}

// ---- Tables of reads and edits

// One row of one record: its name, value text and (when given) typed value
// and enabled state.
struct ReadCase {
    std::string what;
    engine::pipe_t record;
    ParamIndex index;
    QString name;
    QString text;
    // Left invalid, it tells expectReads to skip the comparison of the typed value.
    QVariant value = QVariant();
    int enabled = -1;  // -1: not checked
};

// An edit of one row and the pairs it must write; no pairs: emptyParamChange.
struct EditCase {
    std::string what;
    engine::pipe_t record;
    ParamIndex index;
    QVariant edit;
    ParamChange::Values pairs;
    // Compared just when pairs are given; for an edit expected to write nothing it is ignored.
    bool preview = false;
};

inline void expectReads(const std::vector<ReadCase>& cases, ILiveDeviceInfo* live = nullptr) {
    registerParamValueTypes();
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ui = createModelPipe(c.record, nullptr, nullptr, live);
        const IParam* row = rowOf(*ui, c.index);
        // A missing row ends this helper at once, so the remaining cases of the table are not run,
        // while the calling test goes on.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name(c.record), c.name);
        EXPECT_EQ(textOf(row->valueText(c.record)), c.text);
        if (c.value.isValid()) {
            // Compares with == inside EXPECT_TRUE so that a failure prints the row's readable
            // text.
            EXPECT_TRUE(row->value(c.record) == c.value) << textOf(row->value(c.record)).toStdString();
        }
        if (c.enabled >= 0) {
            EXPECT_EQ(row->isEnabled(c.record), c.enabled == 1);
        }
    }
}

inline void expectEdits(const std::vector<EditCase>& cases, ILiveDeviceInfo* live = nullptr) {
    registerParamValueTypes();
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ui = createModelPipe(c.record, nullptr, nullptr, live);
        const IParam* row = rowOf(*ui, c.index);
        ASSERT_NE(row, nullptr);
        // The row gets the record as input and answers with the pairs to write; nothing is applied
        // to the record here.
        const ParamChange change = row->setValue(c.record, c.edit);
        if (c.pairs.empty()) {
            EXPECT_EQ(change.values, emptyParamChange.values);
        } else {
            EXPECT_EQ(change.values, c.pairs);
            EXPECT_EQ(change.preview, c.preview);
        }
        // Checked for each edit, with or without pairs: none in these tables may ask for the rows
        // to be rebuilt.
        EXPECT_FALSE(change.rebuild);
    }
}

// Keeps the application-wide note style as a test found it.
struct NoteStyleGuard {
    // Member initializers run before the constructor's body, so this reads the old style before
    // the new one is set.
    int saved = NoteValue::globalDisplayStyle();
    explicit NoteStyleGuard(int style) { NoteValue::setGlobalDisplayStyle(style); }
    ~NoteStyleGuard() { NoteValue::setGlobalDisplayStyle(saved); }
};

// Starts from the value a row shows, so the list of items stays as the row built it. The index
// isn't checked, which also allows edits with one outside the list.
inline QVariant combo(const QVariant& shown, int index) {
    ComboValue c = shown.value<ComboValue>();
    c.index = index;
    return QVariant::fromValue(c);
}

// Fixes the other settings of the value, so edits in the tables differ in their ranges alone.
inline QVariant rangesOf(RangeValue::Ranges ranges) {
    RangeValue v(9, 0, 127, false, std::move(ranges));
    return rangeVariant(v);
}
