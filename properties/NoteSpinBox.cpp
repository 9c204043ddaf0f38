/*
 * Holds one note in two places, the stored value_ and the text of the line edit, and lets the
 * validator mediate between them. The arrows and setValue write both and emit valueChanged, while
 * typing touches the text alone until editing ends. value() also reads typed text that is not
 * stored yet.
 */
#include "properties/NoteSpinBox.h"

#include <QLineEdit>

#include <algorithm>

NoteSpinBox::NoteSpinBox(QWidget* parent, const NoteValue& value)
    : QAbstractSpinBox(parent), validator_(value), value_(value) {
    registerParamValueTypes();
    lineEdit()->setValidator(&validator_);
    lineEdit()->setText(value_.toString());
    connect(lineEdit(), &QLineEdit::editingFinished, this, &NoteSpinBox::editingFinished);
    // The spin box takes Enter and the focus change itself, so its line edit
    // never reports them: take a typed note on the box's own signal as well.
    connect(this, &QAbstractSpinBox::editingFinished, this, &NoteSpinBox::editingFinished);
}

NoteValue NoteSpinBox::value() const {
    int typed = 0;
    if (validator_.parse(lineEdit()->text(), &typed) && typed != value_.value) {
        NoteValue v = value_;
        // std::clamp needs a lower bound not above the upper one, so a pair with max below min
        // collapses to min.
        v.value = std::clamp(typed, v.min, std::max(v.min, v.max));
        return v;
    }
    return value_;
}

bool NoteSpinBox::acceptTypedText() {
    if (validator_.parse(lineEdit()->text(), nullptr)) return true;
    QString fixed = lineEdit()->text();
    validator_.fixup(fixed);
    if (!validator_.parse(fixed, nullptr)) return false;
    lineEdit()->setText(fixed);
    return true;
}

void NoteSpinBox::setValue(NoteValue val) {
    const QString text = val.toString();
    if (text == lineEdit()->text()) return;
    lineEdit()->setText(text);
    value_ = val;
    emit valueChanged(value_);
}

void NoteSpinBox::editingFinished() {
    int typed = 0;
    // Both signals connected in the constructor can report the same edit; the second call finds
    // the typed note already stored and emits nothing.
    if (!validator_.parse(lineEdit()->text(), &typed) || typed == value_.value) return;
    value_.value = std::clamp(typed, value_.min, std::max(value_.min, value_.max));
    emit valueChanged(value_);
}

void NoteSpinBox::stepBy(int steps) {
    NoteValue v = value_;
    // Widened before adding, so a stored value near the int limit cannot overflow.
    const long long next = (long long)v.value + steps;
    v.value = int(std::clamp<long long>(next, v.min, std::max(v.min, v.max)));
    const QString text = v.toString();
    if (text == lineEdit()->text()) return;
    lineEdit()->setText(text);
    value_ = v;
    emit valueChanged(value_);
}

QAbstractSpinBox::StepEnabled NoteSpinBox::stepEnabled() const {
    StepEnabled e = StepNone;
    if (value_.value > value_.min) e |= StepDownEnabled;
    if (value_.value < value_.max) e |= StepUpEnabled;
    return e;
}
