#pragma once
// The typed values a pipe parameter is exchanged as, between its handler, the
// properties model and the editors. Each travels in a QVariant under its own
// metatype name; its type decides which editor edits it and how it is drawn.
//
// Every type compares by value: registerParamValueTypes() registers the
// comparators, so QVariant::operator== compares the fields, not raw bytes.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/Pipe.h"

// A yes/no parameter with the two texts the pane shows.
struct BoolValue {
    bool value = false;
    const char* trueText = "Yes";
    const char* falseText = "No";

    const char* text() const { return value ? trueText : falseText; }
    friend bool operator==(const BoolValue& a, const BoolValue& b);
    friend bool operator!=(const BoolValue& a, const BoolValue& b) { return !(a == b); }
};

// A parameter that is an action, shown as a push button with this caption.
struct ButtonValue {
    const char* text = nullptr;

    friend bool operator==(const ButtonValue& a, const ButtonValue& b);
    friend bool operator!=(const ButtonValue& a, const ButtonValue& b) { return !(a == b); }
};

// A choice from a list; index -1 is no choice.
struct ComboValue {
    QStringList items;
    int index = 0;
    std::set<int> disabled;

    friend bool operator==(const ComboValue& a, const ComboValue& b) {
        return a.items == b.items && a.index == b.index && a.disabled == b.disabled;
    }
    friend bool operator!=(const ComboValue& a, const ComboValue& b) { return !(a == b); }
};

// An integer with its inclusive range.
struct IntegerValue {
    int value = 0;
    int min = 0;
    int max = 0;

    friend bool operator==(const IntegerValue& a, const IntegerValue& b) {
        return a.value == b.value && a.min == b.min && a.max == b.max;
    }
    friend bool operator!=(const IntegerValue& a, const IntegerValue& b) { return !(a == b); }
};

// A note number, pitch class or scale degree, shown in a display style (its
// texts and validator: NoteText.h).
struct NoteValue {
    enum Kind { PITCH_CLASS = 0, NOTE_NUMBER_KIND = 1, SCALE_DEGREE = 2 };
    enum DisplayStyle { DEFAULT_STYLE = -1, NOTE_NUMBER = 0, MIDDLE_C5 = 1, MIDDLE_C4 = 2, MIDDLE_C3 = 3 };

    int value = 0;
    int min = 0;
    int max = 0;
    int kind = NOTE_NUMBER_KIND;
    int displayStyle = DEFAULT_STYLE;

    // The text of the value in its effective display style.
    QString toString() const;
    // The text in the given style (-1: the application-wide one), whatever its own.
    QString toString(int style) const;
    // Its own style, or the application-wide one when its own is -1.
    int effectiveDisplayStyle() const;

    // The application-wide style; MIDDLE_C4 at start.
    static int globalDisplayStyle();
    static void setGlobalDisplayStyle(int style);
    // -1 for MIDDLE_C5, +1 for MIDDLE_C3, 0 for every other style.
    static int octaveOffset(int style);

    friend bool operator==(const NoteValue& a, const NoteValue& b) {
        return a.value == b.value && a.min == b.min && a.max == b.max && a.kind == b.kind &&
               a.displayStyle == b.displayStyle;
    }
    friend bool operator!=(const NoteValue& a, const NoteValue& b) { return !(a == b); }
};

// The port of an Input or Output pipe.
struct PortValue {
    engine::port_t port = 0;

    friend bool operator==(const PortValue& a, const PortValue& b) { return a.port == b.port; }
    friend bool operator!=(const PortValue& a, const PortValue& b) { return !(a == b); }
};

// A list of single values and ranges within [min, max], taking at most
// `capacity` slots (a single value takes one, a true range two).
struct RangeValue {
    using Range = std::pair<uint8_t, uint8_t>;
    using Ranges = std::vector<Range>;

    int capacity = 0;
    uint8_t min = 0;
    uint8_t max = 0;
    bool noteNames = false;
    Ranges list;

    RangeValue() = default;
    RangeValue(int capacity_, uint8_t min_, uint8_t max_, bool noteNames_, Ranges ranges_)
        : capacity(capacity_), min(min_), max(max_), noteNames(noteNames_), list(std::move(ranges_)) {}

    Ranges ranges() const { return list; }
    // Slots the list takes.
    int slotCount() const;

    friend bool operator==(const RangeValue& a, const RangeValue& b) {
        return a.capacity == b.capacity && a.min == b.min && a.max == b.max && a.noteNames == b.noteNames &&
               a.list == b.list;
    }
    friend bool operator!=(const RangeValue& a, const RangeValue& b) { return !(a == b); }
};

// A real number with its range, spin step and shown decimals.
struct RealValue {
    double value = 0;
    double min = 0;
    double max = 0;
    double step = 1;
    int decimals = 1;

    friend bool operator==(const RealValue& a, const RealValue& b) {
        return a.value == b.value && a.min == b.min && a.max == b.max && a.step == b.step && a.decimals == b.decimals;
    }
    friend bool operator!=(const RealValue& a, const RealValue& b) { return !(a == b); }
};

Q_DECLARE_METATYPE(BoolValue)
Q_DECLARE_METATYPE(ButtonValue)
Q_DECLARE_METATYPE(ComboValue)
Q_DECLARE_METATYPE(IntegerValue)
Q_DECLARE_METATYPE(NoteValue)
Q_DECLARE_METATYPE(PortValue)
Q_DECLARE_METATYPE(RangeValue)
Q_DECLARE_METATYPE(RealValue)

// Registers all eight types with their comparators and the NoteValue to text
// converter; safe to call again and from any thread.
void registerParamValueTypes();

// One registration per type: the metatype id, registering everything on first use.
int registerBoolValue();
int registerButtonValue();
int registerComboValue();
int registerIntegerValue();
int registerNoteValue();
int registerPortValue();
int registerRangeValue();
int registerRealValue();

// The IntegerValue to text converter (its value in decimal), once per process.
void registerIntegerValueConverter();

// QVariant constructors.
QVariant boolVariant(bool value, const char* trueText = "Yes", const char* falseText = "No");
QVariant buttonVariant(const char* text);
QVariant comboVariant(const QStringList& items, int index, const std::set<int>& disabled = {});
// The smaller bound becomes min, the larger max, and the value is limited into them.
QVariant integerVariant(int value, int boundA, int boundB);
QVariant noteVariant(int value, int min, int max, int kind, int displayStyle = NoteValue::DEFAULT_STYLE);
QVariant portVariant(engine::port_t port);
QVariant rangeVariant(const RangeValue& value);
QVariant realVariant(double value, double min, double max, double step, int decimals);

// The first n names of a list (empty entries past its end), the given index
// (a negative one becomes -1) and no disabled items.
ComboValue comboFromList(const QStringList& names, int n, int index);

// IntegerValue and RealValue always come out of a QVariant with min <= max.
template <>
inline IntegerValue qvariant_cast<IntegerValue>(const QVariant& v) {
    IntegerValue out;
    const int id = qMetaTypeId<IntegerValue>();
    if (v.userType() == id)
        out = *static_cast<const IntegerValue*>(v.constData());
    else if (!v.isNull() && v.canConvert(id)) {
        QVariant copy = v;
        if (copy.convert(id)) out = *static_cast<const IntegerValue*>(copy.constData());
    }
    if (out.min > out.max) std::swap(out.min, out.max);
    return out;
}

template <>
inline RealValue qvariant_cast<RealValue>(const QVariant& v) {
    RealValue out;
    const int id = qMetaTypeId<RealValue>();
    if (v.userType() == id)
        out = *static_cast<const RealValue*>(v.constData());
    else if (!v.isNull() && v.canConvert(id)) {
        QVariant copy = v;
        if (copy.convert(id)) out = *static_cast<const RealValue*>(copy.constData());
    }
    if (out.min > out.max) std::swap(out.min, out.max);
    return out;
}
