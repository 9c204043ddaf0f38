// Note repeater, arpeggiator, delay, note length, sustain, chance and dispatcher.

#include <algorithm>
#include <cmath>

#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/ParamConventions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"

using engine::pipe_t;

namespace {

// A time that is a clock division in clock mode and a number otherwise.
QVariant syncChoice(uint16_t count) {
    return QVariant::fromValue(timeChoiceCombo(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, count));
}

// In clock mode only a choice is taken; otherwise only a number. An editor of
// the mode before a switch may still send its value: nothing is written.
ParamChange syncChoiceEdit(ParamIndex index, const QVariant& v, int current) {
    int n = 0;
    if (!edits::isCombo(v) || !edits::choice(v, &n)) return emptyParamChange;
    return choiceChange(index, syncTimeChoices, SYNC_TIME_CHOICE_COUNT, n, current);
}

bool msEdit(const QVariant& v, double min, double max, double* ms) {
    return !edits::isCombo(v) && edits::number(v, ms) && *ms >= min && *ms <= max;
}

QString wholeMs(double ms) { return msText(QString::number(ms, 'f', 0)); }

int nearestShare(int raw, int scale) { return int(std::lround(raw * double(scale) / 255.0)); }

ParamChange boolEdit(ParamIndex index, const QVariant& v, bool current) {
    bool on = false;
    if (!edits::boolean(v, &on)) return emptyParamChange;
    return edits::pair(index, on, current, true);
}

ParamChange listEdit(ParamIndex index, const QVariant& v, int count, int current, bool compare = true) {
    int n = 0;
    if (!edits::choice(v, &n) || n < 0 || n >= count) return emptyParamChange;
    return edits::pair(index, n, current, compare);
}

}  // namespace

// ---- Note repeater

namespace {
constexpr double REPEATER_MAX_MS = 12500;
// The repeater's note length has 15 bits.
constexpr uint16_t REPEATER_MAX_TICKS = 0x7FFF;
}  // namespace

NoteRepeaterPipe::NoteRepeaterPipe() {
    for (int i = 1; i <= 5; ++i) addParam(i, 0, i);
}

QString NoteRepeaterPipe::name(const pipe_t&, const IParam& param) const {
    static const char* const names[] = {"Time Division", "Note Length", "Quantize Note Ends", "Swing", "Accent"};
    const int i = param.paramIndex();
    return i >= 1 && i <= 5 ? QString::fromLatin1(names[i - 1]) : QString();
}

QVariant NoteRepeaterPipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return syncChoice(engine::noteRepeaterGetTimeDivision(pipe));
    case 2: {
        const uint16_t length = engine::noteRepeaterGetNoteLength(pipe);
        if (engine::noteRepeaterGetQuantizeNoteEnds(pipe)) return syncChoice(length);
        const double ms = std::clamp<double>(units::ticksToMs(length), 1, REPEATER_MAX_MS);
        return realVariant(ms, 1, REPEATER_MAX_MS, 1, 0);
    }
    case 3:
        return boolVariant(engine::noteRepeaterGetQuantizeNoteEnds(pipe));
    case 4:
        return integerVariant(std::min(50 + (engine::noteRepeaterGetSwing(pipe) * 40 + 254) / 255, 90), 50, 90);
    case 5:
        return integerVariant(units::shareTo200(engine::noteRepeaterGetAccent(pipe)), 0, 200);
    default:
        return QVariant();
    }
}

QVariant NoteRepeaterPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return timeDivisionName(engine::noteRepeaterGetTimeDivision(pipe));
    case 2: {
        const uint16_t length = engine::noteRepeaterGetNoteLength(pipe);
        if (engine::noteRepeaterGetQuantizeNoteEnds(pipe)) return timeDivisionName(length);
        return wholeMs(units::ticksToMs(length));
    }
    case 4:
        return percentText(QString::number(engine::noteRepeaterGetSwing(pipe) / 255.0 * 40 + 50, 'f', 0));
    case 5:
        return percentText(QString::number(engine::noteRepeaterGetAccent(pipe) / 127.5 * 100, 'f', 0));
    default:
        return value(pipe, param);
    }
}

ParamChange NoteRepeaterPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    int n = 0;
    double ms = 0;
    switch (param.paramIndex()) {
    case 1:
        if (!edits::choice(v, &n)) return emptyParamChange;
        return choiceChange(1, syncTimeChoices, SYNC_TIME_CHOICE_COUNT, n, engine::noteRepeaterGetTimeDivision(pipe));
    case 2: {
        const uint16_t length = engine::noteRepeaterGetNoteLength(pipe);
        if (engine::noteRepeaterGetQuantizeNoteEnds(pipe)) return syncChoiceEdit(2, v, length);
        if (!msEdit(v, 1, REPEATER_MAX_MS, &ms)) return emptyParamChange;
        return edits::pair(2, std::min(units::msToTicks(ms), REPEATER_MAX_TICKS), length, true);
    }
    case 3:
        return boolEdit(3, v, engine::noteRepeaterGetQuantizeNoteEnds(pipe));
    case 4:
        if (!edits::integer(v, 50, 90, &n)) return emptyParamChange;
        return edits::pair(4, (n - 50) * 255 / 40, engine::noteRepeaterGetSwing(pipe), true);
    case 5:
        if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
        return edits::pair(5, units::shareFrom200(n, true), engine::noteRepeaterGetAccent(pipe), true);
    default:
        return emptyParamChange;
    }
}

// ---- Arpeggiator

namespace {
constexpr int ARP_PATTERNS = 14;
}

ArpeggiatorPipe::ArpeggiatorPipe() {
    for (int i = 6; i <= 9; ++i) addParam(i, 0, i);
}

QString ArpeggiatorPipe::name(const pipe_t& pipe, const IParam& param) const {
    static const char* const names[] = {"Type", "Octave Range", "Repetitions", "Retrigger Octave"};
    const int i = param.paramIndex();
    return i >= 6 && i <= 9 ? QString::fromLatin1(names[i - 6]) : NoteRepeaterPipe::name(pipe, param);
}

QVariant ArpeggiatorPipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 6:
        return edits::choiceValue(arpeggiatorPatterns(ARP_PATTERNS), engine::arpeggiatorGetType(pipe));
    case 7:
        return integerVariant(std::clamp<int>(engine::arpeggiatorGetOctaveRange(pipe), -7, 7), -7, 7);
    case 8:
        return integerVariant(std::clamp(int(engine::arpeggiatorGetRepetitions(pipe)), 1, 16), 1, 16);
    case 9:
        return boolVariant((engine::arpeggiatorGetRetrigger(pipe) >> 1) & 1);
    default:
        return NoteRepeaterPipe::value(pipe, param);
    }
}

QVariant ArpeggiatorPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 6:
        return edits::nameAt(arpeggiatorPatterns(ARP_PATTERNS), engine::arpeggiatorGetType(pipe));
    case 7:
        return signedText(engine::arpeggiatorGetOctaveRange(pipe));
    case 8:
        return QString::number(engine::arpeggiatorGetRepetitions(pipe));
    case 9:
        return value(pipe, param);
    default:
        return NoteRepeaterPipe::valueText(pipe, param);
    }
}

ParamChange ArpeggiatorPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    int n = 0;
    switch (param.paramIndex()) {
    case 6:
        return listEdit(6, v, ARP_PATTERNS, engine::arpeggiatorGetType(pipe));
    case 7:
        if (!edits::integer(v, -7, 7, &n) || n == engine::arpeggiatorGetOctaveRange(pipe)) return emptyParamChange;
        // The engine takes the range offset by 8.
        return ParamChange(7, int32_t(n + 8));
    case 8:
        if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
        return edits::pair(8, n, int(engine::arpeggiatorGetRepetitions(pipe)), true);
    case 9:
        return boolEdit(9, v, (engine::arpeggiatorGetRetrigger(pipe) >> 1) & 1);
    default:
        return NoteRepeaterPipe::setValue(pipe, param, v);
    }
}

// ---- Delay

namespace {
constexpr double DELAY_MAX_MS = 62500;
}

DelayPipe::DelayPipe() {
    for (int i = 1; i <= 10; ++i) addParam(i, 0, i);
}

QString DelayPipe::name(const pipe_t&, const IParam& param) const {
    static const char* const names[] = {"Delay Time", "Note Length", "Repetitions",  "Feedback", "Dry/Wet",
                                        "Infinite",   "Sync",        "Fixed Length", "Overdub",  "Pitch Shift"};
    const int i = param.paramIndex();
    return i >= 1 && i <= 10 ? QString::fromLatin1(names[i - 1]) : QString();
}

QVariant DelayPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    switch (i) {
    case 1:
    case 2: {
        const uint16_t ticks = i == 1 ? engine::delayGetDelayTime(pipe) : engine::delayGetNoteLength(pipe);
        if (engine::delayGetSync(pipe)) return syncChoice(ticks);
        const double min = i == 1 ? 0 : 1;
        return realVariant(std::clamp<double>(units::ticksToMs(ticks), min, DELAY_MAX_MS), min, DELAY_MAX_MS, 1, 0);
    }
    case 3:
        return integerVariant(engine::delayGetRepetitions(pipe), 0, 255);
    case 4:
        return integerVariant(units::shareTo200(engine::delayGetFeedback(pipe)), 0, 200);
    case 5:
        return integerVariant(units::shareTo100(engine::delayGetDryWet(pipe)), 0, 100);
    case 6:
        return boolVariant(engine::delayGetInfinite(pipe));
    case 7:
        return boolVariant(engine::delayGetSync(pipe));
    case 8:
        return boolVariant(engine::delayGetFixedLength(pipe));
    case 9:
        return boolVariant(engine::delayGetOverdub(pipe));
    case 10:
        return integerVariant(std::clamp<int>(engine::delayGetPitchShift(pipe), -64, 63), -64, 63);
    default:
        return QVariant();
    }
}

QVariant DelayPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    switch (i) {
    case 1:
    case 2: {
        const uint16_t ticks = i == 1 ? engine::delayGetDelayTime(pipe) : engine::delayGetNoteLength(pipe);
        if (engine::delayGetSync(pipe)) return timeDivisionName(ticks);
        return wholeMs(units::ticksToMs(ticks));
    }
    case 4:
        return percentText(nearestShare(engine::delayGetFeedback(pipe), 200));
    case 5:
        return percentText(nearestShare(engine::delayGetDryWet(pipe), 100));
    case 10:
        return signedText(value(pipe, param).value<IntegerValue>().value);
    default:
        return value(pipe, param);
    }
}

ParamChange DelayPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    double ms = 0;
    switch (i) {
    case 1:
    case 2: {
        const uint16_t ticks = i == 1 ? engine::delayGetDelayTime(pipe) : engine::delayGetNoteLength(pipe);
        if (engine::delayGetSync(pipe)) return syncChoiceEdit(i, v, ticks);
        // The fields hold 16-bit ticks: longer times are written as the longest.
        if (!msEdit(v, i == 1 ? 0 : 1, DELAY_MAX_MS, &ms)) return emptyParamChange;
        return edits::pair(i, units::msToTicks(ms), ticks, true);
    }
    case 3:
        if (!edits::integer(v, 0, 255, &n)) return emptyParamChange;
        return edits::pair(3, n, engine::delayGetRepetitions(pipe), true);
    case 4:
        if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
        return edits::pair(4, units::shareFrom200(n), engine::delayGetFeedback(pipe), true);
    case 5:
        if (!edits::integer(v, 0, 100, &n)) return emptyParamChange;
        return edits::pair(5, units::shareFrom100(n), engine::delayGetDryWet(pipe), true);
    case 6:
        return boolEdit(6, v, engine::delayGetInfinite(pipe));
    case 7:
        return boolEdit(7, v, engine::delayGetSync(pipe));
    case 8:
        return boolEdit(8, v, engine::delayGetFixedLength(pipe));
    case 9:
        return boolEdit(9, v, engine::delayGetOverdub(pipe));
    case 10:
        if (!edits::integer(v, -64, 63, &n)) return emptyParamChange;
        return edits::pair(10, n, engine::delayGetPitchShift(pipe), true);
    default:
        return emptyParamChange;
    }
}

// ---- Note length

namespace {
constexpr int NOTE_LENGTH_MAX = 60000;
constexpr int NOTE_EVENTS = 2;
constexpr int TRIGGER_NOTE_OFF = 1;
}  // namespace

NoteLengthPipe::NoteLengthPipe() {
    for (int i = 1; i <= 5; ++i) addParam(i, 0, i);
}

QString NoteLengthPipe::name(const pipe_t&, const IParam& param) const {
    static const char* const names[] = {"Length", "Gate", "Trigger", "Sync", "Decay"};
    const int i = param.paramIndex();
    return i >= 1 && i <= 5 ? QString::fromLatin1(names[i - 1]) : QString();
}

QVariant NoteLengthPipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1: {
        const uint16_t length = engine::noteLengthGetLength(pipe);
        if (engine::noteLengthGetSync(pipe)) return syncChoice(length);
        return integerVariant(std::clamp<int>(length, 1, NOTE_LENGTH_MAX), 1, NOTE_LENGTH_MAX);
    }
    case 2:
        return integerVariant(units::shareTo200(engine::noteLengthGetGate(pipe)), 0, 200);
    case 3:
        return edits::choiceValue(noteEvents(NOTE_EVENTS), engine::noteLengthGetTrigger(pipe));
    case 4:
        return boolVariant(engine::noteLengthGetSync(pipe));
    case 5:
        return integerVariant(std::clamp<int>(engine::noteLengthGetDecay(pipe), 1, NOTE_LENGTH_MAX), 1,
                              NOTE_LENGTH_MAX);
    default:
        return QVariant();
    }
}

QVariant NoteLengthPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1: {
        const uint16_t length = engine::noteLengthGetLength(pipe);
        if (engine::noteLengthGetSync(pipe)) return timeDivisionName(length);
        return msText(QString::number(length));
    }
    case 2:
        return percentText(nearestShare(engine::noteLengthGetGate(pipe), 200));
    case 3:
        return edits::nameAt(noteEvents(NOTE_EVENTS), engine::noteLengthGetTrigger(pipe));
    case 5:
        return msText(QString::number(engine::noteLengthGetDecay(pipe)));
    default:
        return value(pipe, param);
    }
}

ParamChange NoteLengthPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    int n = 0;
    switch (param.paramIndex()) {
    case 1: {
        const uint16_t length = engine::noteLengthGetLength(pipe);
        if (engine::noteLengthGetSync(pipe)) return syncChoiceEdit(1, v, length);
        if (edits::isCombo(v) || !edits::integer(v, 1, NOTE_LENGTH_MAX, &n)) return emptyParamChange;
        return edits::pair(1, n, length, true);
    }
    case 2:
        if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
        return edits::pair(2, units::shareFrom200(n), engine::noteLengthGetGate(pipe), true);
    case 3:
        return listEdit(3, v, NOTE_EVENTS, engine::noteLengthGetTrigger(pipe));
    case 4:
        return boolEdit(4, v, engine::noteLengthGetSync(pipe));
    case 5:
        if (!edits::integer(v, 1, NOTE_LENGTH_MAX, &n)) return emptyParamChange;
        return edits::pair(5, n, engine::noteLengthGetDecay(pipe), true);
    default:
        return emptyParamChange;
    }
}

bool NoteLengthPipe::isEnabled(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == 5) return engine::noteLengthGetTrigger(pipe) == TRIGGER_NOTE_OFF;
    return true;
}

// ---- Sustain

namespace {
constexpr int SUSTAIN_MODES = 4;
}

QString SustainPipe::name(const pipe_t&, const IParam& param) const {
    if (param.paramIndex() == 1) return QStringLiteral("Pedal On");
    if (param.paramIndex() == 2) return QStringLiteral("Mode");
    return QString();
}

QVariant SustainPipe::value(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == 1) return boolVariant(engine::sustainGetPedalOn(pipe), "On", "Off");
    if (param.paramIndex() == 2) return edits::choiceValue(sustainModes(SUSTAIN_MODES), engine::sustainGetMode(pipe));
    return QVariant();
}

QVariant SustainPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == 2) return edits::nameAt(sustainModes(SUSTAIN_MODES), engine::sustainGetMode(pipe));
    return value(pipe, param);
}

ParamChange SustainPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    if (param.paramIndex() == 1) return boolEdit(1, v, engine::sustainGetPedalOn(pipe));
    if (param.paramIndex() == 2) return listEdit(2, v, SUSTAIN_MODES, engine::sustainGetMode(pipe));
    return emptyParamChange;
}

// ---- Chance

namespace {
constexpr int CHANCE_MODES = 2;
constexpr double PERIOD_MAX_MS = 20000;
}  // namespace

ChancePipe::ChancePipe() {
    for (int i = 1; i <= 6; ++i) addParam(i, 0, i);
}

QString ChancePipe::name(const pipe_t&, const IParam& param) const {
    static const char* const names[] = {"Granularity", "Chance", "Timed Chance", "Period", "Sync", "Use Velocity"};
    const int i = param.paramIndex();
    return i >= 1 && i <= 6 ? QString::fromLatin1(names[i - 1]) : QString();
}

QVariant ChancePipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return edits::choiceValue(chanceModes(CHANCE_MODES), engine::chanceGetGranularity(pipe));
    case 2:
        return integerVariant(std::min<int>(engine::chanceGetChance(pipe), 100), 0, 100);
    case 3:
        return integerVariant(std::min<int>(engine::chanceGetTimedChance(pipe), 100), 0, 100);
    case 4: {
        const uint16_t period = engine::chanceGetPeriod(pipe);
        if (engine::chanceGetSync(pipe))
            return QVariant::fromValue(timeChoiceCombo(periodChoices, PERIOD_CHOICE_COUNT, period));
        return realVariant(std::min(units::periodTicksToMs(period), PERIOD_MAX_MS), 0, PERIOD_MAX_MS, 1, 2);
    }
    case 5:
        return boolVariant(engine::chanceGetSync(pipe), "On", "Off");
    case 6:
        return boolVariant(engine::chanceGetUseVelocity(pipe), "On", "Off");
    default:
        return QVariant();
    }
}

QVariant ChancePipe::valueText(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return edits::nameAt(chanceModes(CHANCE_MODES), engine::chanceGetGranularity(pipe));
    case 2:
        return percentText(engine::chanceGetChance(pipe));
    case 3:
        return percentText(engine::chanceGetTimedChance(pipe));
    case 4: {
        const uint16_t period = engine::chanceGetPeriod(pipe);
        if (engine::chanceGetSync(pipe)) return timeDivisionName(period);
        return msText(QString::number(units::periodTicksToMs(period), 'g', 6));
    }
    default:
        return value(pipe, param);
    }
}

ParamChange ChancePipe::setValue(const pipe_t&, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    bool on = false;
    double ms = 0;
    switch (i) {
    case 1:
        return listEdit(1, v, CHANCE_MODES, 0, false);
    case 2:
    case 3:
        return edits::integer(v, 0, 100, &n) ? ParamChange(i, int32_t(n)) : emptyParamChange;
    case 4:
        // Either kind of edit writes: a choice is a clock count, a number milliseconds.
        if (edits::isCombo(v)) {
            if (!edits::choice(v, &n)) return emptyParamChange;
            return choiceChange(4, periodChoices, PERIOD_CHOICE_COUNT, n, 0, false);
        }
        if (!edits::number(v, &ms) || ms < 0 || ms > PERIOD_MAX_MS) return emptyParamChange;
        return ParamChange(4, units::periodMsToTicks(ms));
    case 5:
    case 6:
        return edits::boolean(v, &on) ? ParamChange(i, on) : emptyParamChange;
    default:
        return emptyParamChange;
    }
}

// ---- Dispatcher

namespace {
constexpr int DISPATCHER_ALGORITHMS = 6;
constexpr double GRACE_MAX_MS = 20000;

// The surplus channel 1-16, or 0 for "reuse the oldest".
int surplusChannel(const pipe_t& pipe) {
    const int stored = engine::dispatcherGetSurplusChannel(pipe);
    return stored < 0 ? 0 : std::min(stored + 1, 16);
}
}  // namespace

DispatcherPipe::DispatcherPipe() : InvertablePipe(1, 16) {
    for (int i = 1; i <= 19; ++i) addParam(i, 0, i);
}

QString DispatcherPipe::name(const pipe_t&, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 16) return QStringLiteral("Use Ch %1").arg(i);
    if (i == 17) return QStringLiteral("Algorithm");
    if (i == 18) return QStringLiteral("Surplus Ch");
    if (i == 19) return QStringLiteral("Chord Grace Period");
    return QStringLiteral("Unknown");
}

QVariant DispatcherPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 16) return boolVariant((engine::dispatcherGetChannelMask(pipe) >> (i - 1)) & 1);
    if (i == 17)
        return edits::choiceValue(dispatcherAlgorithms(DISPATCHER_ALGORITHMS), engine::dispatcherGetAlgorithm(pipe));
    if (i == 18) return integerVariant(surplusChannel(pipe), 0, 16);
    if (i == 19) {
        const double ms =
            std::clamp<double>(units::ticksToMs(engine::dispatcherGetChordGracePeriod(pipe)), 1, GRACE_MAX_MS);
        return realVariant(ms, 1, GRACE_MAX_MS, 1, 0);
    }
    return QVariant();
}

QVariant DispatcherPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i == 17)
        return edits::nameAt(dispatcherAlgorithms(DISPATCHER_ALGORITHMS), engine::dispatcherGetAlgorithm(pipe));
    if (i == 18) {
        const int channel = surplusChannel(pipe);
        return channel == 0 ? QStringLiteral("Reuse oldest") : QString::number(channel);
    }
    if (i == 19) return wholeMs(units::ticksToMs(engine::dispatcherGetChordGracePeriod(pipe)));
    return value(pipe, param);
}

ParamChange DispatcherPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    double ms = 0;
    if (i >= 1 && i <= 16) return boolEdit(i, v, (engine::dispatcherGetChannelMask(pipe) >> (i - 1)) & 1);
    if (i == 17) return listEdit(17, v, DISPATCHER_ALGORITHMS, engine::dispatcherGetAlgorithm(pipe));
    if (i == 18) {
        if (!edits::integer(v, 0, 16, &n) || n == surplusChannel(pipe)) return emptyParamChange;
        return ParamChange(18, int32_t(n - 1));
    }
    if (i == 19) {
        if (!edits::number(v, &ms) || ms < 1 || ms > GRACE_MAX_MS) return emptyParamChange;
        return edits::pair(19, units::msToTicks(ms), engine::dispatcherGetChordGracePeriod(pipe), true);
    }
    return emptyParamChange;
}
