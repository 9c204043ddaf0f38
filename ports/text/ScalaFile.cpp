#include "ports/text/ScalaFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

constexpr int MAX_LINE = 500;
// A slot takes fewer values than this; the count in a file may say anything.
constexpr uint32_t SLOT_VALUES = 128;

// The whole text as an unsigned decimal number that fits 32 bits.
bool parseUnsigned(const QString& text, uint32_t& out) {
    if (text.isEmpty()) return false;
    uint64_t v = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        v = v * 10 + uint64_t(c.unicode() - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    out = uint32_t(v);
    return true;
}

// The digits at the front of the text, as a number.
bool parseLeadingUnsigned(const QString& text, uint32_t& out) {
    int end = 0;
    while (end < text.size() && text[end] >= QLatin1Char('0') && text[end] <= QLatin1Char('9')) ++end;
    return parseUnsigned(text.left(end), out);
}

}  // namespace

bool parseScalaPitch(float& cents, const QString& line) {
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    const QString& token = parts.first();
    const int dot = line.indexOf(QLatin1Char('.'));
    const int slash = line.indexOf(QLatin1Char('/'));
    if (dot >= 0 && (slash < 0 || dot < slash)) {
        bool ok = false;
        const float v = token.toFloat(&ok);
        // The device's fixed-point pitch has no infinity.
        if (!ok || !std::isfinite(v)) return false;
        cents = v;
        return true;
    }
    QString numerator = token;
    QString denominator;
    const int tokenSlash = token.indexOf(QLatin1Char('/'));
    if (tokenSlash >= 0) {
        numerator = token.left(tokenSlash);
        denominator = token.mid(tokenSlash + 1);
    } else if (slash >= 0) {
        // A slash that stands apart: the first number after it.
        denominator = line.mid(slash + 1);
    }
    uint32_t n = 0;
    if (!parseLeadingUnsigned(numerator, n) || n == 0) return false;
    uint32_t d = 1;
    const QStringList denParts = denominator.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!denParts.isEmpty() && (!parseLeadingUnsigned(denParts.first(), d) || d == 0)) return false;
    cents = float(1200.0 * std::log(double(n) / double(d)) / std::log(2.0));
    return true;
}

bool readScala(microtuning_t& tuning, QTextStream& in) {
    enum { DESCRIPTION, COUNT, PITCHES } phase = DESCRIPTION;
    QString description;
    uint32_t count = 0;
    std::vector<float> values;
    while (!in.atEnd()) {
        QString line = in.readLine();
        // Cut first, so that what the writer puts back reads as this line again:
        // a cut never ends inside a surrogate pair, and stray carriage returns
        // at the end (a cut may bring them there) belong to the line end.
        if (line.size() > MAX_LINE) line.truncate(line.at(MAX_LINE - 1).isHighSurrogate() ? MAX_LINE - 1 : MAX_LINE);
        while (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty() || line.at(0) == QLatin1Char('!')) continue;
        if (phase == DESCRIPTION) {
            description = line;
            phase = COUNT;
            continue;
        }
        const QString simple = line.simplified();
        if (phase == COUNT) {
            if (!parseUnsigned(simple, count)) return false;
            // The count is only the file's word: an absurd one fails for lack of values.
            values.reserve(std::min(count, SLOT_VALUES));
            phase = PITCHES;
            continue;
        }
        if (values.size() == count) return false;
        float cents = 0;
        if (!parseScalaPitch(cents, simple)) return false;
        values.push_back(cents);
    }
    if (values.size() != count) return false;
    tuning.set(description, values);
    return true;
}

QString writeScala(const microtuning_t& tuning) {
    if (tuning.isEmpty()) return QStringLiteral("! Empty\n\n0\n");
    QString out = tuning.name + QLatin1Char('\n') + QString::number(tuning.values.size()) + QLatin1Char('\n');
    for (float v : tuning.values) out += QString::number(double(v), 'f', 6) + QLatin1Char('\n');
    return out;
}

ScalaFileResult readScalaFile(microtuning_t& tuning, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return ScalaFileResult::OpenFailed;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    return readScala(tuning, in) ? ScalaFileResult::Ok : ScalaFileResult::ParseFailed;
}

ScalaFileResult writeScalaFile(const microtuning_t& tuning, const QString& path) {
    QSaveFile file(path);
    // Unbuffered, so a short write shows at once rather than being lost in a flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) return ScalaFileResult::OpenFailed;
    const QByteArray bytes = writeScala(tuning).toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return ScalaFileResult::WriteFailed;
    }
    return file.commit() ? ScalaFileResult::Ok : ScalaFileResult::WriteFailed;
}
