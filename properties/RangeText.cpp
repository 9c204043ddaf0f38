#include "properties/RangeText.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

#include "properties/NoteText.h"

RangeValue::Ranges channelMaskToRanges(uint16_t mask) {
    RangeValue::Ranges out;
    int n = 0;
    while (n < 16) {
        if (!(mask & (1u << n))) {
            ++n;
            continue;
        }
        int end = n;
        while (end + 1 < 16 && (mask & (1u << (end + 1)))) ++end;
        out.emplace_back(uint8_t(n + 1), uint8_t(end + 1));
        n = end + 1;
    }
    return out;
}

RangeValue::Ranges rangeBytesToRanges(const uint8_t* bytes, int count) {
    RangeValue::Ranges out;
    if (!bytes) return out;
    count = std::min(count, 9);
    int i = 0;
    while (i < count) {
        const uint8_t b = bytes[i];
        if (b & 0x80) {
            if (i + 1 >= count) break;
            out.emplace_back(uint8_t(b & 0x7F), uint8_t(bytes[i + 1] & 0x7F));
            i += 2;
        } else {
            out.emplace_back(b, b);
            i += 1;
        }
    }
    return out;
}

namespace {

QString boundText(uint8_t v, bool noteNames) {
    if (!noteNames) return QString::number(v);
    NoteValue n{v >= 128 ? 127 : int(v), 0, 127, NoteValue::NOTE_NUMBER_KIND, NoteValue::DEFAULT_STYLE};
    return n.toString();
}

}  // namespace

QString rangesText(const RangeValue::Ranges& ranges, bool noteNames) {
    if (ranges.empty()) return QStringLiteral("None");
    QStringList items;
    for (const RangeValue::Range& r : ranges) {
        if (r.first == r.second)
            items << boundText(r.first, noteNames);
        else
            items << QStringLiteral("%1-%2").arg(boundText(r.first, noteNames), boundText(r.second, noteNames));
    }
    return items.join(QStringLiteral(", "));
}

void mergeRanges(RangeValue::Ranges& ranges) {
    // Sorted by low end, each range either joins the last kept one or starts anew.
    std::sort(ranges.begin(), ranges.end());
    RangeValue::Ranges merged;
    for (const RangeValue::Range& r : ranges) {
        if (!merged.empty() && int(r.first) <= int(merged.back().second) + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    ranges = std::move(merged);
}

bool parseRangeBound(const QString& token, bool noteNames, int min, int max, uint8_t* out) {
    int v = 0;
    if (noteNames) {
        const NoteValueValidator validator(
            NoteValue{0, min, max, NoteValue::NOTE_NUMBER_KIND, NoteValue::DEFAULT_STYLE});
        if (!validator.parse(token, &v)) return false;
    } else {
        bool ok = false;
        v = token.toInt(&ok, 10);
        if (!ok || v < min || v > max) return false;
    }
    if (v < 0 || v > 255) return false;
    if (out) *out = uint8_t(v);
    return true;
}

RangeValueValidator::RangeValueValidator(const RangeValue& value, QObject* parent)
    : RangeValueValidator(value.capacity, value.min, value.max, value.noteNames, parent) {}

RangeValueValidator::RangeValueValidator(int capacity, uint8_t min, uint8_t max, bool noteNames, QObject* parent)
    : QValidator(parent), capacity_(capacity), min_(min), max_(max), noteNames_(noteNames) {}

bool RangeValueValidator::parse(const QString& text, RangeValue* out, bool* overCapacity) const {
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace()) t += c;
    t = t.toUpper();

    // Note tokens take two octave digits: names under middle C = C5 reach octave 10.
    static const QRegularExpression numberItems(QStringLiteral("(?:^|,)(\\d+)-(\\d+)|(?:^|,)(\\d+)"));
    static const QRegularExpression noteItems(QStringLiteral(
        "(?:^|,)(\\d+|[A-Ga-g]#?-?[0-9]{1,2})-(\\d+|[A-Ga-g]#?-?[0-9]{1,2})|(?:^|,)(\\d+|[A-Ga-g]#?-?[0-9]{1,2})"));
    const QRegularExpression& items = noteNames_ ? noteItems : numberItems;

    RangeValue::Ranges ranges;
    QRegularExpressionMatchIterator it = items.globalMatch(t);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        uint8_t a = 0;
        uint8_t b = 0;
        if (m.capturedStart(1) >= 0) {
            if (parseRangeBound(m.captured(1), noteNames_, min_, max_, &a) &&
                parseRangeBound(m.captured(2), noteNames_, min_, max_, &b))
                ranges.emplace_back(std::min(a, b), std::max(a, b));
        } else if (parseRangeBound(m.captured(3), noteNames_, min_, max_, &a)) {
            ranges.emplace_back(a, a);
        }
    }
    mergeRanges(ranges);

    RangeValue result(capacity_, min_, max_, noteNames_, std::move(ranges));
    if (result.slotCount() > capacity_) {
        if (out) *out = RangeValue();
        if (overCapacity) *overCapacity = true;
        return false;
    }
    if (out) *out = std::move(result);
    if (overCapacity) *overCapacity = false;
    return true;
}

QValidator::State RangeValueValidator::validate(QString& text, int&) const {
    return parse(text, nullptr, nullptr) ? Acceptable : Intermediate;
}

void RangeValueValidator::fixup(QString&) const {}

namespace {

// The names of a message kind's data bytes; null where it has no such byte.
struct MessageFields {
    const char* first;
    const char* second;
};

// By message kind, in the order of the message-type list.
const MessageFields messageFields[] = {
    {"Note Number", "Velocity"},           // Note On
    {"Note Number", "Velocity"},           // Note Off
    {"Note Number", "Velocity"},           // Note On & Off
    {"CC Number", "Value"},                // Control Change
    {"Program Number", nullptr},           // Program Change
    {"Note Number", "Pressure"},           // Poly Aftertouch
    {"Pressure", nullptr},                 // Channel Pressure
    {"Pitch Bend LSB", "Pitch Bend MSB"},  // Pitch Bend
    {nullptr, nullptr},                    // Start
    {nullptr, nullptr},                    // Continue
    {nullptr, nullptr},                    // Stop
    {"Song Pos LSB", "Song Pos MSB"},      // Song Pos. Pointer
    {"Song", nullptr},                     // Song Select
};

// The kinds that carry a channel.
constexpr int LAST_CHANNEL_KIND = 7;

const char* fieldName(const char* name) { return name ? name : "N/A"; }

}  // namespace

QString transformFieldName(int index, int messageType) {
    static const char* const sources[] = {"Arg 1", "Arg 2", "Ch. Arg"};
    const bool known = messageType >= 0 && messageType < int(std::size(messageFields));
    const MessageFields fields = known ? messageFields[messageType] : MessageFields{nullptr, nullptr};
    if (index >= 0 && index < int(std::size(sources))) return QString::fromLatin1(sources[index]);
    if (index == 3) return QString::fromLatin1(fieldName(fields.first));
    if (index == 4) return QString::fromLatin1(fieldName(fields.second));
    if (index == 5 && messageType >= 0 && messageType <= LAST_CHANNEL_KIND) return QStringLiteral("Incoming Ch.");
    return QStringLiteral("N/A");
}

QStringList transformFieldNames(int count, int messageType) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << transformFieldName(i, messageType);
    return out;
}
