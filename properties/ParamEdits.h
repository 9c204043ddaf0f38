#pragma once
// Reading an edited QVariant as the value type its row expects. An invalid
// variant is no edit at all.

#include <QVariant>

#include "properties/ParamChange.h"
#include "properties/ParamValues.h"

namespace edits {

// The number of an IntegerValue, NoteValue or RealValue, or of a plain number.
bool number(const QVariant& v, double* out);
// number() as an integer (truncated toward zero) within [min, max].
bool integer(const QVariant& v, int min, int max, int* out);
// A BoolValue's value, or the variant's toBool.
bool boolean(const QVariant& v, bool* out);
// The selected index of a ComboValue, or a plain integer.
bool choice(const QVariant& v, int* out);
inline bool isCombo(const QVariant& v) { return v.userType() == registerComboValue(); }

// (index, value), or emptyParamChange when compare is set and nothing changes.
ParamChange pair(ParamIndex index, int value, int current, bool compare);
ParamChange preview(ParamIndex index, int value);

// A ComboValue of the items; a stored index past the list selects nothing.
QVariant choiceValue(const QStringList& items, int index);
// The name at index, or an invalid value past the list.
QVariant nameAt(const QStringList& items, int index);

// "1st" ... "8th".
QString ordinal(int n);

}  // namespace edits
