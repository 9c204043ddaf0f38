// Velocity amplifier, limiter, rescaler, equalizer and randomizer.

#include <algorithm>
#include <cmath>

#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/ParamConventions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"

using engine::pipe_t;

// ---- Velocity amplifier

QString VelocityAmpPipe::name(const pipe_t&, const IParam& param) const {
    return param.paramIndex() == 1 ? QStringLiteral("Amplification") : QString();
}

QVariant VelocityAmpPipe::value(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return integerVariant(units::gainToPercent(engine::velocityAmpGetAmplification(pipe)), 0, 25599);
}

QVariant VelocityAmpPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() != 1) return QVariant();
    return percentText(
        QString::number(double(units::gainToPercent(engine::velocityAmpGetAmplification(pipe))), 'g', 6));
}

ParamChange VelocityAmpPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    int n = 0;
    if (param.paramIndex() != 1 || !edits::integer(v, 0, 25599, &n)) return emptyParamChange;
    return edits::pair(1, units::gainFromPercent(n), engine::velocityAmpGetAmplification(pipe), true);
}

// ---- Limiter and rescaler

namespace {

constexpr ParamIndex KIND = 1;
constexpr int LIMITER_KINDS = 4;

// The id row by kind: a note, a channel 1-16 or a number 0-127.
QVariant idValue(const pipe_t& pipe) {
    const int kind = engine::limiterGetKind(pipe);
    const int id = engine::limiterGetId(pipe);
    if (kind == 0) return noteVariant(std::min(id, 127), 0, 127, NoteValue::NOTE_NUMBER_KIND);
    if (kind == 3) return integerVariant(std::min(id + 1, 16), 1, 16);
    return integerVariant(std::min(id, 127), 0, 127);
}

}  // namespace

KindIdPipe::KindIdPipe(int anyIdIndex, int idIndex) : anyIdIndex_(anyIdIndex), idIndex_(idIndex) {}

QVariant KindIdPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i == KIND) return edits::choiceValue(limiterSources(LIMITER_KINDS), engine::limiterGetKind(pipe));
    if (i == anyIdIndex_) return boolVariant(engine::limiterGetAnyId(pipe));
    if (i == idIndex_) return idValue(pipe);
    const int stored = storedValue(pipe, i);
    return stored < 0 ? QVariant() : integerVariant(std::min(stored, 127), 0, 127);
}

QVariant KindIdPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i == KIND) return edits::nameAt(limiterSources(LIMITER_KINDS), engine::limiterGetKind(pipe));
    if (i == idIndex_ && engine::limiterGetAnyId(pipe)) return QStringLiteral("N/A");
    return value(pipe, param);
}

ParamChange KindIdPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    if (i == KIND) {
        if (!edits::choice(v, &n) || n < 0 || n >= LIMITER_KINDS) return emptyParamChange;
        return edits::pair(KIND, n, engine::limiterGetKind(pipe), true);
    }
    if (i == anyIdIndex_) {
        bool on = false;
        if (!edits::boolean(v, &on)) return emptyParamChange;
        return edits::pair(i, on, engine::limiterGetAnyId(pipe), true);
    }
    if (i == idIndex_) {
        if (engine::limiterGetKind(pipe) == 3) {
            if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
            n -= 1;
        } else if (!edits::integer(v, 0, 127, &n)) {
            return emptyParamChange;
        }
        return edits::pair(i, n, engine::limiterGetId(pipe), true);
    }
    const int stored = storedValue(pipe, i);
    if (stored < 0 || !edits::integer(v, 0, 127, &n)) return emptyParamChange;
    return edits::pair(i, n, stored, true);
}

LimiterPipe::LimiterPipe() : KindIdPipe(5, 4) {
    addParam(1, 0, KIND);
    addParam(2, 0, 2);
    addParam(3, 0, 3);
    addParam(4, 0, 5);
    addParam(5, 0, 4);
}

QString LimiterPipe::name(const pipe_t&, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return QStringLiteral("Kind");
    case 2:
        return QStringLiteral("Minimum");
    case 3:
        return QStringLiteral("Maximum");
    case 4:
        return QStringLiteral("Id");
    case 5:
        return QStringLiteral("Any Id?");
    default:
        return QString();
    }
}

int LimiterPipe::storedValue(const pipe_t& pipe, int paramIndex) const {
    if (paramIndex == 2) return engine::limiterGetMinimum(pipe);
    if (paramIndex == 3) return engine::limiterGetMaximum(pipe);
    return -1;
}

RescalePipe::RescalePipe() : KindIdPipe(7, 6) {
    addParam(1, 0, KIND);
    for (int i = 2; i <= 5; ++i) addParam(i, 0, i);
    addParam(6, 0, 7);
    addParam(7, 0, 6);
}

QString RescalePipe::name(const pipe_t&, const IParam& param) const {
    static const char* const names[] = {"Kind", "In Low", "In High", "Out Low", "Out High", "Id", "Any Id?"};
    const int i = param.paramIndex();
    return i >= 1 && i <= 7 ? QString::fromLatin1(names[i - 1]) : QString();
}

int RescalePipe::storedValue(const pipe_t& pipe, int paramIndex) const {
    const engine::RemapRange r = engine::rescaleGetRange(pipe);
    switch (paramIndex) {
    case 2:
        return r.inLow;
    case 3:
        return r.inHigh;
    case 4:
        return r.outLow;
    case 5:
        return r.outHigh;
    default:
        return -1;
    }
}

// ---- Equalizer

namespace {

constexpr ParamIndex EQ_KIND = 4;
constexpr ParamIndex EQ_ANY_ID = 5;
constexpr ParamIndex EQ_ID = 6;
constexpr int EQ_KINDS = 6;

bool byChannel(int kind) { return kind == 4 || kind == 5; }

int bandPercent(uint8_t band) { return std::min(int(std::lround(band * 100.0 / 64.0)), 200); }
int bandRaw(int percent) { return int(std::lround(float(percent) / 100.0f * 64.0f)); }

QVariant eqIdValue(const pipe_t& pipe) {
    const int kind = engine::equalizerGetKind(pipe);
    const int id = engine::equalizerGetId(pipe);
    if (kind == 1 || kind == 2) return integerVariant(std::min(id, 127), 0, 127);
    if (kind == 3) return noteVariant(std::min(id, 127), 0, 127, NoteValue::NOTE_NUMBER_KIND);
    if (byChannel(kind)) return integerVariant(std::min(id + 1, 16), 1, 16);
    return QVariant();
}

}  // namespace

EqualizerPipe::EqualizerPipe() {
    for (int i = 1; i <= 4; ++i) addParam(1, 0, i);
    addParam(6, 0, EQ_ANY_ID);
    addParam(7, 0, EQ_ID);
}

QString EqualizerPipe::name(const pipe_t& pipe, const IParam& param) const {
    const bool channel = byChannel(engine::equalizerGetKind(pipe));
    switch (param.paramIndex()) {
    case 1:
        return QStringLiteral("Low");
    case 2:
        return QStringLiteral("Medium");
    case 3:
        return QStringLiteral("High");
    case EQ_KIND:
        return QStringLiteral("Kind");
    case EQ_ANY_ID:
        return channel ? QStringLiteral("Any Channel?") : QStringLiteral("Any Id?");
    case EQ_ID:
        return channel ? QStringLiteral("Channel") : QStringLiteral("Id");
    default:
        return QString();
    }
}

QVariant EqualizerPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 3) return integerVariant(bandPercent(engine::equalizerGetBand(pipe, unsigned(i - 1))), 0, 200);
    if (i == EQ_KIND) return edits::choiceValue(equalizerSources(EQ_KINDS), engine::equalizerGetKind(pipe));
    if (i == EQ_ANY_ID) return boolVariant(engine::equalizerGetAnyId(pipe));
    if (i == EQ_ID) return eqIdValue(pipe);
    return QVariant();
}

QVariant EqualizerPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i >= 1 && i <= 3) return percentText(bandPercent(engine::equalizerGetBand(pipe, unsigned(i - 1))));
    if (i == EQ_KIND) return edits::nameAt(equalizerSources(EQ_KINDS), engine::equalizerGetKind(pipe));
    if ((i == EQ_ANY_ID || i == EQ_ID) && engine::equalizerGetKind(pipe) == 0) return QStringLiteral("N/A");
    return value(pipe, param);
}

ParamChange EqualizerPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    if (i >= 1 && i <= 3) {
        if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
        return edits::pair(i, bandRaw(n), engine::equalizerGetBand(pipe, unsigned(i - 1)), true);
    }
    if (i == EQ_KIND) {
        if (!edits::choice(v, &n) || n < 0 || n >= EQ_KINDS) return emptyParamChange;
        return edits::pair(EQ_KIND, n, engine::equalizerGetKind(pipe), true);
    }
    if (i == EQ_ANY_ID) {
        bool on = false;
        if (!edits::boolean(v, &on)) return emptyParamChange;
        return edits::pair(EQ_ANY_ID, on, engine::equalizerGetAnyId(pipe), true);
    }
    if (i != EQ_ID) return emptyParamChange;
    const QVariant current = eqIdValue(pipe);
    const int type = v.userType();
    if (!current.isValid() || (type != registerIntegerValue() && type != registerNoteValue())) return emptyParamChange;
    if (v == current) return emptyParamChange;
    // Stored from the row's lower bound: channels 1-16 as 0-15.
    const int lower = current.userType() == registerIntegerValue() ? current.value<IntegerValue>().min : 0;
    const int upper = current.userType() == registerIntegerValue() ? current.value<IntegerValue>().max : 127;
    if (!edits::integer(v, lower, upper, &n)) return emptyParamChange;
    return ParamChange(EQ_ID, int32_t(n - lower));
}

// ---- Randomizer

namespace {
constexpr int RANDOMIZER_TARGETS = 5;
constexpr int RANDOMIZER_CC = 4;

int limitedByte(uint8_t stored) { return stored & 0x80 ? 127 : stored; }
}  // namespace

RandomizerPipe::RandomizerPipe() {
    for (int i = 1; i <= 4; ++i) addParam(i, 0, i);
}

QString RandomizerPipe::name(const pipe_t&, const IParam& param) const {
    static const char* const names[] = {"Parameter", "Positive", "Negative", "CC"};
    const int i = param.paramIndex();
    return i >= 1 && i <= 4 ? QString::fromLatin1(names[i - 1]) : QString();
}

QVariant RandomizerPipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return edits::choiceValue(randomizerTargets(RANDOMIZER_TARGETS), engine::randomizerGetParameter(pipe));
    case 2:
        return integerVariant(limitedByte(engine::randomizerGetPositive(pipe)), 0, 127);
    case 3:
        return integerVariant(-limitedByte(engine::randomizerGetNegative(pipe)), -127, 0);
    case 4:
        if (engine::randomizerGetParameter(pipe) != RANDOMIZER_CC) return QVariant();
        return integerVariant(limitedByte(engine::randomizerGetCC(pipe)), 0, 127);
    default:
        return QVariant();
    }
}

QVariant RandomizerPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return edits::nameAt(randomizerTargets(RANDOMIZER_TARGETS), engine::randomizerGetParameter(pipe));
    case 2:
        return QStringLiteral("+%1").arg(engine::randomizerGetPositive(pipe));
    case 3:
        return QStringLiteral("-%1").arg(engine::randomizerGetNegative(pipe));
    case 4:
        if (engine::randomizerGetParameter(pipe) != RANDOMIZER_CC) return QStringLiteral("N/A");
        return QString::number(limitedByte(engine::randomizerGetCC(pipe)));
    default:
        return QVariant();
    }
}

ParamChange RandomizerPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    int n = 0;
    switch (param.paramIndex()) {
    case 1:
        if (!edits::choice(v, &n) || n < 0 || n >= RANDOMIZER_TARGETS) return emptyParamChange;
        return edits::pair(1, n, engine::randomizerGetParameter(pipe), true);
    case 2:
        if (!edits::integer(v, 0, 127, &n)) return emptyParamChange;
        return edits::pair(2, n, engine::randomizerGetPositive(pipe), true);
    case 3:
        if (!edits::integer(v, -127, 127, &n)) return emptyParamChange;
        return edits::pair(3, std::abs(n), engine::randomizerGetNegative(pipe), true);
    case 4:
        if (engine::randomizerGetParameter(pipe) != RANDOMIZER_CC || !edits::integer(v, 0, 127, &n))
            return emptyParamChange;
        return edits::pair(4, n, engine::randomizerGetCC(pipe), true);
    default:
        return emptyParamChange;
    }
}
