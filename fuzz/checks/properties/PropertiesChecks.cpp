#include "fuzz/checks/properties/PropertiesChecks.h"

#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Pipe.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/IPipeModelActions.h"
#include "properties/ModelPipe.h"
#include "properties/NoteText.h"
#include "properties/ParamValues.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeNameProvider.h"
#include "properties/RangeText.h"
#include "support/core/ShowTooltips.h"

namespace fuzzcheck {

using engine::pipe_t;

const std::vector<Target>& propertiesTargets() {
    static const std::vector<Target> targets = {
        {"pipe_records", checkPipeRecords},
        {"range_text", checkRangeText},
    };
    return targets;
}

namespace {

// Keeps the process-wide note style and tool-tip flag as a check found them.
struct GlobalsGuard {
    int style = NoteValue::globalDisplayStyle();
    bool tips = showTooltips();
    ~GlobalsGuard() {
        NoteValue::setGlobalDisplayStyle(style);
        setShowTooltips(tips);
    }
};

class FuzzTunings : public ILiveDeviceInfo {
public:
    FuzzTunings(uint8_t count, uint8_t unnamed) : count_(count), unnamed_(unnamed) {
        for (int i = 0; i < 16; ++i) names_[i] = QStringLiteral("TUNING %1").arg(i);
    }
    uint8_t tuningSlotCount() const override { return count_; }
    const QString* tuningName(uint8_t slot) const override {
        if (slot >= count_ || slot >= 16) return nullptr;
        return (unnamed_ >> (slot % 8)) & 1 ? &empty_ : &names_[slot];
    }
    int liveParamValue(engine::pipe_id_t, int) override { return 0; }

private:
    uint8_t count_;
    uint8_t unnamed_;
    QString names_[16];
    QString empty_;
};

// The pane's side of a change's action: asks only for real port sides.
class FuzzActions : public IPipeModelActions {
public:
    void editPortName(uint16_t pnid) override { lastPnid = pnid; }
    void resetPreview() override {}
    int lastPnid = -1;
};

Result checkChange(const ParamChange& change, const char* what) {
    if (change.values != emptyParamChange.values)
        for (const auto& pair : change.values)
            FUZZ_EXPECT(pair.first >= 0 && pair.first <= MAX_PARAM_INDEX,
                        std::string(what) + " writes parameter " + std::to_string(pair.first));
    if (change.action) {
        FuzzActions pane;
        change.action(pane);
        FUZZ_EXPECT(pane.lastPnid < 32, std::string(what) + " asks for port side " + std::to_string(pane.lastPnid));
    }
    return {};
}

// A choice selects an item, nothing (-1) or, for times above every choice, the end.
Result checkValue(const QVariant& value) {
    if (value.userType() != registerComboValue()) return {};
    const ComboValue c = value.value<ComboValue>();
    FUZZ_EXPECT(c.index >= -1 && c.index <= c.items.size(), "choice index " + std::to_string(c.index));
    return {};
}

// An edit of any value type with any contents, or the row's own value with a
// field replaced.
QVariant randomEdit(const QVariant& own, Input& in) {
    const int32_t n = int32_t(in.u32());
    switch (in.u8() % 10) {
    case 0:
        return QVariant();
    case 1:
        return QVariant(n);
    case 2:
        return integerVariant(n, int16_t(in.u16()), int16_t(in.u16()));
    case 3:
        return QVariant::fromValue(NoteValue{n, int16_t(in.u16()), int16_t(in.u16()), in.u8() % 4, in.u8() % 5 - 1});
    case 4: {
        const uint64_t bits = in.u64();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant::fromValue(RealValue{d, 0, 1e9, 1, 2});
    }
    case 5: {
        ComboValue c = own.userType() == registerComboValue() ? own.value<ComboValue>() : ComboValue{};
        c.index = int16_t(n);
        return QVariant::fromValue(c);
    }
    case 6:
        return boolVariant(n & 1);
    case 7:
        return portVariant(engine::port_t(n));
    case 8: {
        RangeValue r(9, 0, 255, false, {});
        const int count = in.u8() % 13;
        for (int i = 0; i < count; ++i) r.list.emplace_back(in.u8(), in.u8());
        return rangeVariant(r);
    }
    default: {
        QVariant v = own;
        if (v.userType() == registerIntegerValue()) {
            IntegerValue i = v.value<IntegerValue>();
            i.value = n;
            v = QVariant::fromValue(i);
        } else if (v.userType() == registerNoteValue()) {
            NoteValue x = v.value<NoteValue>();
            x.value = n;
            v = QVariant::fromValue(x);
        } else if (v.userType() == registerRealValue()) {
            RealValue x = v.value<RealValue>();
            x.value = n / 16.0;
            v = QVariant::fromValue(x);
        }
        return v;
    }
    }
}

// Live values as the device may report them, then edits of every row.
Result checkRandomEdits(const pipe_t& p, ILiveDeviceInfo* live, Input& in) {
    const auto pipe = createModelPipe(p, nullptr, nullptr, live);
    for (IParam* param : pipe->params())
        if (auto* l = dynamic_cast<LiveParam*>(param)) l->setLiveValue(int32_t(in.u32()));
    for (const IParam* param : pipe->params()) {
        const QVariant own = param->value(p);
        FUZZ_TRY(checkValue(own));
        (void)param->name(p);
        (void)param->valueText(p).toString();
        (void)param->toolTip(p);
        for (int k = 0; k < 3; ++k)
            FUZZ_TRY(checkChange(param->setValue(p, randomEdit(own, in)), "setValue of a random value"));
    }
    return {};
}

Result checkRecordInStyle(const pipe_t& p, ILiveDeviceInfo* live) {
    const uint8_t type = engine::pipeTypeId(p);
    const BasePipeNameProvider names;
    const QString prefix = QString::fromLatin1(pipeResourcePrefix);
    for (bool hybrid : {false, true}) {
        const QString icon = pipeIconPath(p, hybrid);
        FUZZ_EXPECT(type == engine::PT_NULL ? icon.isEmpty() : icon.startsWith(prefix) && icon.endsWith(".svg"),
                    "icon path " + icon.toStdString());
    }
    const QString slug = pipeDocSlug(p);
    FUZZ_EXPECT(slug.isEmpty() == (type == engine::PT_NULL || type >= engine::PIPE_TYPE_COUNT),
                "slug " + slug.toStdString());
    for (bool shortLabel : {false, true}) {
        const QString name = names.pipeName(p, shortLabel);
        FUZZ_EXPECT(name.isEmpty() == (type == engine::PT_NULL), "pipe name " + name.toStdString());
    }
    for (ILiveDeviceInfo* info : {live, static_cast<ILiveDeviceInfo*>(nullptr)}) {
        for (bool used : {false, true}) {
            const QString summary = pipeSummary(p, info, &names, used);
            if (showTooltips())
                FUZZ_EXPECT(type == engine::PT_NULL || !summary.isEmpty(), "no summary");
            else
                FUZZ_EXPECT(summary.isEmpty(), "a summary while tool tips are off");
            FUZZ_EXPECT(!summary.contains(QStringLiteral("Unknown display type!")), summary.toStdString());
        }
    }

    const auto pipe = createModelPipe(p, nullptr, nullptr, live);
    FUZZ_EXPECT(pipe != nullptr, "no UI pipe");
    const std::vector<IParam*> params = pipe->params();
    FUZZ_EXPECT(!params.empty() && params[0]->paramIndex() == 0, "the bypass is not first");
    for (const IParam* param : params) {
        FUZZ_EXPECT(param->paramIndex() >= NO_PARAM_INDEX && param->paramIndex() <= MAX_PARAM_INDEX,
                    "ParamIndex " + std::to_string(param->paramIndex()));
        (void)param->name(p);
        (void)param->valueText(p).toString();
        (void)param->toolTip(p);
        (void)param->isEnabled(p);
        const QVariant value = param->value(p);
        FUZZ_TRY(checkValue(value));
        FUZZ_TRY(checkChange(param->setValue(p, value), "setValue of its own value"));
        FUZZ_TRY(checkChange(param->setValue(p, QVariant()), "setValue of nothing"));
    }
    for (const QString& action : pipe->actions()) FUZZ_TRY(checkChange(pipe->triggerAction(p, action), "action"));
    return {};
}

}  // namespace

Result checkPipeRecords(const uint8_t* data, size_t size) {
    registerParamValueTypes();
    registerIntegerValueConverter();
    GlobalsGuard guard;
    Input in(data, size);
    pipe_t p{};
    for (size_t i = 0; i < 12; ++i) p.setAt(i, in.u8());
    const uint8_t tips = in.u8();
    FuzzTunings live(in.u8(), in.u8());
    setShowTooltips(!(tips & 0x80));

    for (int style = NoteValue::NOTE_NUMBER; style <= NoteValue::MIDDLE_C3; ++style) {
        NoteValue::setGlobalDisplayStyle(style);
        FUZZ_TRY(checkRecordInStyle(p, &live));
    }
    // Any port byte labels a port.
    FUZZ_EXPECT(!portLabel(nullptr, p.bytes[0], true).isEmpty() || p.bytes[0] > 15, "no port label");
    (void)portIconPath(p.bytes[1]);

    // Any note value has a text; a note of the three kinds in a known style
    // reads back through a validator of its bounds.
    const NoteValue note{int8_t(in.u8()) * 2, 0, 127, in.u8() % 4, int(in.u8() % 6) - 1};
    const QString text = note.toString();
    FUZZ_EXPECT(!text.isEmpty(), "empty note text");
    const int style = note.effectiveDisplayStyle();
    if (note.kind <= 2 && style >= 0 && style <= 3 && note.value >= 0 && note.value <= 127) {
        const int max = note.kind == 1 ? 127 : (note.kind == 0 ? 11 : 12);
        const int expected = note.kind == 1 ? note.value : note.value % (note.kind == 0 ? 12 : 13);
        const NoteValueValidator v(NoteValue{0, 0, max, note.kind, note.displayStyle});
        int back = -1;
        FUZZ_EXPECT(v.parse(text, &back) && back == expected,
                    "note text " + text.toStdString() + " does not read back");
    }
    // The rest of the input: live values and edits of every row.
    FUZZ_TRY(checkRandomEdits(p, &live, in));
    return {};
}

Result checkRangeText(const uint8_t* data, size_t size) {
    GlobalsGuard guard;
    Input in(data, size);
    const int capacity = in.u8() % 24;
    uint8_t min = in.u8();
    uint8_t max = in.u8();
    const bool noteNames = in.flag();
    const int style = in.u8() % 4;
    const int kind = in.u8() % 3;
    const std::vector<uint8_t> rest = in.rest();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(rest.data()), int(rest.size()));
    NoteValue::setGlobalDisplayStyle(style);
    // Note texts name notes up to 127 only.
    if (noteNames && max > 127) max = 127;

    const RangeValueValidator ranges(capacity, min, max, noteNames);
    RangeValue out;
    bool over = false;
    const bool ok = ranges.parse(text, &out, &over);
    QString copy = text;
    int pos = 0;
    RangeValue taken;
    const RangeValueValidator::Verdict verdict = ranges.judge(text, &taken);
    FUZZ_EXPECT((ranges.validate(copy, pos) == QValidator::Acceptable) == (verdict == RangeValueValidator::ACCEPTED),
                "validate disagrees with judge");
    // What an editor stores is what parse reads, and its text is taken back whole.
    if (verdict == RangeValueValidator::ACCEPTED) {
        FUZZ_EXPECT(ok && taken == out, "judge accepts what parse does not read alike");
        RangeValue again;
        FUZZ_EXPECT(
            ranges.judge(rangesText(taken.list, noteNames), &again) == RangeValueValidator::ACCEPTED && again == taken,
            "the text of an accepted list is not taken back");
    } else if (verdict == RangeValueValidator::OVER_CAPACITY) {
        FUZZ_EXPECT(!ok && over, "judge reports a capacity that parse does not");
    }
    if (!ok) {
        FUZZ_EXPECT(over && out == RangeValue(), "a refusal is over capacity and empty");
    } else {
        FUZZ_EXPECT(!over, "accepted over capacity");
        FUZZ_EXPECT(out.capacity == capacity && out.min == min && out.max == max && out.noteNames == noteNames,
                    "settings not kept");
        FUZZ_EXPECT(out.slotCount() <= capacity, "over capacity");
        for (size_t i = 0; i < out.list.size(); ++i) {
            const auto& r = out.list[i];
            FUZZ_EXPECT(r.first <= r.second && r.first >= min && r.second <= max, "range out of bounds");
            if (i > 0) FUZZ_EXPECT(int(r.first) > int(out.list[i - 1].second) + 1, "not sorted and merged");
        }
        RangeValue back;
        bool backOver = true;
        const QString written = rangesText(out.list, noteNames);
        FUZZ_EXPECT(ranges.parse(written, &back, &backOver) && back == out,
                    "text " + written.toStdString() + " does not read back");
    }

    const NoteValueValidator notes(
        NoteValue{0, std::min(min, max), std::max(min, max), kind, NoteValue::DEFAULT_STYLE});
    int value = -1;
    const bool noteOk = notes.parse(text, &value);
    if (noteOk) FUZZ_EXPECT(value >= notes.min() && value <= notes.max(), "note out of bounds");
    copy = text;
    const QValidator::State state = notes.validate(copy, pos);
    FUZZ_EXPECT(noteOk ? state == QValidator::Acceptable
                       : state == (text.size() < 4 ? QValidator::Intermediate : QValidator::Invalid),
                "note validate disagrees with parse");
    QString fixed = text;
    notes.fixup(fixed);
    FUZZ_EXPECT(fixed == fixed.toUpper(), "fixup leaves lower case");
    return {};
}

}  // namespace fuzzcheck
