// The transform pipe: most rows are named after the message kinds it works with.

#include <algorithm>

#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"
#include "properties/RangeText.h"

using engine::pipe_t;

namespace {

enum TransformParam : ParamIndex {
    T_MODE = 1,
    T_WHAT = 2,
    T_INTO = 3,
    T_ARG1_SOURCE = 4,
    T_ARG2_SOURCE = 5,
    T_ARG1 = 6,
    T_ARG2 = 7,
    T_REALTIME = 8,
    T_CHANNEL = 9,
    T_ANY_CHANNEL = 10,
    T_CHANNEL_ARG = 11,
    T_CHANNEL_SOURCE = 12,
    T_FIRST_LOW = 13,
    T_FIRST_HIGH = 14,
    T_SECOND_LOW = 15,
    T_SECOND_HIGH = 16,
    T_FIRST_OUTSIDE = 17,
    T_SECOND_OUTSIDE = 18,
};

constexpr int ACTIONS = 4;
constexpr int KINDS = 17;
constexpr int SOURCES = 6;
constexpr int MODE_DROP = 3;

const QString unused = QStringLiteral("(Unused)");
const QString notApplicable = QStringLiteral("N/A");

bool isNoteKind(int kind) { return kind >= 0 && kind <= 2; }
bool isChannelKind(int kind) { return kind >= 0 && kind <= 7; }

// "format" filled with the field's name, or "(Unused)" where the kind has no such field.
QString fieldRowName(const char* format, int field, int kind) {
    const QString f = transformFieldName(field, kind);
    return f == notApplicable ? unused : QString::fromLatin1(format).arg(f);
}

QStringList insideOutside() { return {QStringLiteral("Inside Range"), QStringLiteral("Outside Range")}; }

int sourceOf(const pipe_t& pipe, int i) {
    if (i == T_ARG1_SOURCE) return engine::transformGetArg1Source(pipe);
    if (i == T_ARG2_SOURCE) return engine::transformGetArg2Source(pipe);
    return engine::transformGetChannelSource(pipe);
}

int rangeByte(const pipe_t& pipe, int i) {
    const engine::ValueRange r =
        i <= T_FIRST_HIGH ? engine::transformGetFirstRange(pipe) : engine::transformGetSecondRange(pipe);
    return std::min<int>((i == T_FIRST_LOW || i == T_SECOND_LOW) ? r.first : r.second, 127);
}

QVariant byteValue(int value, bool note) {
    return note ? noteVariant(value, 0, 127, NoteValue::NOTE_NUMBER_KIND) : integerVariant(value, 0, 127);
}

// Argument 1 is a note when the new message is a note taking its first byte
// from Arg 1; likewise Argument 2 when that byte comes from Arg 2.
bool argumentIsNote(const pipe_t& pipe, int i) {
    return isNoteKind(engine::transformGetInto(pipe)) && engine::transformGetArg1Source(pipe) == (i == T_ARG1 ? 0 : 1);
}

}  // namespace

TransformPipe::TransformPipe() {
    for (int i : {1, 2, 3, 12, 4, 5, 6, 7, 11, 8, 9, 10, 13, 14, 17, 15, 16, 18}) addParam(i, 0, i);
}

QString TransformPipe::name(const pipe_t& pipe, const IParam& param) const {
    const int what = engine::transformGetWhat(pipe);
    const int into = engine::transformGetInto(pipe);
    switch (param.paramIndex()) {
    case T_MODE:
        return QStringLiteral("Mode");
    case T_WHAT:
        return QStringLiteral("What");
    case T_INTO:
        return QStringLiteral("Into");
    case T_CHANNEL_SOURCE:
        return isChannelKind(into) ? QStringLiteral("Set Channel to") : unused;
    case T_ARG1_SOURCE:
        return fieldRowName("Set %1 to", 3, into);
    case T_ARG2_SOURCE:
        return fieldRowName("Set %1 to", 4, into);
    case T_ARG1:
        return QStringLiteral("Argument 1");
    case T_ARG2:
        return QStringLiteral("Argument 2");
    case T_CHANNEL_ARG:
        return QStringLiteral("Channel Argument");
    case T_REALTIME:
        return QStringLiteral("Prioritize Real-Time");
    case T_CHANNEL:
        return QStringLiteral("Work with Channel");
    case T_ANY_CHANNEL:
        return QStringLiteral("Work with Any Channel");
    case T_FIRST_LOW:
        return fieldRowName("Work with %1 in Range Low", 3, what);
    case T_FIRST_HIGH:
        return fieldRowName("Work with %1 in Range High", 3, what);
    case T_FIRST_OUTSIDE:
        return fieldRowName("Use %1", 3, what);
    case T_SECOND_LOW:
        return fieldRowName("Work with %1 in Range Low", 4, what);
    case T_SECOND_HIGH:
        return fieldRowName("Work with %1 in Range High", 4, what);
    case T_SECOND_OUTSIDE:
        return fieldRowName("Use %1", 4, what);
    default:
        return QString();
    }
}

QVariant TransformPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    const int what = engine::transformGetWhat(pipe);
    switch (i) {
    case T_MODE:
        return edits::choiceValue(transformActions(ACTIONS), engine::transformGetMode(pipe));
    case T_WHAT:
        return edits::choiceValue(messageTypes(KINDS), what);
    case T_INTO:
        return edits::choiceValue(messageTypes(KINDS), engine::transformGetInto(pipe));
    case T_CHANNEL_SOURCE:
    case T_ARG1_SOURCE:
    case T_ARG2_SOURCE:
        return edits::choiceValue(transformFieldNames(SOURCES, what), sourceOf(pipe, i));
    case T_ARG1:
        return byteValue(std::min<int>(engine::transformGetArg1(pipe), 127), argumentIsNote(pipe, i));
    case T_ARG2:
        return byteValue(std::min<int>(engine::transformGetArg2(pipe), 127), argumentIsNote(pipe, i));
    case T_CHANNEL_ARG:
        return integerVariant(std::min(engine::transformGetChannelArgument(pipe) + 1, 16), 1, 16);
    case T_REALTIME:
        return boolVariant(engine::transformGetPrioritizeRealTime(pipe));
    case T_CHANNEL:
        return integerVariant(std::min(engine::transformGetChannel(pipe) + 1, 16), 1, 16);
    case T_ANY_CHANNEL:
        return boolVariant(engine::transformGetAnyChannel(pipe));
    case T_FIRST_LOW:
    case T_FIRST_HIGH:
        return byteValue(rangeByte(pipe, i), isNoteKind(what));
    case T_SECOND_LOW:
    case T_SECOND_HIGH:
        return byteValue(rangeByte(pipe, i), false);
    case T_FIRST_OUTSIDE:
        return comboVariant(insideOutside(), engine::transformGetFirstRangeOutside(pipe) ? 1 : 0);
    case T_SECOND_OUTSIDE:
        return comboVariant(insideOutside(), engine::transformGetSecondRangeOutside(pipe) ? 1 : 0);
    default:
        return QVariant();
    }
}

QVariant TransformPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    switch (i) {
    case T_MODE:
        return edits::nameAt(transformActions(ACTIONS), engine::transformGetMode(pipe));
    case T_WHAT:
        return edits::nameAt(messageTypes(KINDS), engine::transformGetWhat(pipe));
    case T_INTO:
        if (engine::transformGetMode(pipe) == MODE_DROP) return notApplicable;
        return edits::nameAt(messageTypes(KINDS), engine::transformGetInto(pipe));
    case T_CHANNEL_SOURCE:
    case T_ARG1_SOURCE:
    case T_ARG2_SOURCE:
        return transformFieldName(sourceOf(pipe, i), engine::transformGetWhat(pipe));
    case T_REALTIME: {
        const int into = engine::transformGetInto(pipe);
        return into >= 8 && into <= 10 ? value(pipe, param) : QVariant(notApplicable);
    }
    case T_CHANNEL:
        if (engine::transformGetAnyChannel(pipe)) return notApplicable;
        return QString::number(std::min(engine::transformGetChannel(pipe) + 1, 16));
    default:
        return value(pipe, param);
    }
}

ParamChange TransformPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    bool on = false;
    switch (i) {
    case T_MODE:
    case T_WHAT:
    case T_INTO: {
        const int count = i == T_MODE ? ACTIONS : KINDS;
        if (!edits::choice(v, &n) || n < 0 || n >= count) return emptyParamChange;
        const int current = i == T_MODE   ? engine::transformGetMode(pipe)
                            : i == T_WHAT ? engine::transformGetWhat(pipe)
                                          : engine::transformGetInto(pipe);
        return edits::pair(i, n, current, true);
    }
    case T_CHANNEL_SOURCE:
    case T_ARG1_SOURCE:
    case T_ARG2_SOURCE:
        if (!edits::choice(v, &n) || n < 0 || n >= SOURCES) return emptyParamChange;
        return edits::pair(i, n, sourceOf(pipe, i), true);
    case T_ARG1:
    case T_ARG2:
        if (!edits::integer(v, 0, 127, &n)) return emptyParamChange;
        return edits::pair(i, n, i == T_ARG1 ? engine::transformGetArg1(pipe) : engine::transformGetArg2(pipe), true);
    case T_CHANNEL_ARG:
    case T_CHANNEL:
        if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
        return edits::pair(
            i, n - 1, i == T_CHANNEL ? engine::transformGetChannel(pipe) : engine::transformGetChannelArgument(pipe),
            true);
    case T_REALTIME:
    case T_ANY_CHANNEL:
        if (!edits::boolean(v, &on)) return emptyParamChange;
        return edits::pair(
            i, on,
            i == T_REALTIME ? engine::transformGetPrioritizeRealTime(pipe) : engine::transformGetAnyChannel(pipe),
            true);
    case T_FIRST_LOW:
    case T_FIRST_HIGH:
    case T_SECOND_LOW:
    case T_SECOND_HIGH: {
        if (!edits::integer(v, 0, 127, &n)) return emptyParamChange;
        const engine::ValueRange r =
            i <= T_FIRST_HIGH ? engine::transformGetFirstRange(pipe) : engine::transformGetSecondRange(pipe);
        return edits::pair(i, n, (i == T_FIRST_LOW || i == T_SECOND_LOW) ? r.first : r.second, true);
    }
    case T_FIRST_OUTSIDE:
    case T_SECOND_OUTSIDE: {
        if (!edits::choice(v, &n) || n < 0) return emptyParamChange;
        const bool outside = n != 0;
        const bool current = i == T_FIRST_OUTSIDE ? engine::transformGetFirstRangeOutside(pipe)
                                                  : engine::transformGetSecondRangeOutside(pipe);
        return edits::pair(i, outside, current, true);
    }
    default:
        return emptyParamChange;
    }
}
