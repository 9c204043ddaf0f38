#pragma once
// Note names, scale-degree names and the validator that reads a note back from
// a number or a name in the application's display style.

#include <QString>
#include <QValidator>

#include "properties/ParamValues.h"

// "C" ... "B" (index 0-11) and "I" ... "VII", "I^" (index 0-12).
QString noteName(int index);
QString degreeName(int index);

class NoteValueValidator : public QValidator {
public:
    explicit NoteValueValidator(const NoteValue& value, QObject* parent = nullptr);

    // A number, a note or degree name, or a note with its octave ("C#4"; every
    // octave the display styles write, -2 to 10); true when the value lies
    // within [min, max].
    bool parse(const QString& text, int* value) const;

    // Acceptable when the text parses; Intermediate while it is shorter than
    // four characters, Invalid from then on.
    State validate(QString& text, int& pos) const override;
    // Upper case without blanks.
    void fixup(QString& text) const override;

    int value() const { return value_; }
    int min() const { return min_; }
    int max() const { return max_; }
    int kind() const { return kind_; }
    int displayStyle() const { return displayStyle_; }

private:
    int value_;
    int min_;
    int max_;
    int kind_;
    int displayStyle_;
};
