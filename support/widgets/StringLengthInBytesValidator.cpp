#include "support/widgets/StringLengthInBytesValidator.h"

#include <QTextBoundaryFinder>

StringLengthInBytesValidator::StringLengthInBytesValidator(unsigned byteLimit)
    : QValidator(nullptr), limit_(byteLimit) {}

QValidator::State StringLengthInBytesValidator::validate(QString& text, int&) const {
    return unsigned(text.toUtf8().size()) <= limit_ ? Acceptable : Invalid;
}

void StringLengthInBytesValidator::fixup(QString& text) const { text = cutToBytes(text, limit_); }

QString StringLengthInBytesValidator::cutToBytes(const QString& text, unsigned byteLimit) {
    const QByteArray utf8 = text.toUtf8();
    if (unsigned(utf8.size()) <= byteLimit) return QString::fromUtf8(utf8);
    // Step back from the limit to the first byte that starts a character.
    int p = int(byteLimit);
    while (p > 0 && (uint8_t(utf8[p]) & 0xC0) == 0x80) --p;
    return QString::fromUtf8(utf8.left(p));
}

VelmoraNameValidator::VelmoraNameValidator() : StringLengthInBytesValidator(31) {}

QValidator::State VelmoraNameValidator::validate(QString& text, int& pos) const {
    if (StringLengthInBytesValidator::validate(text, pos) == Invalid) return Invalid;
    // One byte per character exactly when there are as many characters as bytes.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) ++count;
    return count == text.toUtf8().size() ? Acceptable : Invalid;
}
