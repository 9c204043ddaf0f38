// Velocity amplifier, limiter, rescaler, equalizer and randomizer.

#include <algorithm>
#include <cmath>

#include "engine/ChancePipes.h"
#include "engine/PipeFields.h"
#include "engine/VelocityPipes.h"
#include "properties/Enumerations.h"
#include "properties/ParamConventions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"

using engine::pipe_t;

// ---- Velocity amplifier

const RowTable& VelocityAmpPipe::rowTable() {
    static const RowTable table{{
        ParamRow(SINGLE_PARAM, "Amplification")
            .reads([](const RowContext& c) {
                // 0 to 25599 is the range for reading and for writing, so an edit can send back
                // whatever the editor offers.
                return integerVariant(units::gainToPercent(engine::velocityAmpGetAmplification(c.pipe)), 0, 25599);
            })
            .shows([](const RowContext& c) -> QVariant {
                // Six significant digits are enough to print a five-digit percentage such as 25599
                // in full; with fewer than five the 'g' format would turn to an exponent.
                return percentText(
                    QString::number(double(units::gainToPercent(engine::velocityAmpGetAmplification(c.pipe))), 'g', 6));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                if (!edits::integer(v, 0, 25599, &n)) return emptyParamChange;
                // The percentage becomes a gain first, so the comparison value from the getter is
                // on the same scale.
                return edits::pair(c.paramIndex(), units::gainFromPercent(n),
                                   engine::velocityAmpGetAmplification(c.pipe), true);
            }),
    }};
    return table;
}

// The factory appends the parameter.
VelocityAmpPipe::VelocityAmpPipe() : TableHandler(this, &rowTable()) {}

// ---- Limiter and rescaler

namespace {

constexpr int LIMITER_KINDS = 4;
// The one limiter kind whose id is a channel. Reader and writer both test it, and each shifts the
// id by one.
constexpr int KIND_CHANNEL_PRESSURE = 3;

// The kind, "Any Id?" and the id row by kind (a note, a channel 1-16 or a
// number 0-127), shared by the limiter and the rescaler.
ParamRow kindRow(ParamIndex index) {
    // Reads through the limiter's getters for the rescaler too, so the two pipes must keep kind,
    // id and the any-id flag readable in the same way.
    return rows::choice<limiterSources, LIMITER_KINDS, engine::limiterGetKind, true>(index, "Kind");
}

ParamRow anyIdRow(ParamIndex index) {
    return ParamRow(index, "Any Id?")
        .reads(rows::boolValue<engine::limiterGetAnyId>)
        .writes(rows::boolCompared<engine::limiterGetAnyId>);
}

// Kind 0 gives a note, the channel kind 1-16 from a stored 0-15, and the rest a number. Stored 9
// thus reads as channel 10 or as plain 9, depending on the kind.
QVariant idValue(const RowContext& c) {
    const int kind = engine::limiterGetKind(c.pipe);
    const int id = engine::limiterGetId(c.pipe);
    if (kind == 0) return noteVariant(std::min(id, 127), 0, 127, NoteValue::NOTE_NUMBER_KIND);
    if (kind == KIND_CHANNEL_PRESSURE) return integerVariant(std::min(id + 1, 16), 1, 16);
    return integerVariant(std::min(id, 127), 0, 127);
}

ParamRow idRow(ParamIndex index) {
    return ParamRow(index, "Id")
        .reads(idValue)
        .shows([](const RowContext& c) -> QVariant {
            // The id is hidden in the text alone; the reader still returns it, so it reappears
            // when the flag is cleared.
            if (engine::limiterGetAnyId(c.pipe)) return rows::notApplicable();
            return idValue(c);
        })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            // The accepted range follows the kind at the time of the edit. Channel 10 is reduced
            // to 9 before it is paired with the stored id; notes and numbers go through unchanged.
            if (engine::limiterGetKind(c.pipe) == KIND_CHANNEL_PRESSURE) {
                if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
                n -= 1;
            } else if (!edits::integer(v, 0, 127, &n)) {
                return emptyParamChange;
            }
            return edits::pair(c.paramIndex(), n, engine::limiterGetId(c.pipe), true);
        });
}

// A value 0-127 of the record, written compared.
template <int (*Get)(const pipe_t&)>
ParamRow byteRow(ParamIndex index, const char* name) {
    // Values above 127 are capped for the editor. The getters must return int, which also lets
    // std::min deduce one type with 127.
    return ParamRow(index, name)
        .reads([](const RowContext& c) { return integerVariant(std::min(Get(c.pipe), 127), 0, 127); })
        .writes(rows::integerCompared<0, 127, Get>);
}

// Wraps the engine getter to give it the exact signature byteRow asks for.
int limiterMinimum(const pipe_t& pipe) { return engine::limiterGetMinimum(pipe); }
int limiterMaximum(const pipe_t& pipe) { return engine::limiterGetMaximum(pipe); }
// The engine returns the four ends as one record, while a row needs a function per value, so each
// of these picks one member.
int rescaleInLow(const pipe_t& pipe) { return engine::rescaleGetRange(pipe).inLow; }
int rescaleInHigh(const pipe_t& pipe) { return engine::rescaleGetRange(pipe).inHigh; }
int rescaleOutLow(const pipe_t& pipe) { return engine::rescaleGetRange(pipe).outLow; }
int rescaleOutHigh(const pipe_t& pipe) { return engine::rescaleGetRange(pipe).outHigh; }

}  // namespace

const RowTable& LimiterPipe::rowTable() {
    using namespace engine;
    static const RowTable table{{
        kindRow(LIM_PARAM_KIND),
        byteRow<limiterMinimum>(LIM_PARAM_MIN, "Minimum"),
        byteRow<limiterMaximum>(LIM_PARAM_MAX, "Maximum"),
        anyIdRow(LIM_PARAM_ANY_ID).atIndex(4),
        idRow(LIM_PARAM_ID).atIndex(5),
    }};
    return table;
}

LimiterPipe::LimiterPipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

const RowTable& RescalePipe::rowTable() {
    using namespace engine;
    // The any-id and id rows sit two places further than in the limiter, 6 and 7 instead of 4 and
    // 5, matching the two additional byte rows.
    static const RowTable table{{
        kindRow(RESCALE_PARAM_KIND),
        byteRow<rescaleInLow>(RESCALE_PARAM_IN_LOW, "In Low"),
        byteRow<rescaleInHigh>(RESCALE_PARAM_IN_HIGH, "In High"),
        byteRow<rescaleOutLow>(RESCALE_PARAM_OUT_LOW, "Out Low"),
        byteRow<rescaleOutHigh>(RESCALE_PARAM_OUT_HIGH, "Out High"),
        anyIdRow(RESCALE_PARAM_ANY_ID).atIndex(6),
        idRow(RESCALE_PARAM_ID).atIndex(7),
    }};
    return table;
}

RescalePipe::RescalePipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

// ---- Equalizer

namespace {

constexpr int EQ_KINDS = 6;

// The kinds whose id is a channel. The row names and eqIdValue both depend on it.
bool byChannel(int kind) { return kind == 4 || kind == 5; }

// 64 is 100 percent, so 32 gives 50 and 128 gives 200. Larger bytes are held at 200, the top of
// the editor's range.
int bandPercent(uint8_t band) { return std::min(int(std::lround(band * 100.0 / 64.0)), 200); }
// The inverse for 0-200 percent, reaching 128 at most. Steps are coarser than one percent, so not
// each value survives: 1 is stored as 1 and reads back as 2.
int bandRaw(int percent) { return int(std::lround(float(percent) / 100.0f * 64.0f)); }

// Valid for the three band rows alone; a smaller parameter index would wrap round to a huge
// unsigned number.
unsigned bandOf(const RowContext& c) { return unsigned(c.paramIndex() - engine::EQ_PARAM_FIRST_BAND); }

QVariant eqIdValue(const pipe_t& pipe) {
    const int kind = engine::equalizerGetKind(pipe);
    const int id = engine::equalizerGetId(pipe);
    if (kind == 1 || kind == 2) return integerVariant(std::min(id, 127), 0, 127);
    if (kind == 3) return noteVariant(std::min(id, 127), 0, 127, NoteValue::NOTE_NUMBER_KIND);
    if (byChannel(kind)) return integerVariant(std::min(id + 1, 16), 1, 16);
    // An invalid value tells the Id writer that this kind has no id to edit.
    return QVariant();
}

// Adapts eqIdValue to the signature of a row reader, so it can be passed to reads and to eqIdText.
QVariant eqIdRowValue(const RowContext& c) { return eqIdValue(c.pipe); }

// Kind 0 has neither an id nor "any id".
template <QVariant (*Value)(const RowContext&)>
QVariant eqIdText(const RowContext& c) {
    if (engine::equalizerGetKind(c.pipe) == 0) return rows::notApplicable();
    return Value(c);
}

ParamRow bandRow(ParamIndex index, const char* name) {
    return ParamRow(index, name)
        .atIndex(1)
        .reads([](const RowContext& c) {
            return integerVariant(bandPercent(engine::equalizerGetBand(c.pipe, bandOf(c))), 0, 200);
        })
        .shows([](const RowContext& c) -> QVariant {
            return percentText(bandPercent(engine::equalizerGetBand(c.pipe, bandOf(c))));
        })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
            // Compared as raw bytes: 98 and 99 percent both round to 63, so moving between them
            // leaves the stored band as it is.
            return edits::pair(c.paramIndex(), bandRaw(n), engine::equalizerGetBand(c.pipe, bandOf(c)), true);
        });
}

}  // namespace

const RowTable& EqualizerPipe::rowTable() {
    using namespace engine;
    static const RowTable table{{
        bandRow(EQ_PARAM_FIRST_BAND, "Low"),
        bandRow(EQ_PARAM_FIRST_BAND + 1, "Medium"),
        bandRow(EQ_PARAM_FIRST_BAND + 2, "High"),
        rows::choice<equalizerSources, EQ_KINDS, equalizerGetKind, true>(EQ_PARAM_KIND, "Kind").atIndex(1),
        ParamRow(EQ_PARAM_ANY_ID,
                 [](const RowContext& c) {
                     // The name is a function because it changes with the kind, as does the name
                     // of the Id row.
                     return byChannel(equalizerGetKind(c.pipe)) ? QStringLiteral("Any Channel?")
                                                                : QStringLiteral("Any Id?");
                 })
            .atIndex(6)
            .reads(rows::boolValue<equalizerGetAnyId>)
            .shows(eqIdText<rows::boolValue<equalizerGetAnyId>>)
            .writes(rows::boolCompared<equalizerGetAnyId>),
        ParamRow(EQ_PARAM_ID,
                 [](const RowContext& c) {
                     return byChannel(equalizerGetKind(c.pipe)) ? QStringLiteral("Channel") : QStringLiteral("Id");
                 })
            .atIndex(7)
            .reads(eqIdRowValue)
            .shows(eqIdText<eqIdRowValue>)
            .writes([](const RowContext& c, const QVariant& v) {
                // The current value also describes the row: its type and bounds decide below what
                // is accepted and how it is shifted.
                const QVariant current = eqIdValue(c.pipe);
                const int type = v.userType();
                // Refuses the edit for kind 0, which has no id, and for values that are neither an
                // integer nor a note, before their contents are looked at.
                if (!current.isValid() || (type != registerIntegerValue() && type != registerNoteValue()))
                    return emptyParamChange;
                if (v == current) return emptyParamChange;
                // Stored from the row's lower bound: channels 1-16 as 0-15.
                const bool integer = current.userType() == registerIntegerValue();
                // A note value has no IntegerValue inside, so its bounds are given as 0 and 127.
                const int lower = integer ? current.value<IntegerValue>().min : 0;
                const int upper = integer ? current.value<IntegerValue>().max : 127;
                int n = 0;
                if (!edits::integer(v, lower, upper, &n)) return emptyParamChange;
                // With a lower bound of 1, channel 10 is sent as 9; with 0, notes and numbers stay
                // as they are.
                return ParamChange(c.paramIndex(), int32_t(n - lower));
            }),
    }};
    return table;
}

EqualizerPipe::EqualizerPipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

// ---- Randomizer

namespace {
constexpr int RANDOMIZER_TARGETS = 5;

// A byte with the top bit set becomes 127, so 200 gives 127. Masking the bit off would give 72
// instead.
int limitedByte(uint8_t stored) { return stored & 0x80 ? 127 : stored; }
}  // namespace

const RowTable& RandomizerPipe::rowTable() {
    using namespace engine;
    // The CC row applies just while Parameter is RT_CC, so its presence depends on the first row.
    static const RowTable table{{
        rows::choice<randomizerTargets, RANDOMIZER_TARGETS, randomizerGetParameter, true>(RP_PARAMETER, "Parameter"),
        ParamRow(RP_POSITIVE, "Positive")
            .reads(
                [](const RowContext& c) { return integerVariant(limitedByte(randomizerGetPositive(c.pipe)), 0, 127); })
            .shows([](const RowContext& c) -> QVariant {
                return QStringLiteral("+%1").arg(randomizerGetPositive(c.pipe));
            })
            .writes(rows::integerCompared<0, 127, randomizerGetPositive>),
        ParamRow(RP_NEGATIVE, "Negative")
            .reads([](const RowContext& c) {
                // The stored byte is a magnitude; the sign is added for the editor.
                return integerVariant(-limitedByte(randomizerGetNegative(c.pipe)), -127, 0);
            })
            .shows([](const RowContext& c) -> QVariant {
                return QStringLiteral("-%1").arg(randomizerGetNegative(c.pipe));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                // Either sign is accepted and std::abs removes it, so -20 and 20 are both stored
                // as 20.
                if (!edits::integer(v, -127, 127, &n)) return emptyParamChange;
                return edits::pair(c.paramIndex(), std::abs(n), randomizerGetNegative(c.pipe), true);
            }),
        ParamRow(RP_CC, "CC")
            .appliesWhen([](const RowContext& c) { return randomizerGetParameter(c.pipe) == RT_CC; })
            .reads([](const RowContext& c) { return integerVariant(limitedByte(randomizerGetCC(c.pipe)), 0, 127); })
            .shows(
                [](const RowContext& c) -> QVariant { return QString::number(limitedByte(randomizerGetCC(c.pipe))); })
            .writes(rows::integerCompared<0, 127, randomizerGetCC>),
    }};
    return table;
}

RandomizerPipe::RandomizerPipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }
