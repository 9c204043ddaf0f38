/*
 * Turns an edited QVariant into a plain number, flag or index, and builds change records and
 * display values from plain ones. The readers return false and leave *out untouched when the
 * variant does not fit, so the caller's earlier value survives a refused edit.
 */
#include "properties/ParamEdits.h"

#include <cmath>

namespace edits {

bool number(const QVariant& v, double* out) {
    if (!v.isValid()) return false;
    const int type = v.userType();
    double n = 0;
    if (type == registerIntegerValue())
        n = v.value<IntegerValue>().value;
    else if (type == registerNoteValue())
        n = v.value<NoteValue>().value;
    else if (type == registerRealValue())
        n = v.value<RealValue>().value;
    else {
        bool ok = false;
        n = v.toDouble(&ok);
        if (!ok) return false;
    }
    // Texts such as "nan" or "inf" convert without an error, so they are stopped here, before
    // integer() compares and casts.
    if (!std::isfinite(n)) return false;
    *out = n;
    return true;
}

bool integer(const QVariant& v, int min, int max, int* out) {
    double n = 0;
    if (!number(v, &n)) return false;
    // The bounds are tested before the fraction is dropped: with max 127, 126.9 gives 126 but
    // 127.5 is refused.
    if (n < min || n > max) return false;
    *out = int(n);
    return true;
}

bool boolean(const QVariant& v, bool* out) {
    if (!v.isValid()) return false;
    *out = v.userType() == registerBoolValue() ? v.value<BoolValue>().value : v.toBool();
    return true;
}

bool choice(const QVariant& v, int* out) {
    if (!v.isValid()) return false;
    // A combo index is passed on unchecked, so -1 for no selection also counts as success and the
    // caller must test the range.
    if (isCombo(v)) {
        *out = v.value<ComboValue>().index;
        return true;
    }
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok) return false;
    *out = n;
    return true;
}

ParamChange pair(ParamIndex index, int value, int current, bool compare) {
    if (compare && value == current) return emptyParamChange;
    return ParamChange(index, int32_t(value));
}

ParamChange preview(ParamIndex index, int value) {
    ParamChange c(index, int32_t(value));
    c.preview = true;
    return c;
}

QVariant choiceValue(const QStringList& items, int index) {
    return comboVariant(items, index >= 0 && index < items.size() ? index : -1);
}

QVariant nameAt(const QStringList& items, int index) {
    if (index < 0 || index >= items.size()) return QVariant();
    return items[index];
}

QString ordinal(int n) {
    static const char* const names[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};
    return n >= 1 && n <= 8 ? QString::fromLatin1(names[n - 1]) : QString();
}

}  // namespace edits
