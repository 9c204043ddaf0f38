#pragma once
// The spin box of note parameters: its line edit takes numbers and note names,
// its arrows step the note number. Its user property "value" is a NoteValue,
// so item delegates read and write it as the editor's data.

#include <QAbstractSpinBox>

#include "properties/NoteText.h"
#include "properties/ParamValues.h"

class NoteSpinBox : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(NoteValue value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    NoteSpinBox(QWidget* parent, const NoteValue& value);

    // The typed note when the text parses to another number (clamped to the
    // bounds), else the stored one.
    NoteValue value() const;

    void stepBy(int steps) override;

    // Whether the typed text reads as a note, once written in upper case
    // without blanks as the validator's fixup writes it (the text is changed
    // only when that makes it read). Nothing is stored or emitted.
    bool acceptTypedText();

signals:
    void valueChanged(NoteValue val);

public slots:
    // Takes val unless its text is already shown.
    void setValue(NoteValue val);
    // Stores a typed note that differs from the stored one.
    void editingFinished();

protected:
    StepEnabled stepEnabled() const override;

private:
    NoteValueValidator validator_;
    NoteValue value_;
};
