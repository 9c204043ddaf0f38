// Clock generator, tempo divider and delay, sync shift, and the LFOs.

#include <algorithm>
#include <cmath>

#include "engine/LFOPipes.h"
#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/IPipeModelActions.h"
#include "properties/ParamConventions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"

using engine::pipe_t;

namespace {

// A transport button: its pair only while pressed, as a preview.
ParamChange pressed(ParamIndex index, const QVariant& v) {
    bool down = false;
    if (!edits::boolean(v, &down) || !down) return emptyParamChange;
    return edits::preview(index, 1);
}

}  // namespace

// ---- Clock generator

namespace {
constexpr int BEAT_DURATIONS = 5;
constexpr double MAX_BPM = 300;
constexpr double MIN_BPM = 0.1;
}  // namespace

BPMPipe::BPMPipe(bool) {
    for (int i : {1, 2, 19, 20, 21, 22, 23}) addParam(i, 0, i);
    for (int i : {24, 25, 26}) addParam(i, PARAM_NEEDS_DEVICE, i);
}

QString BPMPipe::name(const pipe_t&, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return QStringLiteral("BPM");
    case 2:
        return QStringLiteral("Started");
    case 19:
        return QStringLiteral("Manual Start");
    case 20:
        return QStringLiteral("Manual Continue");
    case 21:
        return QStringLiteral("Manual Stop");
    case 22:
        return QStringLiteral("Measure Duration");
    case 23:
        return QStringLiteral("Beat Duration");
    case 24:
        return QStringLiteral("Tap Tempo");
    case 25:
        return QStringLiteral("Nudge Up");
    case 26:
        return QStringLiteral("Nudge Down");
    default:
        return QString();
    }
}

QVariant BPMPipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return realVariant(std::clamp(engine::bpmGetTempo(pipe) * 0.03125, MIN_BPM, MAX_BPM), MIN_BPM, MAX_BPM, 1, 1);
    case 2:
        return boolVariant(engine::bpmGetStarted(pipe));
    case 19:
        return buttonVariant("Start");
    case 20:
        return buttonVariant("Continue");
    case 21:
        return buttonVariant("Stop");
    case 22:
        return integerVariant(std::clamp(int(engine::bpmGetMeasureLength(pipe)), 1, 32), 1, 32);
    case 23:
        return edits::choiceValue(powersOfTwo(BEAT_DURATIONS), engine::bpmGetBeatDuration(pipe));
    case 24:
        return buttonVariant("Tap...");
    case 25:
        return buttonVariant("+");
    case 26:
        return buttonVariant("-");
    default:
        return QVariant();
    }
}

QVariant BPMPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == 1) return QString::number(engine::bpmGetTempo(pipe) * 0.03125, 'f', 1);
    if (param.paramIndex() == 23) return edits::nameAt(powersOfTwo(BEAT_DURATIONS), engine::bpmGetBeatDuration(pipe));
    return value(pipe, param);
}

ParamChange BPMPipe::setValue(const pipe_t&, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    double bpm = 0;
    bool on = false;
    int n = 0;
    switch (i) {
    case 1:
        if (!edits::number(v, &bpm) || bpm < MIN_BPM || bpm > MAX_BPM) return emptyParamChange;
        return ParamChange(1, bpm * 32);
    case 2:
        return edits::boolean(v, &on) ? ParamChange(2, on) : emptyParamChange;
    case 19:
    case 20:
    case 21:
    case 24:
        return pressed(i, v);
    case 22:
        return edits::integer(v, 1, 32, &n) ? ParamChange(22, int32_t(n)) : emptyParamChange;
    case 23:
        if (!edits::choice(v, &n) || n < 0 || n >= BEAT_DURATIONS) return emptyParamChange;
        return ParamChange(23, int32_t(n));
    case 25:
    case 26:
        // Nudging lasts while the button is held.
        return edits::boolean(v, &on) ? edits::preview(i, on ? 1 : 0) : emptyParamChange;
    default:
        return emptyParamChange;
    }
}

// ---- Tempo divider, tempo delay, sync shift

QString TempoDividerPipe::name(const pipe_t&, const IParam& param) const {
    return param.paramIndex() == 1 ? QStringLiteral("Divide by") : QString();
}

QVariant TempoDividerPipe::value(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return integerVariant(std::max<int>(engine::tempoDividerGetDivisor(pipe), 1), 1, 65535);
}

QVariant TempoDividerPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return QString::number(value(pipe, param).value<IntegerValue>().value);
}

ParamChange TempoDividerPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    int n = 0;
    if (param.paramIndex() != 1 || !edits::integer(v, 1, 65535, &n)) return emptyParamChange;
    return edits::pair(1, n, engine::tempoDividerGetDivisor(pipe), true);
}

QString TempoDelayPipe::name(const pipe_t&, const IParam& param) const {
    return param.paramIndex() == 1 ? QStringLiteral("Delay by") : QString();
}

QVariant TempoDelayPipe::value(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return integerVariant(std::max<int>(int16_t(engine::tempoDelayGetDelay(pipe)), -24), -24, 32767);
}

QVariant TempoDelayPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return QString::number(value(pipe, param).value<IntegerValue>().value);
}

ParamChange TempoDelayPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    int n = 0;
    if (param.paramIndex() != 1 || !edits::integer(v, -24, 32767, &n)) return emptyParamChange;
    return edits::pair(1, n, int16_t(engine::tempoDelayGetDelay(pipe)), true);
}

namespace {
constexpr double MAX_SYNC_SHIFT_MS = 1000;
}

QString SyncShiftMsPipe::name(const pipe_t&, const IParam& param) const {
    return param.paramIndex() == 1 ? QStringLiteral("Delay by") : QString();
}

QVariant SyncShiftMsPipe::value(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    const double ms = std::min<double>(units::ticksToMs(engine::syncShiftMsGetDelay(pipe)), MAX_SYNC_SHIFT_MS);
    return realVariant(ms, 0, MAX_SYNC_SHIFT_MS, 0.32, 2);
}

QVariant SyncShiftMsPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return msText(QString::number(value(pipe, param).value<RealValue>().value, 'f', 2));
}

ParamChange SyncShiftMsPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    double ms = 0;
    if (param.paramIndex() != 1 || !edits::number(v, &ms) || ms < 0 || ms > MAX_SYNC_SHIFT_MS) return emptyParamChange;
    return edits::pair(1, units::msToTicks(ms, true), engine::syncShiftMsGetDelay(pipe), true);
}

// ---- LFOs

namespace {

// The parameter numbers are the engine's; the UI calls number 15 by what it does.
using engine::LFO_14BIT;
using engine::LFO_CC;
using engine::LFO_DEPTH;
using engine::LFO_DUTY;
using engine::LFO_MODE;
using engine::LFO_ONE_SHOT;
using engine::LFO_OUTPUT;
using engine::LFO_PHASE;
using engine::LFO_RATE;
using engine::LFO_RESOLUTION;
using engine::LFO_RETRIGGER;
using engine::LFO_RETRIGGER_SYSCOMMON;
using engine::LFO_START_SYSCOMMON;
using engine::LFO_STARTED;
using engine::LFO_SYNC;
using engine::LFO_WAVEFORM;
using engine::LfoParam;
constexpr LfoParam LFO_MANUAL_RETRIGGER = engine::LFO_RESTART;

constexpr int LFO_RATES = 4;
constexpr int LFO_WAVES = 8;
constexpr int WAVE_PWM = 4;
constexpr int WAVE_NOISE = 6;
constexpr int WAVE_SAMPLE_HOLD = 7;
constexpr double MIN_RATE_HZ = 1.0 / 1024;
constexpr double MAX_RATE_HZ = 30;

const QString notApplicable = QStringLiteral("N/A");

float phaseDegrees(uint8_t phase) { return float(phase) * 360.0f / 256.0f; }
float dutyPercent(uint8_t duty) { return float(duty) / 255.0f * 100.0f; }

ParamChange withPreviewReset(ParamChange change) {
    change.action = [](IPipeModelActions& actions) { actions.resetPreview(); };
    return change;
}

}  // namespace

LFOSourcePipe::LFOSourcePipe(bool buildList) {
    if (!buildList) return;
    for (int i : {8, 1, 2, 3, 4, 5, 6, 7, 9}) addParam(i, 0, i);
    addParam(LFO_MANUAL_RETRIGGER, PARAM_NEEDS_DEVICE, LFO_MANUAL_RETRIGGER);
    addParam(LFO_ONE_SHOT, 0, LFO_ONE_SHOT);
    addParam(LFO_14BIT, 0, LFO_14BIT);
}

bool LFOSourcePipe::isParamApplicable(const pipe_t& pipe, const IParam& param) const {
    const int wave = engine::lfoGetWaveform(pipe);
    if (param.paramIndex() == LFO_PHASE) return wave != WAVE_NOISE;
    if (param.paramIndex() == LFO_DUTY) return wave == WAVE_PWM || wave == WAVE_SAMPLE_HOLD;
    return true;
}

QString LFOSourcePipe::name(const pipe_t&, const IParam& param) const {
    switch (param.paramIndex()) {
    case LFO_STARTED:
        return QStringLiteral("Started");
    case LFO_CC:
        return QStringLiteral("CC");
    case LFO_RESOLUTION:
        return QStringLiteral("Resolution");
    case LFO_RATE:
        return QStringLiteral("Rate");
    case LFO_PHASE:
        return QStringLiteral("Phase");
    case LFO_DEPTH:
        return QStringLiteral("Depth");
    case LFO_WAVEFORM:
        return QStringLiteral("Waveform");
    case LFO_DUTY:
        return QStringLiteral("Duty Cycle");
    case LFO_OUTPUT:
        return QStringLiteral("Output Enabled");
    case LFO_MANUAL_RETRIGGER:
        return QStringLiteral("Manual Retrigger");
    case LFO_ONE_SHOT:
        return QStringLiteral("One Shot");
    case LFO_14BIT:
        return QStringLiteral("14-Bit");
    default:
        return QString();
    }
}

QVariant LFOSourcePipe::value(const pipe_t& pipe, const IParam& param) const {
    if (!isParamApplicable(pipe, param)) return QVariant();
    switch (param.paramIndex()) {
    case LFO_STARTED:
        return boolVariant(engine::lfoGetStarted(pipe));
    case LFO_CC:
        return integerVariant(engine::lfoGetCC(pipe), 0, 127);
    case LFO_RESOLUTION:
        return edits::choiceValue(lfoOutputRates(LFO_RATES), engine::lfoGetResolution(pipe));
    case LFO_RATE: {
        const uint16_t rate = engine::lfoGetRate(pipe);
        if (engine::lfoGetSyncToBpm(pipe))
            return QVariant::fromValue(timeChoiceCombo(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, rate));
        return realVariant(std::clamp(rate / 1024.0, MIN_RATE_HZ, MAX_RATE_HZ), MIN_RATE_HZ, MAX_RATE_HZ, 1, 3);
    }
    case LFO_PHASE:
        return realVariant(std::min(double(phaseDegrees(engine::lfoGetPhase(pipe))), 359.0), 0, 359, 1, 1);
    case LFO_DEPTH:
        return integerVariant(engine::lfoGetDepth(pipe), 0, 255);
    case LFO_WAVEFORM:
        return edits::choiceValue(lfoWaveforms(LFO_WAVES), engine::lfoGetWaveform(pipe));
    case LFO_DUTY:
        return realVariant(double(dutyPercent(engine::lfoGetDutyCycle(pipe))), 0, 100, 1, 2);
    case LFO_OUTPUT:
        return boolVariant(engine::lfoGetOutputEnabled(pipe));
    case LFO_MANUAL_RETRIGGER:
        return buttonVariant("Retrigger");
    case LFO_ONE_SHOT:
        return boolVariant(engine::lfoGetOneShot(pipe));
    case LFO_14BIT:
        return boolVariant(engine::lfoGet14Bit(pipe));
    default:
        return QVariant();
    }
}

QVariant LFOSourcePipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (!isParamApplicable(pipe, param)) return notApplicable;
    switch (param.paramIndex()) {
    case LFO_CC:
        return QString::number(engine::lfoGetCC(pipe));
    case LFO_RESOLUTION:
        return edits::nameAt(lfoOutputRates(LFO_RATES), engine::lfoGetResolution(pipe));
    case LFO_RATE: {
        const uint16_t rate = engine::lfoGetRate(pipe);
        if (engine::lfoGetSyncToBpm(pipe)) return timeDivisionName(rate);
        return hzText(QString::number(rate / 1024.0, 'g', 6));
    }
    case LFO_PHASE:
        return QStringLiteral("%1%2").arg(QString::number(double(phaseDegrees(engine::lfoGetPhase(pipe))), 'f', 1),
                                          QChar(0x00B0));
    case LFO_DEPTH:
        return QString::number(engine::lfoGetDepth(pipe));
    case LFO_WAVEFORM:
        return edits::nameAt(lfoWaveforms(LFO_WAVES), engine::lfoGetWaveform(pipe));
    case LFO_DUTY:
        return percentText(QString::number(double(dutyPercent(engine::lfoGetDutyCycle(pipe))), 'f', 2));
    default:
        return value(pipe, param);
    }
}

ParamChange LFOSourcePipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    if (!isParamApplicable(pipe, param)) return emptyParamChange;
    const int i = param.paramIndex();
    int n = 0;
    bool on = false;
    double real = 0;
    switch (i) {
    case LFO_STARTED:
    case LFO_OUTPUT:
    case LFO_ONE_SHOT:
        return edits::boolean(v, &on) ? ParamChange(i, on) : emptyParamChange;
    case LFO_14BIT:
        // The preview draws the curve at the output's resolution.
        return edits::boolean(v, &on) ? withPreviewReset(ParamChange(i, on)) : emptyParamChange;
    case LFO_CC:
        return edits::integer(v, 0, 127, &n) ? ParamChange(i, int32_t(n)) : emptyParamChange;
    case LFO_DEPTH:
        return edits::integer(v, 0, 255, &n) ? ParamChange(i, int32_t(n)) : emptyParamChange;
    case LFO_RESOLUTION:
        if (!edits::choice(v, &n) || n < 0 || n >= LFO_RATES) return emptyParamChange;
        return ParamChange(i, int32_t(n));
    case LFO_WAVEFORM:
        if (!edits::choice(v, &n) || n < 0 || n >= LFO_WAVES) return emptyParamChange;
        return ParamChange(i, int32_t(n));
    case LFO_RATE:
        // The editor of the other mode may still send its value: nothing to write.
        if (engine::lfoGetSyncToBpm(pipe)) {
            if (!edits::isCombo(v) || !edits::choice(v, &n)) return emptyParamChange;
            return choiceChange(LFO_RATE, syncTimeChoices, SYNC_TIME_CHOICE_COUNT, n, engine::lfoGetRate(pipe), false);
        }
        if (edits::isCombo(v) || !edits::number(v, &real) || real < MIN_RATE_HZ || real > MAX_RATE_HZ)
            return emptyParamChange;
        return ParamChange(LFO_RATE, real * 1024);
    case LFO_PHASE:
        if (!edits::number(v, &real) || real < 0 || real > 359) return emptyParamChange;
        return ParamChange(LFO_PHASE, int32_t(std::lround(float(real) / 360.0f * 256.0f)));
    case LFO_DUTY:
        if (!edits::number(v, &real) || real < 0 || real > 100) return emptyParamChange;
        return ParamChange(LFO_DUTY, double(float(real) / 100.0f * 255.0f));
    case LFO_MANUAL_RETRIGGER:
        if (!edits::boolean(v, &on) || !on) return emptyParamChange;
        return withPreviewReset(edits::preview(i, 1));
    default:
        return emptyParamChange;
    }
}

LFOModifierPipe::LFOModifierPipe() : LFOSourcePipe(false) {
    for (int i : {8, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17}) addParam(i, 0, i);
}

bool LFOModifierPipe::depthInPercent(const pipe_t& pipe) {
    return engine::lfoGetWaveform(pipe) == WAVE_SAMPLE_HOLD && engine::lfoGetMode(pipe) != 0;
}

bool LFOModifierPipe::isParamApplicable(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == LFO_DEPTH && engine::lfoGetWaveform(pipe) == WAVE_SAMPLE_HOLD &&
        engine::lfoGetMode(pipe) == 0)
        return false;
    return LFOSourcePipe::isParamApplicable(pipe, param);
}

QString LFOModifierPipe::name(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case LFO_MODE:
        return QStringLiteral("Mode");
    case LFO_RETRIGGER:
        return QStringLiteral("Retrigger");
    case LFO_SYNC:
        return QStringLiteral("Sync to BPM");
    case LFO_RETRIGGER_SYSCOMMON:
        return QStringLiteral("Retrigger on SysCommon");
    case LFO_START_SYSCOMMON:
        return QStringLiteral("Start on SysCommon");
    default: {
        const QString own = LFOSourcePipe::name(pipe, param);
        return own.isEmpty() ? QStringLiteral("Unknown") : own;
    }
    }
}

namespace {
constexpr int LFO_MODES = 3;
constexpr int LFO_RETRIGGERS = 3;
int depthPercent(uint8_t depth) { return std::min(int(std::lround(depth / 127.5 * 100)), 200); }
}  // namespace

QVariant LFOModifierPipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case LFO_MODE:
        return edits::choiceValue(lfoModifierModes(LFO_MODES), engine::lfoGetMode(pipe));
    case LFO_RETRIGGER:
        return edits::choiceValue(lfoRetriggerModes(LFO_RETRIGGERS), engine::lfoGetRetrigger(pipe));
    case LFO_SYNC:
        return boolVariant(engine::lfoGetSyncToBpm(pipe));
    case LFO_RETRIGGER_SYSCOMMON:
        return boolVariant(engine::lfoGetRetriggerOnSysCommon(pipe));
    case LFO_START_SYSCOMMON:
        return boolVariant(engine::lfoGetStartOnSysCommon(pipe));
    case LFO_DEPTH:
        if (depthInPercent(pipe)) return integerVariant(depthPercent(engine::lfoGetDepth(pipe)), 0, 200);
        return LFOSourcePipe::value(pipe, param);
    default:
        return LFOSourcePipe::value(pipe, param);
    }
}

QVariant LFOModifierPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case LFO_MODE:
        return edits::nameAt(lfoModifierModes(LFO_MODES), engine::lfoGetMode(pipe));
    case LFO_RETRIGGER:
        return edits::nameAt(lfoRetriggerModes(LFO_RETRIGGERS), engine::lfoGetRetrigger(pipe));
    case LFO_SYNC:
    case LFO_RETRIGGER_SYSCOMMON:
    case LFO_START_SYSCOMMON:
        return value(pipe, param);
    case LFO_DEPTH:
        if (depthInPercent(pipe)) return percentText(depthPercent(engine::lfoGetDepth(pipe)));
        return LFOSourcePipe::valueText(pipe, param);
    default:
        return LFOSourcePipe::valueText(pipe, param);
    }
}

ParamChange LFOModifierPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    bool on = false;
    switch (i) {
    case LFO_MODE:
    case LFO_RETRIGGER:
        if (!edits::choice(v, &n) || n < 0 || n >= (i == LFO_MODE ? LFO_MODES : LFO_RETRIGGERS))
            return emptyParamChange;
        return ParamChange(i, int32_t(n));
    case LFO_SYNC:
    case LFO_RETRIGGER_SYSCOMMON:
    case LFO_START_SYSCOMMON:
        return edits::boolean(v, &on) ? ParamChange(i, on) : emptyParamChange;
    case LFO_DEPTH:
        if (depthInPercent(pipe)) {
            if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
            const int raw = int(std::lround(float(n) / 100.0f * 127.5f));
            return edits::pair(LFO_DEPTH, raw, engine::lfoGetDepth(pipe), true);
        }
        return LFOSourcePipe::setValue(pipe, param, v);
    default:
        return LFOSourcePipe::setValue(pipe, param, v);
    }
}
