#pragma once
// A UI pipe's parameters as data: one table per type, one row per parameter in
// display order, each with its name, ParamIndex, flags, value, text and how an
// edit becomes raw values. TableHandler answers every question of every row
// from the table, so a type is described by its rows alone.

#include <QString>
#include <QVariant>

#include <vector>

#include "properties/ModelPipe.h"
#include "properties/ParamEdits.h"

// What a row's functions are given: the record, the asking parameter and the
// UI pipe that holds the table (for what its constructor stored).
struct RowContext {
    const engine::pipe_t& pipe;
    const IParam& param;
    const BasePipe& ui;

    template <class Pipe>
    const Pipe& uiAs() const {
        return static_cast<const Pipe&>(ui);
    }
    ParamIndex paramIndex() const { return param.paramIndex(); }
};

// One parameter of a type.
struct ParamRow {
    using Read = QVariant (*)(const RowContext&);
    using Name = QString (*)(const RowContext&);
    using Write = ParamChange (*)(const RowContext&, const QVariant&);
    using Test = bool (*)(const RowContext&);

    // How the parameter is made.
    enum Kind { PLAIN, LIVE };

    ParamRow(ParamIndex paramIndex, const char* fixedName) : paramIndex(paramIndex), fixedName(fixedName) {}
    ParamRow(ParamIndex paramIndex, Name nameOf) : paramIndex(paramIndex), nameOf(nameOf) {}

    ParamRow& withFlags(int f) { return flags = f, *this; }
    // The parameter's display index, when it is not its ParamIndex.
    ParamRow& atIndex(int i) { return index = i, *this; }
    ParamRow& asLive() { return kind = LIVE, *this; }
    ParamRow& reads(Read f) { return value = f, *this; }
    // Without: the text is the typed value itself.
    ParamRow& shows(Read f) { return text = f, *this; }
    ParamRow& writes(Write f) { return set = f, *this; }
    // Without: the default tip of BaseParamHandler.
    ParamRow& tip(Read f) { return toolTip = f, *this; }
    // Without: always enabled.
    ParamRow& enabledWhen(Test f) { return enabled = f, *this; }
    // Without: always applies. A row that does not apply reads invalid, shows
    // "N/A" and takes no edit.
    ParamRow& appliesWhen(Test f) { return applies = f, *this; }

    ParamIndex paramIndex;
    const char* fixedName = nullptr;
    Name nameOf = nullptr;
    int flags = 0;
    int index = -1;
    Kind kind = PLAIN;
    Read value = nullptr;
    Read text = nullptr;
    Write set = nullptr;
    Read toolTip = nullptr;
    Test enabled = nullptr;
    Test applies = nullptr;
};

// A type's rows in display order, and the name of a ParamIndex that has none.
struct RowTable {
    std::vector<ParamRow> rows;
    const char* unknownName = "";

    const ParamRow* find(ParamIndex paramIndex) const {
        for (const ParamRow& r : rows)
            if (r.paramIndex == paramIndex) return &r;
        return nullptr;
    }
    // Appends the parameters of every row to the UI pipe, in order.
    void addParamsTo(BasePipe& ui) const;
};

// The one implementation of a handler: every answer from the row of the
// parameter's ParamIndex in the table of the UI pipe.
class TableHandler : public BaseParamHandler {
public:
    TableHandler(const BasePipe* ui, const RowTable* table) : ui_(ui), table_(table) {}

    QString name(const engine::pipe_t& pipe, const IParam& param) const override;
    ParamChange setValue(const engine::pipe_t& pipe, const IParam& param, const QVariant& value) const override;
    QVariant valueText(const engine::pipe_t& pipe, const IParam& param) const override;
    QVariant toolTip(const engine::pipe_t& pipe, const IParam& param) const override;
    QVariant value(const engine::pipe_t& pipe, const IParam& param) const override;
    bool isEnabled(const engine::pipe_t& pipe, const IParam& param) const override;

    const RowTable& table() const { return *table_; }
    // Whether the parameter's row applies to the record (false without a row).
    bool rowApplies(const engine::pipe_t& pipe, const IParam& param) const;

protected:
    // A derived type shows its own table.
    void setTable(const RowTable* table) { table_ = table; }

private:
    const BasePipe* ui_;
    const RowTable* table_;
};

// The engine parameter of the types that have only one.
constexpr ParamIndex SINGLE_PARAM = 1;

// Row pieces that recur across types.
namespace rows {

inline QVariant notApplicable() { return QStringLiteral("N/A"); }

// A check box of a getter, "Yes"/"No".
template <auto Get>
QVariant boolValue(const RowContext& c) {
    return boolVariant(Get(c.pipe));
}
// An edit of a check box: (PI, 1 or 0), compared with the getter.
template <auto Get>
ParamChange boolCompared(const RowContext& c, const QVariant& v) {
    bool on = false;
    if (!edits::boolean(v, &on)) return emptyParamChange;
    return edits::pair(c.paramIndex(), on, bool(Get(c.pipe)), true);
}
// An edit of a check box: (PI, 1 or 0) even when unchanged.
inline ParamChange boolAlways(const RowContext& c, const QVariant& v) {
    bool on = false;
    return edits::boolean(v, &on) ? ParamChange(c.paramIndex(), on) : emptyParamChange;
}

// An integer within [Min, Max] written as it is: compared with the getter,
// or even when unchanged.
template <int Min, int Max, auto Get>
ParamChange integerCompared(const RowContext& c, const QVariant& v) {
    int n = 0;
    if (!edits::integer(v, Min, Max, &n)) return emptyParamChange;
    return edits::pair(c.paramIndex(), n, int(Get(c.pipe)), true);
}
template <int Min, int Max>
ParamChange integerAlways(const RowContext& c, const QVariant& v) {
    int n = 0;
    return edits::integer(v, Min, Max, &n) ? ParamChange(c.paramIndex(), int32_t(n)) : emptyParamChange;
}

// A choice among the first Count names of a list, selected by a getter; its
// text is the selected name. Compare: an unchanged choice writes nothing.
template <QStringList (*Names)(int), int Count, auto Get, bool Compare>
ParamRow choice(ParamIndex index, const char* name) {
    return ParamRow(index, name)
        .reads([](const RowContext& c) { return edits::choiceValue(Names(Count), Get(c.pipe)); })
        .shows([](const RowContext& c) { return edits::nameAt(Names(Count), Get(c.pipe)); })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            if (!edits::choice(v, &n) || n < 0 || n >= Count) return emptyParamChange;
            return edits::pair(c.paramIndex(), n, int(Get(c.pipe)), Compare);
        });
}

}  // namespace rows
