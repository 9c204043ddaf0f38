/*
 * Creates the model object that presents one engine pipe, and implements what pipes and their
 * parameters have in common. A parameter holds indexes, flags and a handler pointer; a query
 * passes the pipe and the parameter itself to that handler, and an edit comes back as a
 * ParamChange while the pipe stays untouched. createModelPipe picks the class by type id, appends
 * the parameters of its table row, makes the object their handler, sets the context and then calls
 * init. Each BasePipe owns its parameters, the first being the bypass, which has a handler of its
 * own.
 */
#include "properties/ModelPipe.h"

#include <cmath>

#include "engine/PipeFields.h"
#include "properties/PipeNameProvider.h"
#include "properties/PipeParams.h"

const ParamChange emptyParamChange;

// The range is settled before the cast, because converting a double that does not fit uint32_t is
// undefined. 3.9 gives 3, 0.5 gives 0 and 5e9 gives 4294967295.
uint32_t truncateToUint32(double value) {
    if (!(value > 0)) return 0;  // negative, zero and NaN
    if (value >= 4294967295.0) return 4294967295u;
    return uint32_t(value);
}

// A negative value is stored as 0 and a fraction is cut off. Code that needs a negative number has
// to build the pairs itself.
ParamChange::ParamChange(int index, double value) : values{{index, int(truncateToUint32(value))}} {}

// ---- BaseParam

BaseParam::BaseParam(int index, int flags, ParamIndex paramIndex, const IHandler* handler)
    : index_(index), flags_(flags), paramIndex_(paramIndex), handler_(handler) {}

// Without a handler a parameter answers with empty results, turns an edit into the empty change
// and counts as enabled. It passes itself along, so one handler can serve many parameters.
QString BaseParam::name(const engine::pipe_t& pipe) const { return handler_ ? handler_->name(pipe, *this) : QString(); }

QVariant BaseParam::value(const engine::pipe_t& pipe) const {
    return handler_ ? handler_->value(pipe, *this) : QVariant();
}

ParamChange BaseParam::setValue(const engine::pipe_t& pipe, const QVariant& value) const {
    return handler_ ? handler_->setValue(pipe, *this, value) : emptyParamChange;
}

QVariant BaseParam::valueText(const engine::pipe_t& pipe) const {
    return handler_ ? handler_->valueText(pipe, *this) : QVariant();
}

QVariant BaseParam::toolTip(const engine::pipe_t& pipe) const {
    return handler_ ? handler_->toolTip(pipe, *this) : QVariant();
}

bool BaseParam::isEnabled(const engine::pipe_t& pipe) const {
    return handler_ ? handler_->isEnabled(pipe, *this) : true;
}

LiveParam::LiveParam(int index, int flags, ParamIndex paramIndex, const IHandler* handler)
    : BaseParam(index, flags | PARAM_NEEDS_DEVICE | PARAM_LIVE, paramIndex, handler) {}

// The object is its own handler, set in the body once the base exists. attachHandler therefore
// leaves it alone.
UnknownParam::UnknownParam() : BaseParam(1, 0, NO_PARAM_INDEX, nullptr) { setHandler(this); }

ParamChange UnknownParam::setValue(const engine::pipe_t&, const IParam&, const QVariant&) const {
    return emptyParamChange;
}

// ---- Handlers

QVariant BaseParamHandler::toolTip(const engine::pipe_t& pipe, const IParam& param) const {
    // The parameter asks its handler in turn, so an overridden valueText also decides the tooltip.
    // A valueText that called toolTip would recurse without end.
    const QVariant text = param.valueText(pipe);
    if (text.userType() != registerNoteValue()) return QVariant();
    const NoteValue note = text.value<NoteValue>();
    const int style = note.effectiveDisplayStyle();
    // Relies on MIDDLE_C5 being the lowest and MIDDLE_C3 the highest of the styles that get a note
    // number.
    if (style < NoteValue::MIDDLE_C5 || style > NoteValue::MIDDLE_C3) return QVariant();
    return QStringLiteral("Note Number: %1").arg(note.value);
}

QVariant BypassHandler::value(const engine::pipe_t& pipe, const IParam&) const {
    return boolVariant(engine::pipeGetBypass(pipe), "Yes", "No");
}

QVariant BypassHandler::valueText(const engine::pipe_t& pipe, const IParam& param) const { return value(pipe, param); }

ParamChange BypassHandler::setValue(const engine::pipe_t& pipe, const IParam& param, const QVariant& value) const {
    // Takes a BoolValue or whatever QVariant converts to bool. Setting the state the pipe already
    // has yields the empty change, so no edit results.
    const bool on = value.userType() == registerBoolValue() ? value.value<BoolValue>().value : value.toBool();
    if (on == engine::pipeGetBypass(pipe)) return emptyParamChange;
    return ParamChange(param.paramIndex(), on);
}

// ---- Pipes

BasePipe::BasePipe() { params_.push_back(new BaseParam(0, 0, 0, &bypassHandler_)); }

// The list owns its parameters, those given to appendParam included, so a caller must neither
// delete one nor append it twice.
BasePipe::~BasePipe() {
    for (IParam* p : params_) delete p;
}

// The fallback is one static object shared by all pipes, so the result is not null even before
// setContext or after it was given null names.
IPipeNameProvider* BasePipe::nameProvider() const {
    static BasePipeNameProvider factoryNames;
    return names_ ? names_ : &factoryNames;
}

void BasePipe::setContext(PipeModel* model, IPipeNameProvider* names, ILiveDeviceInfo* liveInfo) {
    model_ = model;
    names_ = names;
    liveInfo_ = liveInfo;
}

BaseParam* BasePipe::addParam(int index, int flags, ParamIndex paramIndex, const BaseParam::IHandler* handler) {
    auto* p = new BaseParam(index, flags, paramIndex, handler);
    params_.push_back(p);
    return p;
}

LiveParam* BasePipe::addLiveParam(int index, int flags, ParamIndex paramIndex, const BaseParam::IHandler* handler) {
    auto* p = new LiveParam(index, flags, paramIndex, handler);
    params_.push_back(p);
    return p;
}

// Null is dropped here because paramByIndex dereferences each entry unchecked.
void BasePipe::appendParam(IParam* param) {
    if (param) params_.push_back(param);
}

// Starts at 1 since entry 0 is the bypass. Only empty handler slots are filled, so a parameter
// added with its own handler keeps it.
void BasePipe::attachHandler(const BaseParam::IHandler* handler) {
    for (size_t i = 1; i < params_.size(); ++i)
        if (auto* p = dynamic_cast<BaseParam*>(params_[i]); p && !p->handler()) p->setHandler(handler);
}

IParam* BasePipe::paramByIndex(ParamIndex paramIndex) const {
    for (IParam* p : params_)
        if (p->paramIndex() == paramIndex) return p;
    return nullptr;
}

QStringList InvertablePipe::actions() const {
    if (!isInvertable()) return QStringList();
    return {QStringLiteral("Enable All"), QStringLiteral("Disable All"), QStringLiteral("Invert")};
}

// Builds a single change for the whole range, last index included: for 1 to 3, "Enable All" gives
// (1, 1), (2, 1), (3, 1). The names must match those in actions(); another name gives the empty
// change, as does a bound of -1.
ParamChange InvertablePipe::triggerAction(const engine::pipe_t& pipe, const QString& name) {
    const int first = firstInvertableParam();
    const int last = lastInvertableParam();
    if (first == -1 || last == -1) return emptyParamChange;
    ParamChange::Values pairs;
    if (name == QLatin1String("Enable All") || name == QLatin1String("Disable All")) {
        const int v = name == QLatin1String("Enable All") ? 1 : 0;
        for (int i = first; i <= last; ++i) pairs.emplace_back(i, v);
    } else if (name == QLatin1String("Invert")) {
        for (int i = first; i <= last; ++i) {
            const IParam* p = paramByIndex(i);
            if (!p) continue;
            // Invert needs the present state, hence the parameter lookup, and an index without a
            // parameter is skipped. On, off, on becomes 0, 1, 0.
            pairs.emplace_back(i, p->value(pipe).value<BoolValue>().value ? 0 : 1);
        }
    }
    if (pairs.empty()) return emptyParamChange;
    return ParamChange(std::move(pairs));
}

// These two come from the constructor, so a factory row for a class built on this one must not
// list them again. Their handler is still null until attachHandler runs.
IOPipe::IOPipe() {
    addParam(1, 0, 1);
    addParam(2, PARAM_UNMAPPABLE, 2);
}

// Bit 4 marks the output side: output port 3 gives 0x13 (19), input port 3 gives 3.
engine::port_t IOPipe::port(const engine::pipe_t& pipe) const {
    if (engine::pipeTypeId(pipe) == engine::PT_OUTPUT) return engine::port_t(engine::outputGetPort(pipe) | 0x10);
    return engine::port_t(engine::inputGetPort(pipe) & 0x0F);
}

UnknownPipe::UnknownPipe() { appendParam(new UnknownParam); }

// ---- Factory

namespace {

using Maker = IModelPipe* (*)(const engine::pipe_t&);

// One row per type id: the class that shows it (none: UnknownPipe) and the
// parameters the factory appends after the bypass, when the class leaves that
// to it.
struct FactoryRow {
    Maker make;
    std::vector<ParamSpec> params;
};

template <class T>
IModelPipe* make(const engine::pipe_t&) {
    return new T;
}

// run(1, 3) gives {1, 0, 1}, {2, 0, 2}, {3, 0, 3}; both ends are included.
std::vector<ParamSpec> run(int first, int last) {
    std::vector<ParamSpec> out;
    for (int i = first; i <= last; ++i) out.push_back({i, 0, i});
    return out;
}

// Built once, on the first call, and constant afterwards. A type id without an assignment keeps a
// null maker and ends up as UnknownPipe.
const std::vector<FactoryRow>& factoryRows() {
    static const std::vector<FactoryRow> rows = [] {
        std::vector<FactoryRow> r(64, FactoryRow{nullptr, {}});
        r[engine::PT_INPUT].make = make<InputPipe>;
        r[engine::PT_OUTPUT].make = make<OutputPipe>;
        r[engine::PT_FILTER_TYPE].make = make<FilterTypePipe>;
        r[engine::PT_FILTER_CHANNEL].make = make<FilterChannelPipe>;
        r[engine::PT_FILTER_RANGE_NOTES].make = [](const engine::pipe_t&) -> IModelPipe* {
            return new FilterRangePipe(true);
        };
        r[engine::PT_FILTER_RANGE_CC].make = [](const engine::pipe_t&) -> IModelPipe* {
            return new FilterRangePipe(false);
        };
        r[engine::PT_FILTER_RANGE_CHANNELS].make = make<FilterRangeChannelPipe>;
        r[engine::PT_NOTE_REMAP].make = [](const engine::pipe_t&) -> IModelPipe* { return new RemapPipe(0); };
        r[engine::PT_CHANNEL_REMAP].make = [](const engine::pipe_t&) -> IModelPipe* { return new RemapPipe(1); };
        r[engine::PT_CC_REMAP].make = [](const engine::pipe_t&) -> IModelPipe* { return new RemapPipe(2); };
        r[engine::PT_TRANSPOSE].make = make<TransposePipe>;
        r[engine::PT_HARMONIZER].make = make<HarmonizerPipe>;
        r[engine::PT_SCALE_REMAP].make = make<ScaleRemapPipe>;
        r[engine::PT_MICRO_SCALE].make = make<MicroScalePipe>;
        r[engine::PT_VELOCITY_AMP].make = make<VelocityAmpPipe>;
        r[engine::PT_LIMITER].make = make<LimiterPipe>;
        r[engine::PT_RESCALE].make = make<RescalePipe>;
        r[engine::PT_EQUALIZER].make = make<EqualizerPipe>;
        r[engine::PT_RANDOMIZER].make = make<RandomizerPipe>;
        // The only maker that reads the pipe: the modifier is handed to the constructor, so it
        // must already be set in the pipe given to createModelPipe.
        r[engine::PT_BPM].make = [](const engine::pipe_t& p) -> IModelPipe* {
            return new BPMPipe(engine::bpmGetModifier(p));
        };
        r[engine::PT_TEMPO_DIVIDER].make = make<TempoDividerPipe>;
        r[engine::PT_TEMPO_DELAY].make = make<TempoDelayPipe>;
        r[engine::PT_SYNC_SHIFT_MS].make = make<SyncShiftMsPipe>;
        r[engine::PT_LFO_SOURCE].make = [](const engine::pipe_t&) -> IModelPipe* { return new LFOSourcePipe(true); };
        r[engine::PT_LFO_MODIFIER].make = make<LFOModifierPipe>;
        r[engine::PT_NOTE_REPEATER].make = make<NoteRepeaterPipe>;
        r[engine::PT_ARPEGGIATOR].make = make<ArpeggiatorPipe>;
        r[engine::PT_DELAY].make = make<DelayPipe>;
        r[engine::PT_NOTE_LENGTH].make = make<NoteLengthPipe>;
        r[engine::PT_SUSTAIN].make = make<SustainPipe>;
        r[engine::PT_CHANCE].make = make<ChancePipe>;
        r[engine::PT_DISPATCHER].make = make<DispatcherPipe>;
        r[engine::PT_CC_BANK].make = make<CCBankPipe>;
        r[engine::PT_CC].make = make<CCPipe>;
        r[engine::PT_RPN].make = make<CCNRPNPipe>;
        r[engine::PT_NRPN].make = make<CCNRPNPipe>;
        r[engine::PT_TRANSFORM].make = make<TransformPipe>;
        // Only for classes that do not add these parameters themselves; otherwise they would
        // appear twice.
        r[engine::PT_FILTER_TYPE].params = run(1, 18);
        r[engine::PT_TRANSPOSE].params = {{1, 0, 1}};
        r[engine::PT_VELOCITY_AMP].params = {{1, 0, 1}};
        r[engine::PT_TEMPO_DIVIDER].params = {{1, 0, 1}};
        r[engine::PT_TEMPO_DELAY].params = {{1, 0, 1}};
        r[engine::PT_SUSTAIN].params = {{1, 0, 1}, {2, 0, 2}};
        r[engine::PT_FILTER_CHANNEL].params = run(1, 16);
        r[engine::PT_FILTER_RANGE_CHANNELS].params = {{1, 0, 1}, {2, PARAM_UNMAPPABLE, 2}};
        r[engine::PT_SYNC_SHIFT_MS].params = {{1, 0, 1}};
        return r;
    }();
    return rows;
}

}  // namespace

std::vector<ParamSpec> factoryParamList(uint8_t typeId) {
    return typeId < 64 ? factoryRows()[typeId].params : std::vector<ParamSpec>();
}

// The order of steps matters. Row parameters are appended before attachHandler, which reaches only
// those already in the list; a class that is no handler leaves them with the defaults for a
// missing one.
std::shared_ptr<IModelPipe> createModelPipe(const engine::pipe_t& pipe, PipeModel* model, IPipeNameProvider* names,
                                            ILiveDeviceInfo* liveInfo) {
    const uint8_t typeId = engine::pipeTypeId(pipe);
    const FactoryRow& row = factoryRows()[typeId];
    IModelPipe* made = row.make ? row.make(pipe) : nullptr;
    if (!made) made = new UnknownPipe;
    // Takes ownership at once, so an exception in the steps below does not leak the object.
    std::shared_ptr<IModelPipe> out(made);
    if (auto* base = dynamic_cast<BasePipe*>(made)) {
        if (row.make) {
            for (const ParamSpec& s : row.params) {
                if (s.live)
                    base->addLiveParam(s.index, s.flags, s.paramIndex);
                else
                    base->addParam(s.index, s.flags, s.paramIndex);
            }
        }
        // The concrete class is the handler of all its parameters but the bypass.
        if (auto* handler = dynamic_cast<const BaseParam::IHandler*>(made)) base->attachHandler(handler);
    }
    // The context first, so that init may already ask the pane.
    if (auto* base = dynamic_cast<BasePipe*>(made)) base->setContext(model, names, liveInfo);
    // Parameters that init adds arrive after attachHandler has run, so init has to see to their
    // handlers.
    made->init(pipe);
    return out;
}

// The set depends on the class and on the pipe's modifier, which a fixed factory row cannot
// express. It ranges from 57 entries (neither) to 67 (both), where the indexes 1 to 67 each occur
// once. The entries are not in index order, so look one up by its index and not by its position.
std::vector<ParamSpec> ccParamList(const engine::pipe_t& pipe, bool nrpnClass) {
    const bool modifier = engine::ccNrpnGetModifier(pipe);
    std::vector<ParamSpec> out = {{16, 0x9, 16}, {1, 0, 1}, {2, 0, 2}};
    if (nrpnClass) out.push_back({3, 0x1, 3});
    out.push_back({6, 0x9, 6});
    out.push_back({7, 0x9, 7});
    if (modifier) out.push_back({4, 0, 4});
    out.push_back({5, 0, 5});
    out.push_back({17, 0x2, 17});
    out.push_back({18, 0x2, 18});
    out.push_back({19, 0x7, 19, true});
    if (nrpnClass && modifier)
        for (int i = 8; i <= 11; ++i) out.push_back({i, 0, i});
    if (nrpnClass)
        for (int i = 12; i <= 15; ++i) out.push_back({i, 0, i});
    // Sixteen more triples shaped like 17, 18, 19 above, the third one live. n is the middle
    // index: k = 0 gives 20, 21, 22 and k = 15 gives 65, 66, 67.
    for (int k = 0; k < 16; ++k) {
        const int n = 21 + 3 * k;
        out.push_back({n - 1, 0x2, n - 1});
        out.push_back({n, 0x2, n});
        out.push_back({n + 1, 0x7, n + 1, true});
    }
    return out;
}
