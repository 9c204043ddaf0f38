#pragma once
// Limits a text by the length of its UTF-8 form, the measure the device and the
// files use for names.

#include <QValidator>

class StringLengthInBytesValidator : public QValidator {
public:
    explicit StringLengthInBytesValidator(unsigned byteLimit);

    unsigned limit() const { return limit_; }

    // Acceptable within the limit, Invalid beyond it (never Intermediate).
    State validate(QString& text, int& pos) const override;
    // Cuts the UTF-8 form to the limit without splitting a character.
    void fixup(QString& text) const override;

    // The fixup rule as a function: the longest prefix of whole characters
    // whose UTF-8 form fits into byteLimit bytes.
    static QString cutToBytes(const QString& text, unsigned byteLimit);

private:
    unsigned limit_;
};
