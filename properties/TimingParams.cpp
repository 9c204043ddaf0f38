// Note repeater, arpeggiator, delay, note length, sustain, chance and dispatcher.

#include <algorithm>
#include <cmath>

#include "engine/ArpPipes.h"
#include "engine/ChancePipes.h"
#include "engine/DelayPipes.h"
#include "engine/DispatcherPipe.h"
#include "engine/PipeFields.h"
#include "engine/SustainPipe.h"
#include "properties/Enumerations.h"
#include "properties/ParamConventions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"

using engine::pipe_t;

namespace {

// A time that is a clock division in clock mode and a number otherwise.
QVariant syncChoice(uint16_t count) {
    // The combo is built from the same table and size that syncChoiceEdit hands to choiceChange,
    // so a position in the list means the same time when it is read and when it is written back.
    return QVariant::fromValue(timeChoiceCombo(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, count));
}

// In clock mode only a choice is taken; otherwise only a number. An editor of
// the mode before a switch may still send its value: nothing is written.
ParamChange syncChoiceEdit(ParamIndex index, const QVariant& v, int current) {
    int n = 0;
    // isCombo is asked first, so a plain number sent by a millisecond editor is dropped before it
    // could be taken for a list position.
    if (!edits::isCombo(v) || !edits::choice(v, &n)) return emptyParamChange;
    // n is a position in syncTimeChoices while current is the stored clock count. Both are plain
    // ints, so the compiler would not notice if they were swapped.
    return choiceChange(index, syncTimeChoices, SYNC_TIME_CHOICE_COUNT, n, current);
}

// Both bounds are inclusive. A combo returns before *ms is touched, but a number outside the range
// is already in *ms when the result is false, so callers must drop it then. A NaN fails the
// comparisons and is refused too.
bool msEdit(const QVariant& v, double min, double max, double* ms) {
    return !edits::isCombo(v) && edits::number(v, ms) && *ms >= min && *ms <= max;
}

// Rounds to whole milliseconds, so 499.6 prints as 500. Nothing is clamped here: a stored time
// outside the editor's range keeps its real size in the text.
QString wholeMs(double ms) { return msText(QString::number(ms, 'f', 0)); }

// Maps a stored byte 0-255 onto 0 to scale, rounding to nearest. With scale 200, raw 127 gives
// 99.6 and so 100, and 255 gives 200. The cast to double matters: integer division would cut 127
// down to 99.
int nearestShare(int raw, int scale) { return int(std::lround(raw * double(scale) / 255.0)); }

}  // namespace

// ---- Note repeater

namespace {
// Serves as the top of the editor's range and as the write limit of Note Length, so a value the
// editor can reach is not refused when it comes back.
constexpr double REPEATER_MAX_MS = 12500;
// The repeater's note length has 15 bits.
constexpr uint16_t REPEATER_MAX_TICKS = 0x7FFF;

// Returns a fresh table by value, so NoteRepeaterPipe can keep it as it is while ArpeggiatorPipe
// appends rows to its own copy.
RowTable repeaterRows() {
    using namespace engine;
    RowTable t;
    // The lambdas capture nothing and fetch the pipe through the row context on each call. That is
    // what lets one table serve many pipe objects and follow their current state.
    t.rows = {
        ParamRow(NR_DIVISION, "Time Division")
            .reads([](const RowContext& c) { return syncChoice(noteRepeaterGetTimeDivision(c.pipe)); })
            .shows(
                [](const RowContext& c) -> QVariant { return timeDivisionName(noteRepeaterGetTimeDivision(c.pipe)); })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                // No isCombo test is needed as in syncChoiceEdit, because the division has no
                // millisecond mode whose editor could send a number.
                if (!edits::choice(v, &n)) return emptyParamChange;
                return choiceChange(c.paramIndex(), syncTimeChoices, SYNC_TIME_CHOICE_COUNT, n,
                                    noteRepeaterGetTimeDivision(c.pipe));
            }),
        ParamRow(NR_LENGTH, "Note Length")
            .reads([](const RowContext& c) {
                const uint16_t length = noteRepeaterGetNoteLength(c.pipe);
                // One stored field has two meanings: a clock count while note ends are quantized,
                // a tick length otherwise. The reader, the text and the writer must test the same
                // flag, or a count would be taken for a duration.
                if (noteRepeaterGetQuantizeNoteEnds(c.pipe)) return syncChoice(length);
                // The clamp keeps the value inside the editor's own range; a stored length shorter
                // than 1 ms opens as 1.
                const double ms = std::clamp<double>(units::ticksToMs(length), 1, REPEATER_MAX_MS);
                return realVariant(ms, 1, REPEATER_MAX_MS, 1, 0);
            })
            .shows([](const RowContext& c) -> QVariant {
                const uint16_t length = noteRepeaterGetNoteLength(c.pipe);
                if (noteRepeaterGetQuantizeNoteEnds(c.pipe)) return timeDivisionName(length);
                // Converted without the clamp used for the editor, so a length beyond 12500 ms
                // appears in the text at its real value.
                return wholeMs(units::ticksToMs(length));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                const uint16_t length = noteRepeaterGetNoteLength(c.pipe);
                // The flag is read at the moment of the edit, so an editor opened before Quantize
                // Note Ends was switched is judged by the new mode and its value is dropped.
                if (noteRepeaterGetQuantizeNoteEnds(c.pipe)) return syncChoiceEdit(c.paramIndex(), v, length);
                double ms = 0;
                if (!msEdit(v, 1, REPEATER_MAX_MS, &ms)) return emptyParamChange;
                // The cap is applied to ticks, after the conversion, because the 15-bit limit
                // belongs to the stored field and not to the millisecond range. It keeps the top
                // bit of the 16-bit value clear.
                return edits::pair(c.paramIndex(), std::min(units::msToTicks(ms), REPEATER_MAX_TICKS), length, true);
            }),
        ParamRow(NR_QUANTIZE, "Quantize Note Ends")
            .reads(rows::boolValue<noteRepeaterGetQuantizeNoteEnds>)
            .writes(rows::boolCompared<noteRepeaterGetQuantizeNoteEnds>),
        ParamRow(NR_SWING, "Swing")
            .reads([](const RowContext& c) {
                // Adding 254 before dividing by 255 rounds up, which undoes the truncation in the
                // writer: 75 is stored as 159, and (159 * 40 + 254) / 255 = 25 brings back 75.
                // Plain division would give 24 and show 74, so the value would creep down with
                // each edit.
                return integerVariant(std::min(50 + (noteRepeaterGetSwing(c.pipe) * 40 + 254) / 255, 90), 50, 90);
            })
            .shows([](const RowContext& c) -> QVariant {
                // The text rounds to nearest instead of up. For a value written by this row both
                // agree: 159 gives 74.94, printed as 75. For other raw values they can differ by
                // one: raw 1 prints 50 while the editor opens at 51.
                return percentText(QString::number(noteRepeaterGetSwing(c.pipe) / 255.0 * 40 + 50, 'f', 0));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                if (!edits::integer(v, 50, 90, &n)) return emptyParamChange;
                // Multiplying before dividing keeps the precision in integers: 75 gives 25 * 255 /
                // 40 = 159, while 25 / 40 alone would be 0. The ends 50 and 90 map to 0 and 255.
                return edits::pair(c.paramIndex(), (n - 50) * 255 / 40, noteRepeaterGetSwing(c.pipe), true);
            }),
        ParamRow(NR_ACCENT, "Accent")
            .reads([](const RowContext& c) {
                return integerVariant(units::shareTo200(noteRepeaterGetAccent(c.pipe)), 0, 200);
            })
            .shows([](const RowContext& c) -> QVariant {
                // Dividing by 127.5 puts 100 percent in the middle of the byte: raw 128 prints 100
                // and raw 255 prints 200.
                return percentText(QString::number(noteRepeaterGetAccent(c.pipe) / 127.5 * 100, 'f', 0));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
                // This row passes a second argument to shareFrom200, while Feedback and Gate call
                // it with the percentage alone. Keep that difference when the share rows are
                // merged or copied.
                return edits::pair(c.paramIndex(), units::shareFrom200(n, true), noteRepeaterGetAccent(c.pipe), true);
            }),
    };
    return t;
}

constexpr int ARP_PATTERNS = 14;

// Picks bit 1 of the retrigger value, so 2 and 3 give 1 while 0 and 1 give 0. It is a named
// function so that boolValue and boolCompared can take it as a template argument, just like an
// engine getter.
int arpRetriggerOctave(const pipe_t& pipe) { return (engine::arpeggiatorGetRetrigger(pipe) >> 1) & 1; }

}  // namespace

const RowTable& NoteRepeaterPipe::rowTable() {
    // Built on the first call and kept until the program ends, so the pointer handed to
    // TableHandler outlives the pipes that use it during the run.
    static const RowTable table = repeaterRows();
    return table;
}

// Delegates to the constructor below, which does the work for the plain repeater and for the
// arpeggiator alike.
NoteRepeaterPipe::NoteRepeaterPipe() : NoteRepeaterPipe(&rowTable()) {}

// Takes the table from the caller so that a derived type can bring a longer one. The parameters
// are added from that pointer and not from rowTable(), which would give an arpeggiator the
// repeater's rows alone.
NoteRepeaterPipe::NoteRepeaterPipe(const RowTable* table) : TableHandler(this, table) { table->addParamsTo(*this); }

// ---- Arpeggiator

const RowTable& ArpeggiatorPipe::rowTable() {
    // The lambda is called on the spot, once, so the table can be assembled step by step and still
    // be a const static.
    static const RowTable table = [] {
        using namespace engine;
        // The repeater's rows come first and still use the noteRepeater getters, so those getters
        // and the NR_ indexes have to hold for an arpeggiator pipe as well.
        RowTable t = repeaterRows();
        t.rows.push_back(rows::choice<arpeggiatorPatterns, ARP_PATTERNS, arpeggiatorGetType, true>(ARP_TYPE, "Type"));
        t.rows.push_back(
            ParamRow(ARP_OCTAVES, "Octave Range")
                .reads([](const RowContext& c) {
                    // The editor's range is -7 to 7, and a stored value beyond it is pulled to the
                    // nearer end. The text below prints the getter's value as it is.
                    return integerVariant(std::clamp<int>(arpeggiatorGetOctaveRange(c.pipe), -7, 7), -7, 7);
                })
                .shows([](const RowContext& c) -> QVariant { return signedText(arpeggiatorGetOctaveRange(c.pipe)); })
                .writes([](const RowContext& c, const QVariant& v) {
                    int n = 0;
                    // The comparison is made here, before the offset, because the getter returns
                    // the signed range while the change carries n + 8. For example -7 is sent as
                    // 1, 0 as 8 and 7 as 15; comparing those with the getter would match the wrong
                    // values.
                    if (!edits::integer(v, -7, 7, &n) || n == arpeggiatorGetOctaveRange(c.pipe))
                        return emptyParamChange;
                    // The engine takes the range offset by 8.
                    return ParamChange(c.paramIndex(), int32_t(n + 8));
                }));
        t.rows.push_back(ParamRow(ARP_REPETITIONS, "Repetitions")
                             .reads([](const RowContext& c) {
                                 // The cast to int gives std::clamp three arguments of one type,
                                 // without which the template would not deduce. A stored 0 opens
                                 // as 1.
                                 return integerVariant(std::clamp(int(arpeggiatorGetRepetitions(c.pipe)), 1, 16), 1,
                                                       16);
                             })
                             .shows([](const RowContext& c) -> QVariant {
                                 return QString::number(arpeggiatorGetRepetitions(c.pipe));
                             })
                             .writes(rows::integerCompared<1, 16, arpeggiatorGetRepetitions>));
        t.rows.push_back(ParamRow(ARP_RETRIGGER_OCTAVE, "Retrigger Octave")
                             .reads(rows::boolValue<arpRetriggerOctave>)
                             .writes(rows::boolCompared<arpRetriggerOctave>));
        return t;
    }();
    return table;
}

// The base constructor has already added the whole table, repeater rows included, so nothing is
// added here.
ArpeggiatorPipe::ArpeggiatorPipe() : NoteRepeaterPipe(&rowTable()) {}

// ---- Delay

namespace {
constexpr double DELAY_MAX_MS = 62500;

// The delay time (min 0 ms) or note length (min 1 ms) in either mode.
template <uint16_t (*Get)(const pipe_t&), int MinMs>
ParamRow delayTimeRow(ParamIndex index, const char* name) {
    // Get and MinMs are template arguments, not function parameters, so the lambdas can use them
    // without capturing anything. Delay Time and Note Length differ in just these two.
    return ParamRow(index, name)
        .reads([](const RowContext& c) {
            const uint16_t ticks = Get(c.pipe);
            // Delay's own Sync flag picks the meaning of the ticks, and each lambda asks for it
            // anew. Switching Sync therefore changes how both time rows behave with no rebuild of
            // the table.
            if (engine::delayGetSync(c.pipe)) return syncChoice(ticks);
            // MinMs also decides what a stored 0 looks like: it stays 0 for the delay time but
            // opens as 1 for the note length.
            return realVariant(std::clamp<double>(units::ticksToMs(ticks), MinMs, DELAY_MAX_MS), MinMs, DELAY_MAX_MS, 1,
                               0);
        })
        .shows([](const RowContext& c) -> QVariant {
            const uint16_t ticks = Get(c.pipe);
            if (engine::delayGetSync(c.pipe)) return timeDivisionName(ticks);
            return wholeMs(units::ticksToMs(ticks));
        })
        .writes([](const RowContext& c, const QVariant& v) {
            const uint16_t ticks = Get(c.pipe);
            if (engine::delayGetSync(c.pipe)) return syncChoiceEdit(c.paramIndex(), v, ticks);
            // The fields hold 16-bit ticks: longer times are written as the longest.
            double ms = 0;
            // The check is made in milliseconds, before the conversion, so a refused edit never
            // reaches the tick field.
            if (!msEdit(v, MinMs, DELAY_MAX_MS, &ms)) return emptyParamChange;
            return edits::pair(c.paramIndex(), units::msToTicks(ms), ticks, true);
        });
}

}  // namespace

const RowTable& DelayPipe::rowTable() {
    using namespace engine;
    // Delay Time and Note Length come from one template; the remaining rows are independent of
    // Sync and keep a single meaning in both modes.
    static const RowTable table{{
        delayTimeRow<delayGetDelayTime, 0>(DL_TIME, "Delay Time"),
        delayTimeRow<delayGetNoteLength, 1>(DL_LENGTH, "Note Length"),
        ParamRow(DL_REPETITIONS, "Repetitions")
            .reads([](const RowContext& c) { return integerVariant(delayGetRepetitions(c.pipe), 0, 255); })
            .writes(rows::integerCompared<0, 255, delayGetRepetitions>),
        ParamRow(DL_FEEDBACK, "Feedback")
            .reads(
                [](const RowContext& c) { return integerVariant(units::shareTo200(delayGetFeedback(c.pipe)), 0, 200); })
            .shows([](const RowContext& c) -> QVariant {
                // Rounded to nearest in floating point, so raw 64 gives 50.2 and prints 50.
                return percentText(nearestShare(delayGetFeedback(c.pipe), 200));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
                // The percentage goes back to the stored byte scale before it is paired with the
                // getter, so both values handed to pair are in raw units.
                return edits::pair(c.paramIndex(), units::shareFrom200(n), delayGetFeedback(c.pipe), true);
            }),
        ParamRow(DL_DRY_WET, "Dry/Wet")
            .reads(
                [](const RowContext& c) { return integerVariant(units::shareTo100(delayGetDryWet(c.pipe)), 0, 100); })
            .shows(
                [](const RowContext& c) -> QVariant { return percentText(nearestShare(delayGetDryWet(c.pipe), 100)); })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                if (!edits::integer(v, 0, 100, &n)) return emptyParamChange;
                return edits::pair(c.paramIndex(), units::shareFrom100(n), delayGetDryWet(c.pipe), true);
            }),
        ParamRow(DL_INFINITE, "Infinite")
            .reads(rows::boolValue<delayGetInfinite>)
            .writes(rows::boolCompared<delayGetInfinite>),
        ParamRow(DL_SYNC, "Sync").reads(rows::boolValue<delayGetSync>).writes(rows::boolCompared<delayGetSync>),
        ParamRow(DL_FIXED_LENGTH, "Fixed Length")
            .reads(rows::boolValue<delayGetFixedLength>)
            .writes(rows::boolCompared<delayGetFixedLength>),
        ParamRow(DL_OVERDUB, "Overdub")
            .reads(rows::boolValue<delayGetOverdub>)
            .writes(rows::boolCompared<delayGetOverdub>),
        ParamRow(DL_PITCH_SHIFT, "Pitch Shift")
            .reads([](const RowContext& c) {
                // Limited to -64 to 63 for the editor. The text applies the same clamp, so the two
                // cannot disagree about an out-of-range value.
                return integerVariant(std::clamp<int>(delayGetPitchShift(c.pipe), -64, 63), -64, 63);
            })
            .shows([](const RowContext& c) -> QVariant {
                return signedText(std::clamp<int>(delayGetPitchShift(c.pipe), -64, 63));
            })
            .writes(rows::integerCompared<-64, 63, delayGetPitchShift>),
    }};
    return table;
}

DelayPipe::DelayPipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

// ---- Note length

namespace {
// Milliseconds, stored without conversion. It lies below 65535, so the largest accepted length
// still fits the 16-bit field.
constexpr int NOTE_LENGTH_MAX = 60000;
constexpr int NOTE_EVENTS = 2;
// The trigger value at which Decay is enabled. It is compared with noteLengthGetTrigger, so it
// must follow the order of the noteEvents list.
constexpr int TRIGGER_NOTE_OFF = 1;
}  // namespace

const RowTable& NoteLengthPipe::rowTable() {
    using namespace engine;
    static const RowTable table{{
        ParamRow(NL_LENGTH, "Length")
            .reads([](const RowContext& c) {
                const uint16_t length = noteLengthGetLength(c.pipe);
                // Unlike the repeater and the delay, the unsynced length is already in
                // milliseconds. Passing it through ticksToMs would scale it wrongly.
                if (noteLengthGetSync(c.pipe)) return syncChoice(length);
                return integerVariant(std::clamp<int>(length, 1, NOTE_LENGTH_MAX), 1, NOTE_LENGTH_MAX);
            })
            .shows([](const RowContext& c) -> QVariant {
                const uint16_t length = noteLengthGetLength(c.pipe);
                if (noteLengthGetSync(c.pipe)) return timeDivisionName(length);
                return msText(QString::number(length));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                const uint16_t length = noteLengthGetLength(c.pipe);
                if (noteLengthGetSync(c.pipe)) return syncChoiceEdit(c.paramIndex(), v, length);
                int n = 0;
                // The combo test stands in front of the integer test so that a choice left over
                // from sync mode cannot be stored as a number of milliseconds.
                if (edits::isCombo(v) || !edits::integer(v, 1, NOTE_LENGTH_MAX, &n)) return emptyParamChange;
                return edits::pair(c.paramIndex(), n, length, true);
            }),
        ParamRow(NL_GATE, "Gate")
            .reads([](const RowContext& c) {
                return integerVariant(units::shareTo200(noteLengthGetGate(c.pipe)), 0, 200);
            })
            .shows([](const RowContext& c) -> QVariant {
                // Raw 128 gives 100.4 and prints 100; raw 255 prints 200.
                return percentText(nearestShare(noteLengthGetGate(c.pipe), 200));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
                return edits::pair(c.paramIndex(), units::shareFrom200(n), noteLengthGetGate(c.pipe), true);
            }),
        rows::choice<noteEvents, NOTE_EVENTS, noteLengthGetTrigger, true>(NL_TRIGGER, "Trigger"),
        ParamRow(NL_SYNC, "Sync")
            .reads(rows::boolValue<noteLengthGetSync>)
            .writes(rows::boolCompared<noteLengthGetSync>),
        ParamRow(NL_DECAY, "Decay")
            .reads([](const RowContext& c) {
                // Decay has no clock mode, so it is a millisecond number whatever Sync says. A
                // stored 0 opens as 1, the lowest value the writer takes.
                return integerVariant(std::clamp<int>(noteLengthGetDecay(c.pipe), 1, NOTE_LENGTH_MAX), 1,
                                      NOTE_LENGTH_MAX);
            })
            .shows([](const RowContext& c) -> QVariant { return msText(QString::number(noteLengthGetDecay(c.pipe))); })
            .writes(rows::integerCompared<1, NOTE_LENGTH_MAX, noteLengthGetDecay>)
            .enabledWhen([](const RowContext& c) { return noteLengthGetTrigger(c.pipe) == TRIGGER_NOTE_OFF; }),
    }};
    return table;
}

NoteLengthPipe::NoteLengthPipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

// ---- Sustain

namespace {
constexpr int SUSTAIN_MODES = 4;
}

const RowTable& SustainPipe::rowTable() {
    using namespace engine;
    // The pedal's editor carries the words On and Off, while its writer is the common compared one
    // for booleans.
    static const RowTable table{{
        ParamRow(SUSTAIN_PARAM_PEDAL, "Pedal On")
            .reads([](const RowContext& c) { return boolVariant(sustainGetPedalOn(c.pipe), "On", "Off"); })
            .writes(rows::boolCompared<sustainGetPedalOn>),
        rows::choice<sustainModes, SUSTAIN_MODES, sustainGetMode, true>(SUSTAIN_PARAM_MODE, "Mode"),
    }};
    return table;
}

// The factory appends the parameters.
SustainPipe::SustainPipe() : TableHandler(this, &rowTable()) {}

// ---- Chance

namespace {
constexpr int CHANCE_MODES = 2;
constexpr double PERIOD_MAX_MS = 20000;

// On/off rows written even when unchanged.
template <auto Get>
QVariant onOff(const RowContext& c) {
    // Get is declared auto so that getters with different signatures fit the same template. It is
    // used for the two switches that are written through boolAlways.
    return boolVariant(Get(c.pipe), "On", "Off");
}

template <auto Get>
ParamRow chanceRow(ParamIndex index, const char* name) {
    // The editor is capped at 100, but the text prints the stored number as it is, so a larger
    // stored value can be noticed there.
    return ParamRow(index, name)
        .reads([](const RowContext& c) { return integerVariant(std::min<int>(Get(c.pipe), 100), 0, 100); })
        .shows([](const RowContext& c) -> QVariant { return percentText(Get(c.pipe)); })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            // The change is built directly from n, with no look at the stored chance: sending 50
            // when 50 is stored still yields a change.
            return edits::integer(v, 0, 100, &n) ? ParamChange(c.paramIndex(), int32_t(n)) : emptyParamChange;
        });
}
}  // namespace

const RowTable& ChancePipe::rowTable() {
    using namespace engine;
    static const RowTable table{{
        rows::choice<chanceModes, CHANCE_MODES, chanceGetGranularity, false>(CP_GRANULARITY, "Granularity"),
        chanceRow<chanceGetChance>(CP_CHANCE, "Chance"),
        chanceRow<chanceGetTimedChance>(CP_TIMED, "Timed Chance"),
        ParamRow(CP_PERIOD, "Period")
            .reads([](const RowContext& c) {
                const uint16_t period = chanceGetPeriod(c.pipe);
                // Period picks from its own list, periodChoices, not from the syncTimeChoices used
                // by the other clocked rows. The reader and the writer must name the same list.
                if (chanceGetSync(c.pipe))
                    return QVariant::fromValue(timeChoiceCombo(periodChoices, PERIOD_CHOICE_COUNT, period));
                // An upper limit is enough here because the stored period is unsigned.
                // periodTicksToMs is a different conversion from the ticksToMs of the other rows
                // and is not interchangeable with it.
                return realVariant(std::min(units::periodTicksToMs(period), PERIOD_MAX_MS), 0, PERIOD_MAX_MS, 1, 2);
            })
            .shows([](const RowContext& c) -> QVariant {
                const uint16_t period = chanceGetPeriod(c.pipe);
                if (chanceGetSync(c.pipe)) return timeDivisionName(period);
                // Up to six significant digits without trailing zeros, so 12.5 prints as 12.5 and
                // 20000 in full.
                return msText(QString::number(units::periodTicksToMs(period), 'g', 6));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                // Either kind of edit writes: a choice is a clock count, a number milliseconds.
                int n = 0;
                // The kind of value decides, not the Sync flag. That differs from syncChoiceEdit,
                // which refuses a value belonging to the other mode.
                if (edits::isCombo(v)) {
                    if (!edits::choice(v, &n)) return emptyParamChange;
                    // A literal 0 and false take the place of the stored period, which this writer
                    // does not read at all.
                    return choiceChange(c.paramIndex(), periodChoices, PERIOD_CHOICE_COUNT, n, 0, false);
                }
                double ms = 0;
                if (!edits::number(v, &ms) || ms < 0 || ms > PERIOD_MAX_MS) return emptyParamChange;
                // Zero is a valid period, unlike the lengths that start at 1. The change is made
                // without comparing it to the stored ticks.
                return ParamChange(c.paramIndex(), units::periodMsToTicks(ms));
            }),
        ParamRow(CP_SYNC, "Sync").reads(onOff<chanceGetSync>).writes(rows::boolAlways),
        ParamRow(CP_USE_VELOCITY, "Use Velocity").reads(onOff<chanceGetUseVelocity>).writes(rows::boolAlways),
    }};
    return table;
}

ChancePipe::ChancePipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

// ---- Dispatcher

namespace {
constexpr int DISPATCHER_ALGORITHMS = 6;
constexpr double GRACE_MAX_MS = 20000;

// The surplus channel 1-16, or 0 for "reuse the oldest".
int surplusChannel(const pipe_t& pipe) {
    const int stored = engine::dispatcherGetSurplusChannel(pipe);
    // Stored channels count from 0, so 0 becomes 1 and 15 becomes 16. A negative value means no
    // channel and becomes 0, and anything above 15 is held at 16.
    return stored < 0 ? 0 : std::min(stored + 1, 16);
}

int channelBit(const RowContext& c) {
    // The first channel parameter is bit 0, so DP_CHANNEL_FIRST + 3 tests bit 3. The index must
    // lie between the first and last channel parameters, otherwise the shift count is meaningless.
    return (engine::dispatcherGetChannelMask(c.pipe) >> (c.paramIndex() - engine::DP_CHANNEL_FIRST)) & 1;
}
}  // namespace

const RowTable& DispatcherPipe::rowTable() {
    static const RowTable table = [] {
        using namespace engine;
        // The channel rows made in the loop share the same lambdas. Each row finds out its channel
        // from c.paramIndex(), since the loop variable is gone when the lambdas run.
        RowTable t;
        t.unknownName = "Unknown";
        for (int i = DP_CHANNEL_FIRST; i <= DP_CHANNEL_LAST; ++i)
            t.rows.push_back(ParamRow(i, [](const RowContext& c) {
                                 // The parameter index itself is the number in the name, so index
                                 // 3 reads "Use Ch 3".
                                 return QStringLiteral("Use Ch %1").arg(c.paramIndex());
                             }).reads([](const RowContext& c) {
                                   return boolVariant(channelBit(c));
                               }).writes([](const RowContext& c, const QVariant& v) {
                bool on = false;
                if (!edits::boolean(v, &on)) return emptyParamChange;
                // The change carries the new state of one channel. The mask is read just to find
                // the current bit, so the other channels are not part of the edit.
                return edits::pair(c.paramIndex(), on, channelBit(c), true);
            }));
        t.rows.push_back(rows::choice<dispatcherAlgorithms, DISPATCHER_ALGORITHMS, dispatcherGetAlgorithm, true>(
            DP_ALGORITHM, "Algorithm"));
        t.rows.push_back(ParamRow(DP_SURPLUS, "Surplus Ch")
                             .reads([](const RowContext& c) { return integerVariant(surplusChannel(c.pipe), 0, 16); })
                             .shows([](const RowContext& c) -> QVariant {
                                 const int channel = surplusChannel(c.pipe);
                                 return channel == 0 ? QStringLiteral("Reuse oldest") : QString::number(channel);
                             })
                             .writes([](const RowContext& c, const QVariant& v) {
                                 int n = 0;
                                 // Compared on the row's own scale of 0 to 16, because the value
                                 // sent is one lower than the value shown.
                                 if (!edits::integer(v, 0, 16, &n) || n == surplusChannel(c.pipe))
                                     return emptyParamChange;
                                 // The inverse of surplusChannel: 0 is sent as -1, which reads
                                 // back as "Reuse oldest", 1 as 0 and 16 as 15.
                                 return ParamChange(c.paramIndex(), int32_t(n - 1));
                             }));
        t.rows.push_back(ParamRow(DP_GRACE, "Chord Grace Period")
                             .reads([](const RowContext& c) {
                                 // The editor starts at 1 ms, so a stored period of 0 opens as 1.
                                 const double ms = std::clamp<double>(
                                     units::ticksToMs(dispatcherGetChordGracePeriod(c.pipe)), 1, GRACE_MAX_MS);
                                 return realVariant(ms, 1, GRACE_MAX_MS, 1, 0);
                             })
                             .shows([](const RowContext& c) -> QVariant {
                                 return wholeMs(units::ticksToMs(dispatcherGetChordGracePeriod(c.pipe)));
                             })
                             .writes([](const RowContext& c, const QVariant& v) {
                                 double ms = 0;
                                 // The grace period has no clock mode, so there is no combo to
                                 // rule out. Both ends, 1 and 20000, are accepted.
                                 if (!edits::number(v, &ms) || ms < 1 || ms > GRACE_MAX_MS) return emptyParamChange;
                                 return edits::pair(c.paramIndex(), units::msToTicks(ms),
                                                    dispatcherGetChordGracePeriod(c.pipe), true);
                             }));
        return t;
    }();
    return table;
}

// InvertablePipe receives the same first and last index that the loop in rowTable() runs over. If
// the channel rows change, both places have to change together.
DispatcherPipe::DispatcherPipe()
    : InvertablePipe(engine::DP_CHANNEL_FIRST, engine::DP_CHANNEL_LAST), TableHandler(this, &rowTable()) {
    rowTable().addParamsTo(*this);
}
