// The UI pipe framework: the factory's rows, the bypass parameter, flags,
// changes and their builders, the tool-bar actions of a pipe with a run of
// check boxes, the handler defaults and the CC parameter lists.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/ModelPipe.h"
#include "properties/PipeNameProvider.h"

namespace {

using engine::pipe_t;

// Zero-initialises the pipe before writing the type id, so nothing else in it is set, and even ids
// without a class of their own, such as 45, can be built.
pipe_t ofType(uint8_t id) {
    pipe_t p{};
    engine::pipeSetTypeId(p, id);
    return p;
}

// Collects the parameter indexes in row order, bypass (0) included, so a whole layout can be
// compared with one vector.
std::vector<int> paramIndexes(const IModelPipe& pipe) {
    std::vector<int> out;
    for (const IParam* p : pipe.params()) out.push_back(p->paramIndex());
    return out;
}

TEST(ModelPipeFactory, TypesWithoutAClassShowOneUnknownRow) {
    // For these ids the factory still returns a usable pipe rather than null: the bypass row, then
    // a placeholder.
    for (int id : {0, 38, 45, 63}) {
        SCOPED_TRACE(id);
        const pipe_t p = ofType(uint8_t(id));
        const auto pipe = createModelPipe(p, nullptr);
        ASSERT_TRUE(pipe);
        const std::vector<IParam*> params = pipe->params();
        // This must be an ASSERT: params[1] is dereferenced below, and an EXPECT would carry on
        // past a list that is too short.
        ASSERT_EQ(params.size(), 2u);
        EXPECT_EQ(params[0]->name(p), QStringLiteral("Bypass"));
        const IParam& unknown = *params[1];
        EXPECT_EQ(unknown.name(p), QStringLiteral("Unknown"));
        EXPECT_EQ(unknown.valueText(p).toString(), QStringLiteral("pipe"));
        EXPECT_FALSE(unknown.value(p).isValid());
        EXPECT_FALSE(unknown.toolTip(p).isValid());
        EXPECT_TRUE(unknown.isEnabled(p));
        // The parameter index of -1 makes the row invalid although isEnabled() is true; index() is
        // its place in the list and stays 1.
        EXPECT_FALSE(unknown.isValid());
        EXPECT_EQ(unknown.index(), 1);
        EXPECT_EQ(unknown.paramIndex(), -1);
        // Neither an edit nor an action can alter such a pipe; both come back as a change that
        // does nothing instead of failing.
        EXPECT_TRUE(unknown.setValue(p, QVariant(5)).changesNothing());
        EXPECT_TRUE(pipe->actions().isEmpty());
        EXPECT_TRUE(pipe->triggerAction(p, QStringLiteral("Invert")).changesNothing());
    }
}

TEST(ModelPipeFactory, HandsThePanesContextToThePipe) {
    BasePipeNameProvider names;
    struct NoDevice : ILiveDeviceInfo {
        uint8_t tuningSlotCount() const override { return 8; }
        const QString* tuningName(uint8_t) const override { return nullptr; }
        int liveParamValue(engine::pipe_id_t, int) override { return 0; }
    } live;
    // The pipe hands back the very pointers it was given, so names and live must outlive it. They
    // are declared first and therefore destroyed last.
    const auto withContext = createModelPipe(ofType(40), nullptr, &names, &live);
    const auto* base = dynamic_cast<const BasePipe*>(withContext.get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->nameProvider(), &names);
    EXPECT_EQ(base->liveDeviceInfo(), &live);
    EXPECT_EQ(base->model(), nullptr);
    // Without a provider the factory names answer.
    const auto bare = createModelPipe(ofType(40), nullptr);
    const auto* plain = dynamic_cast<const BasePipe*>(bare.get());
    ASSERT_NE(plain->nameProvider(), nullptr);
    // Output port 9 is "TO B" because ports 8 to 11 run through A to D again: 9 - 8 = 1, the
    // second letter.
    EXPECT_EQ(plain->nameProvider()->pipeName(engine::makeOutputPipe(9), false), QStringLiteral("TO B"));
    EXPECT_EQ(plain->liveDeviceInfo(), nullptr);
}

TEST(ModelPipeFactory, ListsTheFactoryAppends) {
    // Builds one spec for each number from first to last inclusive, without flags: run(1, 3) gives
    // {1, 0, 1}, {2, 0, 2}, {3, 0, 3}.
    auto run = [](int first, int last) {
        std::vector<ParamSpec> out;
        for (int i = first; i <= last; ++i) out.push_back({i, 0, i});
        return out;
    };
    const std::vector<ParamSpec> one = {{1, 0, 1}};
    EXPECT_EQ(factoryParamList(engine::PT_FILTER_TYPE), run(1, 18));
    EXPECT_EQ(factoryParamList(engine::PT_FILTER_CHANNEL), run(1, 16));
    for (uint8_t id : {engine::PT_TRANSPOSE, engine::PT_VELOCITY_AMP, engine::PT_TEMPO_DIVIDER, engine::PT_TEMPO_DELAY,
                       engine::PT_SYNC_SHIFT_MS})
        EXPECT_EQ(factoryParamList(id), one) << int(id);
    EXPECT_EQ(factoryParamList(engine::PT_SUSTAIN), (std::vector<ParamSpec>{{1, 0, 1}, {2, 0, 2}}));
    // Parameter 2 carries flag 0x1, the bit that makes isValid() false, so the row is listed but
    // does not count as valid.
    EXPECT_EQ(factoryParamList(engine::PT_FILTER_RANGE_CHANNELS), (std::vector<ParamSpec>{{1, 0, 1}, {2, 1, 2}}));
    // An empty list does not mean a pipe without rows. An input pipe has its two from IOPipe, and
    // those of a CC pipe depend on its contents through ccParamList(), which a lookup by type id
    // cannot express.
    for (uint8_t id : {engine::PT_INPUT, engine::PT_NOTE_REMAP, engine::PT_CC, engine::PT_TRANSFORM})
        EXPECT_TRUE(factoryParamList(id).empty()) << int(id);
    // An id as high as 200 must also end in an empty list, so the lookup has to cope with ids
    // outside the known types.
    EXPECT_TRUE(factoryParamList(200).empty());
}

TEST(Bypass, ReadsAndWritesTheBypassBit) {
    pipe_t p = engine::makeTransposePipe(2);
    const auto pipe = createModelPipe(p, nullptr);
    const IParam& bypass = *pipe->params()[0];
    EXPECT_EQ(bypass.index(), 0);
    EXPECT_EQ(bypass.paramIndex(), 0);
    EXPECT_EQ(bypass.flags(), 0);
    EXPECT_TRUE(bypass.isValid());
    EXPECT_EQ(bypass.value(p), boolVariant(false, "Yes", "No"));
    EXPECT_EQ(bypass.valueText(p), bypass.value(p));
    EXPECT_FALSE(bypass.toolTip(p).isValid());
    // setValue() compares with the pipe first: false on a pipe that is not bypassed changes
    // nothing, while true gives {0, 1}, parameter 0 set to 1.
    EXPECT_TRUE(bypass.setValue(p, boolVariant(false)).changesNothing());
    EXPECT_EQ(bypass.setValue(p, boolVariant(true)).values, (ParamChange::Values{{0, 1}}));
    // A plain bool is accepted as well as a BoolValue and gives the same change.
    EXPECT_EQ(bypass.setValue(p, QVariant(true)).values, (ParamChange::Values{{0, 1}}));
    // The row keeps no copy of the state. Once the pipe's bit is set, the same object reads true,
    // and now writing true is the edit that changes nothing.
    engine::pipeSetBypass(p, true);
    EXPECT_EQ(bypass.value(p).value<BoolValue>().value, true);
    EXPECT_EQ(bypass.setValue(p, boolVariant(false)).values, (ParamChange::Values{{0, 0}}));
    EXPECT_TRUE(bypass.setValue(p, QVariant(true)).changesNothing());
}

TEST(ParamChanges, BuildersAndTheEmptyChange) {
    // The empty change is not an empty list but a single pair with index -1. changesNothing()
    // accepts both forms, so ask it instead of testing values for emptiness.
    EXPECT_EQ(emptyParamChange.values, (ParamChange::Values{{-1, 0}}));
    EXPECT_FALSE(emptyParamChange.preview);
    EXPECT_FALSE(emptyParamChange.rebuild);
    EXPECT_EQ(emptyParamChange.pipe, pipe_t{});
    EXPECT_FALSE(emptyParamChange.action);
    EXPECT_TRUE(emptyParamChange.changesNothing());
    EXPECT_TRUE(ParamChange(ParamChange::Values{}).changesNothing());
    // Each single-value constructor stores an int: 200 and 60000 must stay positive, as they would
    // not in a signed type of 8 or 16 bits, and 2.9 is cut to 2. The last entry keeps its list of
    // pairs, of which the loop compares the first.
    const ParamChange built[] = {
        ParamChange(3, uint8_t(200)), ParamChange(3, true), ParamChange(3, uint16_t(60000)),
        ParamChange(3, int32_t(-7)),  ParamChange(3, 2.9),  ParamChange(ParamChange::Values{{3, 1}, {4, 2}})};
    const int expected[] = {200, 1, 60000, -7, 2, 1};
    for (size_t i = 0; i < std::size(built); ++i) {
        EXPECT_FALSE(built[i].preview);
        EXPECT_FALSE(built[i].rebuild);
        EXPECT_FALSE(built[i].action);
        EXPECT_EQ(built[i].pipe, pipe_t{});
        EXPECT_EQ(built[i].values[0], std::make_pair(3, expected[i])) << i;
        EXPECT_FALSE(built[i].changesNothing());
    }
}

TEST(ParamFlags, WhatEachBitMeans) {
    // Bit 0x1 makes a parameter invalid, 0x2 asks for the device and 0x4 marks a live value; 0x8
    // and 0x10 affect none of the three answers. An index of -1 is invalid even without flags. 0x7
    // is 1 + 2 + 4: live, in need of the device and not valid.
    struct Case {
        int flags;
        int paramIndex;
        bool device;
        bool live;
        bool valid;
    } cases[] = {
        {0, 3, false, false, true},   {0x1, 3, false, false, false}, {0, -1, false, false, false},
        {0x2, 3, true, false, true},  {0x4, 3, false, true, true},   {0x7, 19, true, true, false},
        {0x8, 3, false, false, true}, {0x10, 3, false, false, true},
    };
    for (const Case& c : cases) {
        // No handler is needed, since the flags and the parameter index decide all three answers.
        const BaseParam p(1, c.flags, c.paramIndex, nullptr);
        EXPECT_EQ(p.requiresDevice(), c.device) << c.flags;
        EXPECT_EQ(p.isLiveValue(), c.live) << c.flags;
        EXPECT_EQ(p.isValid(), c.valid) << c.flags;
    }
    // A live parameter always needs the device and shows its value.
    const LiveParam live(5, 0, 5, nullptr);
    // The 0 passed in comes out as 0x2 + 0x4 = 0x6. Bit 0x1 stays clear, so the row remains valid.
    EXPECT_EQ(live.flags(), 0x6);
    EXPECT_EQ(live.liveValue(), 0);
    EXPECT_TRUE(live.isValid());
}

// A filter-like pipe: parameters 1-18 are check boxes of a mask.
class CheckBoxPipe : public InvertablePipe, public BaseParamHandler {
public:
    // The run of check boxes (first to last) and the number of parameters are separate, so a test
    // can give a run that reaches past the existing rows. Passing this makes the pipe its own
    // handler: the rows call back into this object.
    CheckBoxPipe(int first, int last, int count) : InvertablePipe(first, last) {
        for (int i = 1; i <= count; ++i) addParam(i, 0, i, this);
    }
    QString name(const pipe_t&, const IParam& p) const override { return QString::number(p.paramIndex()); }
    // The actions cannot be built on setValue(): it returns the empty change here, and yet
    // triggerAction() below yields full lists.
    ParamChange setValue(const pipe_t&, const IParam&, const QVariant&) const override { return emptyParamChange; }
    QVariant valueText(const pipe_t& pipe, const IParam& p) const override { return value(pipe, p); }
    QVariant value(const pipe_t& pipe, const IParam& p) const override {
        // Parameter 1 is bit 0, hence the - 1. The index must be at least 1, because a shift by a
        // negative count is undefined.
        return boolVariant((engine::filterTypeGetMask(pipe) >> (p.paramIndex() - 1)) & 1);
    }
};

TEST(InvertableActions, EnableDisableAndInvertTheRun) {
    CheckBoxPipe pipe(1, 18, 18);
    const pipe_t p = engine::makeFilterTypePipe(0x5);  // parameters 1 and 3 read true
    EXPECT_EQ(pipe.actions(), (QStringList{"Enable All", "Disable All", "Invert"}));
    ParamChange::Values inverted;
    ParamChange::Values enabled;
    ParamChange::Values disabled;
    // The actions cover the whole run in ascending order, whatever the current values. Enable All
    // writes 1 to parameters 1 and 3 too, although they already read true; unlike the bypass row,
    // nothing is left out for being unchanged.
    for (int i = 1; i <= 18; ++i) {
        inverted.emplace_back(i, i == 1 || i == 3 ? 0 : 1);
        enabled.emplace_back(i, 1);
        disabled.emplace_back(i, 0);
    }
    EXPECT_EQ(pipe.triggerAction(p, QStringLiteral("Invert")).values, inverted);
    EXPECT_EQ(pipe.triggerAction(p, QStringLiteral("Enable All")).values, enabled);
    EXPECT_EQ(pipe.triggerAction(p, QStringLiteral("Disable All")).values, disabled);
    const ParamChange change = pipe.triggerAction(p, QStringLiteral("Invert"));
    EXPECT_FALSE(change.preview);
    EXPECT_FALSE(change.rebuild);
    // Actions are matched by their text, so a name that actions() does not list falls through to
    // the empty change.
    EXPECT_TRUE(pipe.triggerAction(p, QStringLiteral("Sort")).changesNothing());
}

TEST(InvertableActions, IndexesWithoutAParameterAreSkipped) {
    CheckBoxPipe pipe(3, 6, 4);  // parameters 1-4 only
    // Mask 0x4 is bit 2, so parameter 3 reads true and inverts to 0, and parameter 4 reads false
    // and inverts to 1. Indexes 5 and 6 lie in the run but have no parameter, so they must not
    // appear in the change.
    const pipe_t p = engine::makeFilterTypePipe(0x4);
    EXPECT_EQ(pipe.triggerAction(p, QStringLiteral("Invert")).values, (ParamChange::Values{{3, 0}, {4, 1}}));
    // Here the run holds no parameter at all. The list collected is empty, and that has to count
    // as no change.
    CheckBoxPipe none(5, 6, 4);
    EXPECT_TRUE(none.triggerAction(p, QStringLiteral("Invert")).changesNothing());
}

TEST(InvertableActions, ARunWithoutEndsOffersNothing) {
    // One missing end is enough to switch the actions off. triggerAction() keeps to this as well,
    // so a caller that does not look at actions() first still gets no change.
    for (auto ends : {std::make_pair(-1, -1), std::make_pair(1, -1), std::make_pair(-1, 4)}) {
        CheckBoxPipe pipe(ends.first, ends.second, 4);
        EXPECT_FALSE(pipe.isInvertable());
        EXPECT_TRUE(pipe.actions().isEmpty());
        EXPECT_TRUE(pipe.triggerAction(engine::makeFilterTypePipe(0), QStringLiteral("Enable All")).changesNothing());
    }
}

// A handler whose one parameter shows a note in a given style.
class NoteHandler : public BaseParamHandler {
public:
    // toolTip() and isEnabled() are not overridden, so the tests see the answers of
    // BaseParamHandler.
    explicit NoteHandler(int style) : style_(style) {}
    QString name(const pipe_t&, const IParam&) const override { return QStringLiteral("Note"); }
    ParamChange setValue(const pipe_t&, const IParam&, const QVariant&) const override { return emptyParamChange; }
    // Note 60, range 0 to 127 and kind 1 are fixed; only the style varies, so it alone can decide
    // whether there is a tip.
    QVariant valueText(const pipe_t&, const IParam&) const override { return noteVariant(60, 0, 127, 1, style_); }
    QVariant value(const pipe_t& p, const IParam& param) const override { return valueText(p, param); }

private:
    int style_;
};

TEST(HandlerDefaults, ANoteShownByNameHasItsNumberAsTip) {
    const pipe_t p{};
    for (int style : {NoteValue::MIDDLE_C5, NoteValue::MIDDLE_C4, NoteValue::MIDDLE_C3}) {
        const NoteHandler h(style);
        const BaseParam param(1, 0, 1, &h);
        EXPECT_EQ(param.toolTip(p).toString(), QStringLiteral("Note Number: 60")) << style;
        EXPECT_TRUE(param.isEnabled(p));
    }
    // In this style the cell already shows 60, and a tip with the number would only repeat it.
    const NoteHandler numbers(NoteValue::NOTE_NUMBER);
    EXPECT_FALSE(BaseParam(1, 0, 1, &numbers).toolTip(p).isValid());
    // DEFAULT_STYLE defers to the application-wide style. That is global state, so it is saved
    // here and put back at the end; otherwise later tests in the same process would run under the
    // changed style.
    const int saved = NoteValue::globalDisplayStyle();
    const NoteHandler global(NoteValue::DEFAULT_STYLE);
    NoteValue::setGlobalDisplayStyle(NoteValue::NOTE_NUMBER);
    EXPECT_FALSE(BaseParam(1, 0, 1, &global).toolTip(p).isValid());
    // The same handler now gives a tip, so the style is looked up when the tip is asked for and
    // not fixed at construction.
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    EXPECT_TRUE(BaseParam(1, 0, 1, &global).toolTip(p).isValid());
    // The checks above are EXPECTs, which do not return early, so this line is reached even after
    // a failure.
    NoteValue::setGlobalDisplayStyle(saved);
}

// An Input pipe stand-in: the framework gives it its two rows, the class answers them.
class PortPipe : public IOPipe, public BaseParamHandler {
public:
    QString name(const pipe_t&, const IParam& p) const override {
        return p.paramIndex() == 1 ? QStringLiteral("Port") : QStringLiteral("Name");
    }
    ParamChange setValue(const pipe_t&, const IParam&, const QVariant&) const override { return emptyParamChange; }
    QVariant valueText(const pipe_t&, const IParam&) const override { return QVariant(); }
    QVariant value(const pipe_t&, const IParam&) const override { return QVariant(); }
};

TEST(IOPipes, TwoRowsAnsweredByTheClass) {
    PortPipe pipe;
    // The IOPipe base was constructed without a handler. The pipe attaches itself here, before the
    // rows are asked for their names.
    pipe.attachHandler(&pipe);
    const pipe_t p = engine::makeInputPipe(3);
    EXPECT_EQ(paramIndexes(pipe), (std::vector<int>{0, 1, 2}));
    const std::vector<IParam*> params = pipe.params();
    EXPECT_EQ(params[0]->name(p), QStringLiteral("Bypass"));
    EXPECT_EQ(params[1]->name(p), QStringLiteral("Port"));
    EXPECT_EQ(params[2]->name(p), QStringLiteral("Name"));
    EXPECT_EQ(params[1]->flags(), 0);
    EXPECT_EQ(params[2]->flags(), PARAM_UNMAPPABLE);
    // Without a pane, handlers still have a name provider: the factory names.
    ASSERT_NE(pipe.nameProvider(), nullptr);
    // The first argument may be null when the caller does not need to know which layer gave the
    // name. For an input, port() is the plain port number, so 3 gives the fourth letter, D.
    EXPECT_EQ(pipe.nameProvider()->portName(nullptr, 0, pipe.port(p), PNS_EFFECTIVE), QStringLiteral("FROM D"));
    EXPECT_EQ(pipe.liveDeviceInfo(), nullptr);
    // The port carries its direction in bit 4.
    EXPECT_EQ(pipe.port(engine::makeInputPipe(9)), 9);
    // 0x10 + 9 = 0x19, or 25, which is also what pnid(1, 9) gives: 1 * 16 + 9.
    EXPECT_EQ(pipe.port(engine::makeOutputPipe(9)), 0x19);
    EXPECT_EQ(pipe.port(engine::makeOutputPipe(0)), 0x10);
}

TEST(CCParameterLists, ByClassAndMode) {
    // Leaves out the flags, so these comparisons cover membership and order; flags are checked
    // separately at the end.
    auto indexes = [](const std::vector<ParamSpec>& specs) {
        std::vector<int> out;
        for (const ParamSpec& s : specs) out.push_back(s.paramIndex);
        return out;
    };
    // Parameters 20 to 67 close the list in each mode, so the cases spell out only the head.
    std::vector<int> tail;
    for (int i = 20; i <= 67; ++i) tail.push_back(i);
    auto with = [&](std::vector<int> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    pipe_t cc = engine::makeCCPipe();
    // The modifier decides about parameter 4, which comes between 7 and 5 when it is set.
    // Parameter 16 leads although its number is higher: the order is that of the rows and must not
    // be sorted.
    engine::ccNrpnSetModifier(cc, false);
    EXPECT_EQ(indexes(ccParamList(cc, false)), with({16, 1, 2, 6, 7, 5, 17, 18, 19}));
    engine::ccNrpnSetModifier(cc, true);
    EXPECT_EQ(indexes(ccParamList(cc, false)), with({16, 1, 2, 6, 7, 4, 5, 17, 18, 19}));
    pipe_t nrpn = engine::makeNRPNPipe(true);
    EXPECT_EQ(indexes(ccParamList(nrpn, true)),
              with({16, 1, 2, 3, 6, 7, 4, 5, 17, 18, 19, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Clearing the modifier on an NRPN pipe drops 8 to 11 as well as 4; 3 and 12 to 15 stay.
    engine::ccNrpnSetModifier(nrpn, false);
    EXPECT_EQ(indexes(ccParamList(nrpn, true)), with({16, 1, 2, 3, 6, 7, 5, 17, 18, 19, 12, 13, 14, 15}));
    // Flags and live rows of the triples.
    const std::vector<ParamSpec> specs = ccParamList(cc, false);
    // 0x9 is 0x8 + 0x1, so the first row is not valid. In the last triple, 65 needs only the
    // device (0x2), while 67 has 0x1 + 0x2 + 0x4 and is the live one.
    EXPECT_EQ(specs.front(), (ParamSpec{16, 0x9, 16}));
    EXPECT_EQ(specs[specs.size() - 3], (ParamSpec{65, 0x2, 65}));
    EXPECT_EQ(specs.back(), (ParamSpec{67, 0x7, 67, true}));
    int live = 0;
    // Each bool adds 0 or 1. Parameters 17 to 67 are 51 rows, or 17 triples, which fits one live
    // row in each.
    for (const ParamSpec& s : specs) live += s.live;
    EXPECT_EQ(live, 17);
}

}  // namespace
