/*
 * Compares the parameter value types by content, registers them with Qt's metatype system and
 * wraps them into QVariants. The variant builders and the per-type id functions call
 * registerParamValueTypes() first, so a variant made here has its comparator in place before
 * anyone can compare it. Two function-local once flags are the only state: one for the types, one
 * for the separate IntegerValue text converter. comboFromList() stands apart: it returns a bare
 * ComboValue and registers nothing.
 */
#include "properties/ParamValues.h"

#include <QMetaType>

#include <algorithm>
#include <mutex>

namespace {

// The pointer test also settles two nulls as equal; after it a single null means different, so
// strcmp never receives one.
bool sameText(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}

// Must run at most once per type, because Qt accepts only one equality comparator for it; the once
// flag below sees to that.
template <typename T>
int registerWithComparator(const char* name) {
    const int id = qRegisterMetaType<T>(name);
    QMetaType::registerEqualsComparator<T>();
    return id;
}

}  // namespace

bool operator==(const BoolValue& a, const BoolValue& b) {
    return a.value == b.value && sameText(a.trueText, b.trueText) && sameText(a.falseText, b.falseText);
}

bool operator==(const ButtonValue& a, const ButtonValue& b) { return sameText(a.text, b.text); }

int RangeValue::slotCount() const {
    int n = 0;
    // {5,5} adds one slot and {3,9} two, so a list of both takes three.
    for (const Range& r : list) n += r.first == r.second ? 1 : 2;
    return n;
}

void registerParamValueTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerWithComparator<BoolValue>("BoolValue");
        registerWithComparator<ButtonValue>("ButtonValue");
        registerWithComparator<ComboValue>("ComboValue");
        registerWithComparator<IntegerValue>("IntegerValue");
        registerWithComparator<NoteValue>("NoteValue");
        registerWithComparator<PortValue>("PortValue");
        registerWithComparator<RangeValue>("RangeValue");
        registerWithComparator<RealValue>("RealValue");
        QMetaType::registerConverter<NoteValue, QString>([](const NoteValue& v) { return v.toString(); });
    });
}

int registerBoolValue() {
    registerParamValueTypes();
    return qMetaTypeId<BoolValue>();
}
int registerButtonValue() {
    registerParamValueTypes();
    return qMetaTypeId<ButtonValue>();
}
int registerComboValue() {
    registerParamValueTypes();
    return qMetaTypeId<ComboValue>();
}
int registerIntegerValue() {
    registerParamValueTypes();
    return qMetaTypeId<IntegerValue>();
}
int registerNoteValue() {
    registerParamValueTypes();
    return qMetaTypeId<NoteValue>();
}
int registerPortValue() {
    registerParamValueTypes();
    return qMetaTypeId<PortValue>();
}
int registerRangeValue() {
    registerParamValueTypes();
    return qMetaTypeId<RangeValue>();
}
int registerRealValue() {
    registerParamValueTypes();
    return qMetaTypeId<RealValue>();
}

void registerIntegerValueConverter() {
    static std::once_flag once;
    std::call_once(once, [] {
        // This nested call works because it waits on a once flag of its own; sharing this one
        // would deadlock.
        registerParamValueTypes();
        QMetaType::registerConverter<IntegerValue, QString>(
            [](const IntegerValue& v) { return QString::number(v.value, 10); });
    });
}

// The variant keeps the two pointers, not the characters, so both texts must outlive it, as string
// literals do.
QVariant boolVariant(bool value, const char* trueText, const char* falseText) {
    registerParamValueTypes();
    return QVariant::fromValue(BoolValue{value, trueText, falseText});
}

QVariant buttonVariant(const char* text) {
    registerParamValueTypes();
    return QVariant::fromValue(ButtonValue{text});
}

QVariant comboVariant(const QStringList& items, int index, const std::set<int>& disabled) {
    registerParamValueTypes();
    return QVariant::fromValue(ComboValue{items, index, disabled});
}

QVariant integerVariant(int value, int boundA, int boundB) {
    registerParamValueTypes();
    // std::clamp needs its low bound first: a value of 12 with bounds 10 and 0 is stored as 10
    // within 0 to 10.
    const int lo = std::min(boundA, boundB);
    const int hi = std::max(boundA, boundB);
    return QVariant::fromValue(IntegerValue{std::clamp(value, lo, hi), lo, hi});
}

QVariant noteVariant(int value, int min, int max, int kind, int displayStyle) {
    registerParamValueTypes();
    return QVariant::fromValue(NoteValue{value, min, max, kind, displayStyle});
}

QVariant portVariant(engine::port_t port) {
    registerParamValueTypes();
    return QVariant::fromValue(PortValue{port});
}

QVariant rangeVariant(const RangeValue& value) {
    registerParamValueTypes();
    return QVariant::fromValue(value);
}

QVariant realVariant(double value, double min, double max, double step, int decimals) {
    registerParamValueTypes();
    return QVariant::fromValue(RealValue{value, min, max, step, decimals});
}

ComboValue comboFromList(const QStringList& names, int n, int index) {
    ComboValue c;
    // Two names with n = 4 give those two and two empty entries. The index is not checked against
    // n.
    for (int i = 0; i < n; ++i) c.items << (i < names.size() ? names[i] : QString());
    c.index = index < 0 ? -1 : index;
    return c;
}
