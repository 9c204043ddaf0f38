// The transform pipe: most rows are named after the message kinds it works with.

#include <algorithm>

#include "engine/PipeFields.h"
#include "engine/TransformPipe.h"
#include "properties/Enumerations.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"
#include "properties/RangeText.h"

using engine::pipe_t;

namespace {

constexpr int ACTIONS = 4;
constexpr int KINDS = 17;
constexpr int SOURCES = 6;
// The mode in which a matched message turns into nothing, which leaves Into without a meaning.
constexpr int MODE_DROP = 3;
// Position of the first data byte in the field list that transformFieldName indexes. It is below
// SOURCES, so it can also occur as a stored source.
constexpr int FIRST_BYTE = 3;
constexpr int SECOND_BYTE = 4;

// Shared by the row names, so a row keeps its place in the table and changes its label when its
// field does not exist.
const QString unused = QStringLiteral("(Unused)");

// The lower bound matters as well: a negative kind counts as neither a note nor a channel message.
// Kinds 0-2 pass both tests, 3-7 just the channel test.
bool isNoteKind(int kind) { return kind >= 0 && kind <= 2; }
bool isChannelKind(int kind) { return kind >= 0 && kind <= 7; }

// The two kinds are easily mixed up: "what" is the message being matched, "into" the one being
// made. They are functions so that fieldRowName can take either as a template argument.
int what(const RowContext& c) { return engine::transformGetWhat(c.pipe); }
int into(const RowContext& c) { return engine::transformGetInto(c.pipe); }

// Format filled with the name of a field of the message kind, or "(Unused)"
// where the kind has no such field.
template <const char* Format, int Field, int (*Kind)(const RowContext&)>
QString fieldRowName(const RowContext& c) {
    const QString f = transformFieldName(Field, Kind(c));
    // A missing field is recognised by its text, so transformFieldName must return exactly the
    // text of notApplicable() for it. Otherwise that text would be put into the format.
    return f == rows::notApplicable().toString() ? unused : QString::fromLatin1(Format).arg(f);
}

// Named arrays and not literals at the point of use, because a string literal cannot be a template
// argument.
constexpr char SET_TO[] = "Set %1 to";
constexpr char RANGE_LOW[] = "Work with %1 in Range Low";
constexpr char RANGE_HIGH[] = "Work with %1 in Range High";
constexpr char USE[] = "Use %1";

// The order is the stored meaning: position 0 is false (inside) and 1 is true (outside), as
// outsideRow relies on.
QStringList insideOutside() { return {QStringLiteral("Inside Range"), QStringLiteral("Outside Range")}; }

// Both forms cover 0-127; the flag just decides whether the editor shows a note or a number.
QVariant byteValue(int value, bool note) {
    return note ? noteVariant(value, 0, 127, NoteValue::NOTE_NUMBER_KIND) : integerVariant(value, 0, 127);
}

// A source among the six fields of the matched kind.
template <auto Get>
ParamRow sourceRow(ParamIndex index, QString (*name)(const RowContext&)) {
    // The names depend on the matched kind, the stored value is the position. After a change of
    // What, the same stored source is therefore shown under another name.
    return ParamRow(index, name)
        .reads(
            [](const RowContext& c) { return edits::choiceValue(transformFieldNames(SOURCES, what(c)), Get(c.pipe)); })
        .shows([](const RowContext& c) -> QVariant { return transformFieldName(Get(c.pipe), what(c)); })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            // Checked against the six sources here, so a negative position or one past the list is
            // not stored.
            if (!edits::choice(v, &n) || n < 0 || n >= SOURCES) return emptyParamChange;
            return edits::pair(c.paramIndex(), n, Get(c.pipe), true);
        });
}

// Argument 1 is a note when the new message is a note taking its first byte
// from Arg 1; likewise Argument 2 when that byte comes from Arg 2.
template <auto Get, int Source>
ParamRow argumentRow(ParamIndex index, const char* name) {
    return ParamRow(index, name)
        .reads([](const RowContext& c) {
            // Both argument rows look at the source of Arg 1, since that byte holds the note. With
            // Into 0 and that source 1, Argument 2 is shown as a note and Argument 1 as a number.
            const bool note = isNoteKind(into(c)) && engine::transformGetArg1Source(c.pipe) == Source;
            return byteValue(std::min<int>(Get(c.pipe), 127), note);
        })
        .writes(rows::integerCompared<0, 127, Get>);
}

// A channel 1-16 stored 0-15.
template <auto Get>
QVariant channelValue(const RowContext& c) {
    // Stored 0 reads as 1 and 15 as 16; a larger stored value is held at 16.
    return integerVariant(std::min(Get(c.pipe) + 1, 16), 1, 16);
}
template <auto Get>
ParamChange channelEdit(const RowContext& c, const QVariant& v) {
    int n = 0;
    if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
    // Taken down to the stored scale before pairing, so channel 16 is paired as 15 with the
    // getter's value.
    return edits::pair(c.paramIndex(), n - 1, Get(c.pipe), true);
}

// The low or high end of the first (note names where the kind is a note) or
// second value range.
template <engine::ValueRange (*Get)(const pipe_t&), bool Low, bool NoteNames>
ParamRow rangeRow(ParamIndex index, QString (*name)(const RowContext&)) {
    return ParamRow(index, name)
        .reads([](const RowContext& c) {
            const engine::ValueRange r = Get(c.pipe);
            // Low is fixed at compile time, so each row touches one end of the pair. Note names
            // need both the row's permission and a matched kind that is a note.
            return byteValue(std::min<int>(Low ? r.first : r.second, 127), NoteNames && isNoteKind(what(c)));
        })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            if (!edits::integer(v, 0, 127, &n)) return emptyParamChange;
            const engine::ValueRange r = Get(c.pipe);
            return edits::pair(c.paramIndex(), n, Low ? r.first : r.second, true);
        });
}

template <auto Get>
ParamRow outsideRow(ParamIndex index, QString (*name)(const RowContext&)) {
    return ParamRow(index, name)
        .reads([](const RowContext& c) { return comboVariant(insideOutside(), Get(c.pipe) ? 1 : 0); })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            if (!edits::choice(v, &n) || n < 0) return emptyParamChange;
            // Both sides are turned into bool, so a getter that returns a number other than 1 for
            // true still equals the new state.
            return edits::pair(c.paramIndex(), n != 0, bool(Get(c.pipe)), true);
        });
}

}  // namespace

const RowTable& TransformPipe::rowTable() {
    using namespace engine;
    // Names of the Set rows follow the new message (into), those of the range rows the matched one
    // (what). Using the wrong one would label a byte after a field of the other message.
    static const RowTable table{{
        rows::choice<transformActions, ACTIONS, transformGetMode, true>(TF_PARAM_MODE, "Mode"),
        rows::choice<messageTypes, KINDS, transformGetWhat, true>(TF_PARAM_WHAT, "What"),
        rows::choice<messageTypes, KINDS, transformGetInto, true>(TF_PARAM_INTO, "Into").shows([](const RowContext& c) {
            // This replaces the text alone; the reader and writer from rows::choice stay, so the
            // chosen kind is kept while the mode is Drop.
            if (transformGetMode(c.pipe) == MODE_DROP) return rows::notApplicable();
            return edits::nameAt(messageTypes(KINDS), into(c));
        }),
        sourceRow<transformGetChannelSource>(
            TF_PARAM_CHANNEL_SOURCE,
            [](const RowContext& c) { return isChannelKind(into(c)) ? QStringLiteral("Set Channel to") : unused; }),
        sourceRow<transformGetArg1Source>(TF_PARAM_ARG1_SOURCE, fieldRowName<SET_TO, FIRST_BYTE, into>),
        sourceRow<transformGetArg2Source>(TF_PARAM_ARG2_SOURCE, fieldRowName<SET_TO, SECOND_BYTE, into>),
        argumentRow<transformGetArg1, 0>(TF_PARAM_ARG1, "Argument 1"),
        argumentRow<transformGetArg2, 1>(TF_PARAM_ARG2, "Argument 2"),
        ParamRow(TF_PARAM_CHANNEL_ARGUMENT, "Channel Argument")
            .reads(channelValue<transformGetChannelArgument>)
            .writes(channelEdit<transformGetChannelArgument>),
        ParamRow(TF_PARAM_PRIORITIZE_REALTIME, "Prioritize Real-Time")
            .reads(rows::boolValue<transformGetPrioritizeRealTime>)
            .shows([](const RowContext& c) {
                // Only Start, Continue and Stop can jump the queue.
                const int kind = into(c);
                // For the other kinds the text is not applicable, yet the stored flag can still be
                // read and written.
                return kind >= 8 && kind <= 10 ? rows::boolValue<transformGetPrioritizeRealTime>(c)
                                               : rows::notApplicable();
            })
            .writes(rows::boolCompared<transformGetPrioritizeRealTime>),
        ParamRow(TF_PARAM_CHANNEL, "Work with Channel")
            .reads(channelValue<transformGetChannel>)
            .shows([](const RowContext& c) -> QVariant {
                // The stored channel is still offered to the editor while the any-channel flag
                // hides it in the text.
                if (transformGetAnyChannel(c.pipe)) return rows::notApplicable();
                return QString::number(std::min(transformGetChannel(c.pipe) + 1, 16));
            })
            .writes(channelEdit<transformGetChannel>),
        ParamRow(TF_PARAM_ANY_CHANNEL, "Work with Any Channel")
            .reads(rows::boolValue<transformGetAnyChannel>)
            .writes(rows::boolCompared<transformGetAnyChannel>),
        rangeRow<transformGetFirstRange, true, true>(TF_PARAM_FIRST_LOW, fieldRowName<RANGE_LOW, FIRST_BYTE, what>),
        rangeRow<transformGetFirstRange, false, true>(TF_PARAM_FIRST_HIGH, fieldRowName<RANGE_HIGH, FIRST_BYTE, what>),
        outsideRow<transformGetFirstRangeOutside>(TF_PARAM_FIRST_OUTSIDE, fieldRowName<USE, FIRST_BYTE, what>),
        rangeRow<transformGetSecondRange, true, false>(TF_PARAM_SECOND_LOW, fieldRowName<RANGE_LOW, SECOND_BYTE, what>),
        rangeRow<transformGetSecondRange, false, false>(TF_PARAM_SECOND_HIGH,
                                                        fieldRowName<RANGE_HIGH, SECOND_BYTE, what>),
        outsideRow<transformGetSecondRangeOutside>(TF_PARAM_SECOND_OUTSIDE, fieldRowName<USE, SECOND_BYTE, what>),
    }};
    return table;
}

TransformPipe::TransformPipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }
