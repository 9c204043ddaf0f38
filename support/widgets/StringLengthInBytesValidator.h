#pragma once
// Limits a text by the length of its UTF-8 form, the measure the device and the
// files use for names; the device's own name takes ASCII only.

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

// The device's name: at most 31 bytes (32 with the terminating zero) and only
// characters of one byte each, which is ASCII.
class VelmoraNameValidator : public StringLengthInBytesValidator {
public:
    VelmoraNameValidator();

    // Acceptable for at most 31 ASCII characters, else Invalid.
    State validate(QString& text, int& pos) const override;
};
