/*
 * Converts lists of number ranges between a channel mask, packed filter bytes, display text and
 * typed text. Typed text is read in two ways: parse picks out the items it can read, while judge,
 * which validate relies on, first insists that each item is readable whole and then leaves merging
 * and the capacity test to parse. Both share readItem, so the limits and the order of the ends are
 * treated alike. The last part is separate and names the fields of a transform from a table
 * indexed by message kind.
 */
#include "properties/RangeText.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

#include "properties/NoteText.h"

// Each run of set bits becomes one range, with bit 0 as channel 1. The mask 0x8007 gives 1-3 and
// 16-16, and a mask of 0 gives an empty list.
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
        // Goes on behind the run, so no bit is reported twice.
        n = end + 1;
    }
    return out;
}

// A byte with its top bit set starts a range and the next byte ends it; other bytes stand alone.
// So 188, 72, 64 gives 60-72 and 64-64.
RangeValue::Ranges rangeBytesToRanges(const uint8_t* bytes, int count) {
    RangeValue::Ranges out;
    if (!bytes) return out;
    // No more than nine bytes are read, whatever count says. A count of zero or less gives an
    // empty list.
    count = std::min(count, 9);
    int i = 0;
    while (i < count) {
        const uint8_t b = bytes[i];
        if (b & 0x80) {
            // A range start in the last position has no end byte to read, so it is dropped.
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
    // Note values stop at 127, so a larger byte is shown as note 127.
    NoteValue n{v >= 128 ? 127 : int(v), 0, 127, NoteValue::NOTE_NUMBER_KIND, NoteValue::DEFAULT_STYLE};
    return n.toString();
}

}  // namespace

QString rangesText(const RangeValue::Ranges& ranges, bool noteNames) {
    // judge takes this word back as the empty list, so the two must change together.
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
        // The 1 added joins ranges that merely touch: 1-3 and 4-6 become 1-6, while 1-3 and 5-6
        // stay apart. Taking the larger end keeps 1-10 whole when 2-3 follows it.
        if (!merged.empty() && int(r.first) <= int(merged.back().second) + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    ranges = std::move(merged);
}

// Writes out only on success, and out may be null when just the check is wanted.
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
    // The limits are plain ints, so a value within them might still not fit the byte it is stored
    // in.
    if (v < 0 || v > 255) return false;
    if (out) *out = uint8_t(v);
    return true;
}

RangeValueValidator::RangeValueValidator(const RangeValue& value, QObject* parent)
    : RangeValueValidator(value.capacity, value.min, value.max, value.noteNames, parent) {}

RangeValueValidator::RangeValueValidator(int capacity, uint8_t min, uint8_t max, bool noteNames, QObject* parent)
    : QValidator(parent), capacity_(capacity), min_(min), max_(max), noteNames_(noteNames) {}

namespace {

// With the blanks gone, 3 - 5 reads as 3-5, and upper case lets judge accept None in any spelling
// of case.
QString blanklessUpper(const QString& text) {
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace()) t += c;
    return t.toUpper();
}

// Note tokens take two octave digits: names under middle C = C5 reach octave 10.
QString itemRegex(const char* form, bool noteNames) {
    // arg fills each %1 of the form with the same token. The forms keep it in parentheses, since
    // the bar in the note token would otherwise split the whole pattern.
    return QString::fromLatin1(form).arg(noteNames ? QStringLiteral("\\d+|[A-Ga-g]#?-?[0-9]{1,2}")
                                                   : QStringLiteral("\\d+"));
}

// Items found anywhere in a text: what lies between them is passed over.
// Groups 1 and 2 are the ends of a range, group 3 a single value.
const QRegularExpression& itemPattern(bool noteNames) {
    // The range form stands before the single one; the other way round, 3-5 would match as 3
    // alone.
    static const char* const form = "(?:^|,)(%1)-(%1)|(?:^|,)(%1)";
    static const QRegularExpression numbers(itemRegex(form, false));
    static const QRegularExpression notes(itemRegex(form, true));
    return noteNames ? notes : numbers;
}

// One whole item between commas, with the same groups.
const QRegularExpression& wholeItemPattern(bool noteNames) {
    // The anchors refuse an item with anything left over: 3-5X fails here, though itemPattern
    // would find 3-5 in it.
    static const char* const form = "^(%1)-(%1)$|^(%1)$";
    static const QRegularExpression numbers(itemRegex(form, false));
    static const QRegularExpression notes(itemRegex(form, true));
    return noteNames ? notes : numbers;
}

}  // namespace

bool RangeValueValidator::readItem(const QRegularExpressionMatch& m, RangeValue::Range* out) const {
    uint8_t a = 0;
    uint8_t b = 0;
    // The start is -1 for a group that took no part, so this tells a range from a single value.
    // Ends typed backwards are swapped, and one bad end fails the item.
    if (m.capturedStart(1) >= 0) {
        if (!parseRangeBound(m.captured(1), noteNames_, min_, max_, &a) ||
            !parseRangeBound(m.captured(2), noteNames_, min_, max_, &b))
            return false;
        *out = {std::min(a, b), std::max(a, b)};
        return true;
    }
    if (!parseRangeBound(m.captured(3), noteNames_, min_, max_, &a)) return false;
    *out = {a, a};
    return true;
}

bool RangeValueValidator::parse(const QString& text, RangeValue* out, bool* overCapacity) const {
    RangeValue::Ranges ranges;
    QRegularExpressionMatchIterator it = itemPattern(noteNames_).globalMatch(blanklessUpper(text));
    while (it.hasNext()) {
        RangeValue::Range r;
        // Items outside the limits are skipped without failing the text. With limits 1 to 16, the
        // text 3-5,99,5-7 gives 3-7.
        if (readItem(it.next(), &r)) ranges.push_back(r);
    }
    mergeRanges(ranges);

    RangeValue result(capacity_, min_, max_, noteNames_, std::move(ranges));
    // Measured after merging, so 1-3,4-6 counts as the single range 1-6.
    if (result.slotCount() > capacity_) {
        // A list that is too long comes back as a default value, not as a shortened list.
        if (out) *out = RangeValue();
        if (overCapacity) *overCapacity = true;
        return false;
    }
    if (out) *out = std::move(result);
    if (overCapacity) *overCapacity = false;
    return true;
}

RangeValueValidator::Verdict RangeValueValidator::judge(const QString& text, RangeValue* out) const {
    const QString t = blanklessUpper(text);
    if (t == QLatin1String("NONE")) {
        if (out) *out = RangeValue(capacity_, min_, max_, noteNames_, {});
        return ACCEPTED;
    }
    // parse passes over what it cannot read; an entry must not lose any of it.
    bool any = false;
    // Empty parts are skipped, so a trailing or doubled comma does no harm.
    for (const QString& item : t.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = wholeItemPattern(noteNames_).match(item);
        RangeValue::Range r;
        if (!m.hasMatch() || !readItem(m, &r)) return UNREADABLE;
        any = true;
    }
    // Empty text and bare commas hold no item. An empty list has to be entered as None.
    if (!any) return UNREADABLE;
    bool over = false;
    // By now each item has been read whole, and parse fails only over capacity, so its false has
    // just this one meaning.
    if (!parse(t, out, &over)) return OVER_CAPACITY;
    return ACCEPTED;
}

// Never answers Invalid, because a line edit refuses keystrokes that lead there and a half-typed
// 3- could not be entered.
QValidator::State RangeValueValidator::validate(QString& text, int&) const {
    return judge(text, nullptr) == ACCEPTED ? Acceptable : Intermediate;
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

// Indexes 0 to 2 have fixed names, 3 and 4 name the message's data bytes and 5 is its channel.
// Index 4 with type 4, Program Change, gives N/A, as that message has no second byte.
QString transformFieldName(int index, int messageType) {
    static const char* const sources[] = {"Arg 1", "Arg 2", "Ch. Arg"};
    // An unknown type leaves both data names null. Indexes 3 and 4 then read N/A, while the first
    // three keep their names.
    const bool known = messageType >= 0 && messageType < int(std::size(messageFields));
    const MessageFields fields = known ? messageFields[messageType] : MessageFields{nullptr, nullptr};
    if (index >= 0 && index < int(std::size(sources))) return QString::fromLatin1(sources[index]);
    if (index == 3) return QString::fromLatin1(fieldName(fields.first));
    if (index == 4) return QString::fromLatin1(fieldName(fields.second));
    // Relies on the table listing the kinds with a channel first, up to Pitch Bend at position 7.
    // A kind inserted among them moves that limit.
    if (index == 5 && messageType >= 0 && messageType <= LAST_CHANNEL_KIND) return QStringLiteral("Incoming Ch.");
    return QStringLiteral("N/A");
}

// The position in the list is the field index. A count of zero or less gives an empty list.
QStringList transformFieldNames(int count, int messageType) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << transformFieldName(i, messageType);
    return out;
}
