/*
 * Converts between note numbers and their names in both directions. toString resolves the display
 * style, which may defer to one application-wide setting, and then writes a number, a pitch class,
 * a scale degree or a name with its octave. The validator's parse reverses this and checks the
 * bounds, so both sides have to apply the same octave offset.
 */
#include "properties/NoteText.h"

#include <QRegularExpression>

#include <atomic>

namespace {

const char* const noteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const degreeNames[13] = {"I", "I#", "II", "II#", "III", "IV", "IV#", "V", "V#", "VI", "VI#", "VII", "I^"};

// Atomic, so the style can be read and changed from different threads without a lock.
std::atomic<int> globalStyle{NoteValue::MIDDLE_C4};

// The % operator keeps the sign of v: -1 % 12 is -1, which becomes 11, the index of "B".
int floorMod(int v, int m) {
    const int r = v % m;
    return r < 0 ? r + m : r;
}

// Integer division rounding toward negative infinity, so negative values
// (never stored, but possible in a hand-built value) still name a note.
int floorDiv(int v, int m) { return (v - floorMod(v, m)) / m; }

QString withoutBlanks(const QString& text) {
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace()) s += c;
    return s;
}

}  // namespace

QString noteName(int index) { return index >= 0 && index < 12 ? QString::fromLatin1(noteNames[index]) : QString(); }
QString degreeName(int index) { return index >= 0 && index < 13 ? QString::fromLatin1(degreeNames[index]) : QString(); }

int NoteValue::globalDisplayStyle() { return globalStyle.load(); }
void NoteValue::setGlobalDisplayStyle(int style) { globalStyle.store(style); }

// The shift between the displayed octave and that of middle C = C4. Note 60 has 60 / 12 = 5, so
// toString writes 5 - 0 - 1 = "C4", or 5 + 1 - 1 = "C5" when the offset is -1.
int NoteValue::octaveOffset(int style) {
    if (style == MIDDLE_C5) return -1;
    if (style == MIDDLE_C3) return 1;
    return 0;
}

int NoteValue::effectiveDisplayStyle() const {
    return displayStyle == DEFAULT_STYLE ? globalDisplayStyle() : displayStyle;
}

QString NoteValue::toString() const { return toString(displayStyle); }

QString NoteValue::toString(int ownOrDefault) const {
    const int style = ownOrDefault == DEFAULT_STYLE ? globalDisplayStyle() : ownOrDefault;
    if (style == NOTE_NUMBER) {
        switch (kind) {
        case PITCH_CLASS:
            return QString::number(floorMod(value, 12));
        case NOTE_NUMBER_KIND:
            return QString::number(value);
        case SCALE_DEGREE:
            return QString::number(floorMod(value, 13));
        default:
            break;
        }
    } else if (style >= MIDDLE_C5 && style <= MIDDLE_C3) {
        switch (kind) {
        case PITCH_CLASS:
            return noteName(floorMod(value, 12));
        case NOTE_NUMBER_KIND:
            return QStringLiteral("%1%2")
                .arg(noteName(floorMod(value, 12)))
                .arg(floorDiv(value, 12) - octaveOffset(style) - 1);
        case SCALE_DEGREE:
            return degreeName(floorMod(value, 13));
        default:
            break;
        }
    }
    return QStringLiteral("Unknown display type!");
}

NoteValueValidator::NoteValueValidator(const NoteValue& value, QObject* parent)
    : QValidator(parent),
      value_(value.value),
      min_(value.min),
      max_(value.max),
      kind_(value.kind),
      displayStyle_(value.displayStyle) {}

bool NoteValueValidator::parse(const QString& text, int* value) const {
    auto accept = [&](int v) {
        if (v < min_ || v > max_) return false;
        if (value) *value = v;
        return true;
    };
    const QString s = withoutBlanks(text).toUpper();
    // A bare name yields its table index whatever the kind: "E" gives 4 and "V" gives 7. The note
    // table is one entry shorter, hence the test on j.
    for (int j = 0; j <= 12; ++j)
        if (s == QLatin1String(degreeNames[j]) || (j < 12 && s == QLatin1String(noteNames[j]))) return accept(j);

    bool isNumber = false;
    const int number = s.toInt(&isNumber, 10);
    if (isNumber) return accept(number);

    // Two octave digits: names under middle C = C5 reach octave 10.
    static const QRegularExpression notePattern(QStringLiteral("^([A-Ga-g]#?)(-?[0-9]{1,2})$"));
    // Matched against the text as typed, not s, and the names compare in upper case, so "c4" reads
    // only after fixup. "E#" fits the pattern but has no table entry and is refused.
    const QRegularExpressionMatch m = notePattern.match(text);
    if (!m.hasMatch()) return false;
    const QString name = m.captured(1);
    int index = -1;
    for (int i = 0; i < 12; ++i)
        if (name == QLatin1String(noteNames[i])) index = i;
    if (index < 0) return false;
    const int octave = m.captured(2).toInt();
    const int style = displayStyle_ == NoteValue::DEFAULT_STYLE ? NoteValue::globalDisplayStyle() : displayStyle_;
    // Inverse of toString: "C#4" with offset 0 gives 12 * (4 + 0 + 1) + 1 = 61.
    return accept(12 * (octave + NoteValue::octaveOffset(style) + 1) + index);
}

QValidator::State NoteValueValidator::validate(QString& text, int&) const {
    if (parse(text, nullptr)) return Acceptable;
    return text.size() < 4 ? Intermediate : Invalid;
}

void NoteValueValidator::fixup(QString& text) const { text = withoutBlanks(text).toUpper(); }
