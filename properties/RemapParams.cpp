// Remaps, transposer, harmonizer, scale remap and micro scale.

#include <algorithm>
#include <cmath>

#include "engine/PipeFields.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/NoteText.h"
#include "properties/ParamConventions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"
#include "properties/ScalePresets.h"

using engine::pipe_t;

namespace {

// A signed byte of -127..127 as stored, a -128 shown as -127.
int signedAmount(int8_t stored) { return std::max<int>(stored, -127); }

}  // namespace

// ---- Remaps

RemapPipe::RemapPipe(int mode) : mode_(mode) {
    for (int i = 1; i <= 4; ++i) addParam(i, 0, i);
}

QString RemapPipe::name(const pipe_t&, const IParam& param) const {
    static const char* const names[] = {"In Low", "In High", "Out Low", "Out High"};
    const int i = param.paramIndex();
    return i >= 1 && i <= 4 ? QString::fromLatin1(names[i - 1]) : QString();
}

int RemapPipe::rangeByte(const pipe_t& pipe, int index) const {
    const engine::RemapRange r = mode_ == 0   ? engine::noteRemapGetRange(pipe)
                                 : mode_ == 1 ? engine::channelRemapGetRange(pipe)
                                              : engine::ccRemapGetRange(pipe);
    const uint8_t bytes[] = {r.inLow, r.inHigh, r.outLow, r.outHigh};
    return bytes[index - 1];
}

QVariant RemapPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i < 1 || i > 4) return QVariant();
    const int byte = rangeByte(pipe, i);
    if (mode_ == 0) return noteVariant(std::min(byte, 127), 0, 127, NoteValue::NOTE_NUMBER_KIND);
    if (mode_ == 1) return integerVariant(std::min(byte + 1, 16), 1, 16);
    return integerVariant(std::min(byte, 127), 0, 127);
}

ParamChange RemapPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    if (i < 1 || i > 4) return emptyParamChange;
    if (mode_ == 1) {
        if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
        n -= 1;
    } else if (!edits::integer(v, 0, 127, &n)) {
        return emptyParamChange;
    }
    return edits::pair(i, n, rangeByte(pipe, i), true);
}

// ---- Transposer

QString TransposePipe::name(const pipe_t&, const IParam& param) const {
    return param.paramIndex() == 1 ? QStringLiteral("Semitones") : QString();
}

QVariant TransposePipe::value(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return integerVariant(signedAmount(engine::transposeGetSemitones(pipe)), -127, 127);
}

QVariant TransposePipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return signedText(signedAmount(engine::transposeGetSemitones(pipe)));
}

ParamChange TransposePipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    int n = 0;
    if (param.paramIndex() != 1 || !edits::integer(v, -127, 127, &n)) return emptyParamChange;
    return edits::pair(1, n, engine::transposeGetSemitones(pipe), true);
}

// ---- Harmonizer

HarmonizerPipe::HarmonizerPipe() {
    for (int i = 1; i <= 10; ++i) addParam(i, 0, i);
}

QString HarmonizerPipe::name(const pipe_t&, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 8) return QStringLiteral("%1 interval").arg(edits::ordinal(param.index()));
    if (i == 9) return QStringLiteral("Play Root Note?");
    if (i == 10) return QStringLiteral("Inversion");
    return QStringLiteral("Unknown");
}

QVariant HarmonizerPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 8) {
        int8_t intervals[8];
        engine::harmonizerGetIntervals(pipe, intervals);
        return integerVariant(signedAmount(intervals[i - 1]), -127, 127);
    }
    if (i == 9) return boolVariant(engine::harmonizerGetPlayRoot(pipe));
    if (i == 10) return integerVariant(std::clamp<int>(engine::harmonizerGetInversion(pipe), -16, 16), -16, 16);
    return QVariant();
}

QVariant HarmonizerPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 8) return signedText(value(pipe, param).value<IntegerValue>().value);
    return value(pipe, param);
}

ParamChange HarmonizerPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    if (i >= 1 && i <= 8) {
        if (!edits::integer(v, -127, 127, &n)) return emptyParamChange;
        int8_t intervals[8];
        engine::harmonizerGetIntervals(pipe, intervals);
        return edits::pair(i, n, intervals[i - 1], true);
    }
    if (i == 9) {
        bool on = false;
        if (!edits::boolean(v, &on)) return emptyParamChange;
        return ParamChange(9, on);
    }
    if (i == 10 && edits::integer(v, -16, 16, &n)) return ParamChange(10, int32_t(n));
    return emptyParamChange;
}

// ---- Scale remap

namespace {
constexpr ParamIndex SCALE_BASE = 13;
constexpr ParamIndex SCALE_PRESET = 14;
constexpr ParamIndex SCALE_TRANSPOSE = 15;
}  // namespace

ScaleRemapPipe::ScaleRemapPipe() {
    addParam(SCALE_BASE, 0, SCALE_BASE);
    addParam(SCALE_TRANSPOSE, 0, SCALE_TRANSPOSE);
    addParam(SCALE_PRESET, PARAM_UNMAPPABLE, SCALE_PRESET);
    for (int i = 1; i <= 12; ++i) addParam(i, 0, i);
}

QString ScaleRemapPipe::name(const pipe_t&, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 12) return degreeName(param.index() - 1);
    if (i == SCALE_BASE) return QStringLiteral("Base");
    if (i == SCALE_TRANSPOSE) return QStringLiteral("Transpose C to Base");
    if (i == SCALE_PRESET) return QStringLiteral("Preset");
    return QStringLiteral("Unknown");
}

QVariant ScaleRemapPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 12) {
        uint8_t degrees[12];
        engine::scaleRemapGetDegrees(pipe, degrees);
        return noteVariant(std::min<int>(degrees[i - 1], 12), 0, 12, NoteValue::SCALE_DEGREE);
    }
    if (i == SCALE_BASE)
        return noteVariant(std::min<int>(engine::scaleRemapGetBase(pipe), 11), 0, 11, NoteValue::PITCH_CLASS);
    if (i == SCALE_TRANSPOSE) return boolVariant(engine::scaleRemapGetTransposeToBase(pipe));
    if (i == SCALE_PRESET) {
        const QStringList items = scalePresetNames();
        return comboVariant(items, int(items.indexOf(valueText(pipe, param).toString())));
    }
    return QVariant();
}

QVariant ScaleRemapPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 12) return value(pipe, param).value<NoteValue>().toString();
    if (i == SCALE_PRESET) return scaleRemapScaleName(pipe);
    return value(pipe, param);
}

QVariant ScaleRemapPipe::toolTip(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == SCALE_PRESET) return valueText(pipe, param);
    return BaseParamHandler::toolTip(pipe, param);
}

ParamChange ScaleRemapPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    uint8_t degrees[12];
    engine::scaleRemapGetDegrees(pipe, degrees);
    int n = 0;
    if (i >= 1 && i <= 12) {
        if (!edits::integer(v, 0, 12, &n)) return emptyParamChange;
        return edits::pair(i, n, degrees[i - 1], true);
    }
    if (i == SCALE_BASE) {
        if (!edits::integer(v, 0, 11, &n)) return emptyParamChange;
        return edits::pair(SCALE_BASE, n, engine::scaleRemapGetBase(pipe), true);
    }
    if (i == SCALE_TRANSPOSE) {
        bool on = false;
        if (!edits::boolean(v, &on)) return emptyParamChange;
        return edits::pair(SCALE_TRANSPOSE, on, engine::scaleRemapGetTransposeToBase(pipe), true);
    }
    if (i != SCALE_PRESET || !edits::choice(v, &n)) return emptyParamChange;
    // Escape sends a "Custom" record's index -1 back: nothing to look up.
    const QStringList items = scalePresetNames();
    if (n < 0 || n >= items.size()) return emptyParamChange;
    const auto found = scalePresetByName().find(items[n]);
    if (found == scalePresetByName().end()) return emptyParamChange;
    uint8_t preset[12];
    scalePatternDegrees(found->second, preset);
    ParamChange::Values pairs;
    for (int d = 0; d < 12; ++d)
        if (preset[d] != degrees[d]) pairs.emplace_back(d + 1, preset[d]);
    if (pairs.empty()) return emptyParamChange;
    return ParamChange(std::move(pairs));
}

// ---- Micro scale

namespace {
constexpr ParamIndex MICRO_SCALE = 1;
constexpr ParamIndex MICRO_DEPTH = 2;
constexpr ParamIndex MICRO_BASE_NOTE = 19;
constexpr ParamIndex MICRO_FREQUENCY = 20;
constexpr ParamIndex MICRO_ALWAYS_BEND = 21;
constexpr ParamIndex MICRO_AUTO_FREQUENCY = 31;
constexpr double MIN_FREQUENCY = 0.1;
constexpr double MAX_FREQUENCY = 22000;
}  // namespace

MicroScalePipe::MicroScalePipe() : InvertablePipe(3, 18) {
    addParam(1, 0, MICRO_SCALE);
    addParam(1, 0, MICRO_DEPTH);
    addParam(1, 0, MICRO_BASE_NOTE);
    addParam(1, 0, MICRO_FREQUENCY);
    addParam(1, PARAM_UNMAPPABLE, MICRO_AUTO_FREQUENCY);
    addParam(1, 0, MICRO_ALWAYS_BEND);
    for (int i = 3; i <= 18; ++i) addParam(i, 0, i);
}

QStringList MicroScalePipe::scaleItems() const {
    ILiveDeviceInfo* live = liveDeviceInfo();
    const int count = live ? live->tuningSlotCount() : 8;
    QStringList items;
    for (int i = 0; i < count; ++i) {
        const QString* slotName = live ? live->tuningName(uint8_t(i)) : nullptr;
        items << QStringLiteral("%1: %2").arg(i + 1).arg(slotName && !slotName->isEmpty() ? *slotName
                                                                                          : QStringLiteral("None"));
    }
    return items;
}

QString MicroScalePipe::name(const pipe_t&, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 3 && i <= 18) return QStringLiteral("Use Ch %1").arg(i - 2);
    switch (i) {
    case MICRO_SCALE:
        return QStringLiteral("Scale");
    case MICRO_DEPTH:
        return QStringLiteral("Pitch Bend Depth");
    case MICRO_BASE_NOTE:
        return QStringLiteral("Base Note");
    case MICRO_FREQUENCY:
        return QStringLiteral("Base Frequency");
    case MICRO_AUTO_FREQUENCY:
        return QStringLiteral("Auto Frequency");
    case MICRO_ALWAYS_BEND:
        return QStringLiteral("Always Send Pitch Bend");
    default:
        return QString();
    }
}

QVariant MicroScalePipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 3 && i <= 18) return boolVariant((engine::microScaleGetChannelMask(pipe) >> (i - 3)) & 1);
    switch (i) {
    case MICRO_SCALE:
        return edits::choiceValue(scaleItems(), engine::microScaleGetScale(pipe));
    case MICRO_DEPTH:
        return integerVariant(std::clamp<int>(int(engine::microScaleGetPitchBendDepth(pipe)), 1, 63), 1, 63);
    case MICRO_BASE_NOTE:
        return noteVariant(engine::microScaleGetBaseNote(pipe), 0, 127, NoteValue::NOTE_NUMBER_KIND);
    case MICRO_FREQUENCY: {
        const double hz = engine::microScaleGetBaseFrequency(pipe);
        // NaN and infinities in a record read as the nearest bound.
        const double shown = hz >= MIN_FREQUENCY ? std::min(hz, MAX_FREQUENCY) : MIN_FREQUENCY;
        return realVariant(shown, MIN_FREQUENCY, MAX_FREQUENCY, 1, 6);
    }
    case MICRO_AUTO_FREQUENCY:
        return buttonVariant("Set");
    case MICRO_ALWAYS_BEND:
        return boolVariant(engine::microScaleGetAlwaysSendPitchBend(pipe));
    default:
        return QVariant();
    }
}

QVariant MicroScalePipe::valueText(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case MICRO_SCALE: {
        const int slot = engine::microScaleGetScale(pipe);
        ILiveDeviceInfo* live = liveDeviceInfo();
        const QString* slotName = live && slot < live->tuningSlotCount() ? live->tuningName(uint8_t(slot)) : nullptr;
        return QStringLiteral("%1: %2").arg(slot + 1).arg(slotName && !slotName->isEmpty() ? *slotName
                                                                                           : QStringLiteral("None"));
    }
    case MICRO_DEPTH: {
        const int depth = value(pipe, param).value<IntegerValue>().value;
        return QStringLiteral("%1 semitone%2").arg(depth).arg(depth == 1 ? QString() : QStringLiteral("s"));
    }
    case MICRO_FREQUENCY:
        return QString::number(double(engine::microScaleGetBaseFrequency(pipe)), 'f', 6);
    default:
        return value(pipe, param);
    }
}

QVariant MicroScalePipe::toolTip(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == MICRO_SCALE) return valueText(pipe, param);
    return BaseParamHandler::toolTip(pipe, param);
}

ParamChange MicroScalePipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    bool on = false;
    if (i >= 3 && i <= 18) return edits::boolean(v, &on) ? ParamChange(i, on) : emptyParamChange;
    switch (i) {
    case MICRO_SCALE:
        if (!edits::choice(v, &n) || n < 0 || n >= scaleItems().size()) return emptyParamChange;
        return ParamChange(MICRO_SCALE, int32_t(n));
    case MICRO_DEPTH:
        return edits::integer(v, 1, 63, &n) ? ParamChange(MICRO_DEPTH, int32_t(n)) : emptyParamChange;
    case MICRO_BASE_NOTE:
        return edits::integer(v, 0, 127, &n) ? ParamChange(MICRO_BASE_NOTE, int32_t(n)) : emptyParamChange;
    case MICRO_FREQUENCY: {
        double hz = 0;
        if (!edits::number(v, &hz) || hz < MIN_FREQUENCY || hz > MAX_FREQUENCY) return emptyParamChange;
        return ParamChange(MICRO_FREQUENCY, engine::floatToIeeeBits(float(hz)));
    }
    case MICRO_AUTO_FREQUENCY: {
        if (!edits::boolean(v, &on) || !on) return emptyParamChange;
        const float steps = float(int(engine::microScaleGetBaseNote(pipe)) - 69) * 0.083333336f;
        const float hz = 440.0f * std::pow(2.0f, steps);
        return ParamChange(MICRO_FREQUENCY, engine::floatToIeeeBits(hz));
    }
    case MICRO_ALWAYS_BEND:
        return edits::boolean(v, &on) ? ParamChange(MICRO_ALWAYS_BEND, on) : emptyParamChange;
    default:
        return emptyParamChange;
    }
}
