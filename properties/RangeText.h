#pragma once
// Range lists of the range filters: decoded from the record's storage forms,
// written as one line ("1-4, 7, 10-16") and read back by a validator that
// sorts, merges and limits what the user types. Also the names of the
// Transform pipe's value sources, which depend on the message type.

#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <QValidator>

#include <cstdint>

#include "properties/ParamValues.h"

// Runs of set bits of a 16-bit channel mask as 1-based channel ranges, ascending.
RangeValue::Ranges channelMaskToRanges(uint16_t mask);
// The range-filter byte list (at most nine bytes are read): a byte with bit 7
// set opens a range closed by the next byte, others are single values.
RangeValue::Ranges rangeBytesToRanges(const uint8_t* bytes, int count);
// "None", or the items joined with ", " ("a-b" or "a"); with noteNames the
// bounds are note texts in the application's display style.
QString rangesText(const RangeValue::Ranges& ranges, bool noteNames);
// Merges overlapping and touching ranges, then sorts and removes duplicates.
void mergeRanges(RangeValue::Ranges& ranges);
// One bound: a note (number or name) with noteNames, else a decimal number.
bool parseRangeBound(const QString& token, bool noteNames, int min, int max, uint8_t* out);

class RangeValueValidator : public QValidator {
public:
    explicit RangeValueValidator(const RangeValue& value, QObject* parent = nullptr);
    RangeValueValidator(int capacity, uint8_t min, uint8_t max, bool noteNames, QObject* parent = nullptr);

    // Items that do not parse are dropped; false with the over-capacity flag
    // when the rest takes more slots than the capacity.
    bool parse(const QString& text, RangeValue* out, bool* overCapacity) const;

    enum Verdict { ACCEPTED, UNREADABLE, OVER_CAPACITY };
    // What an editor may store: every item reads as a value or a range within
    // the bounds, at least one is given ("None" alone stands for no ranges),
    // and they fit the capacity. out is filled only when accepted.
    Verdict judge(const QString& text, RangeValue* out) const;

    // Acceptable when judge accepts, Intermediate otherwise (never Invalid).
    State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

    int capacity() const { return capacity_; }
    uint8_t min() const { return min_; }
    uint8_t max() const { return max_; }
    bool noteNames() const { return noteNames_; }

private:
    bool readItem(const QRegularExpressionMatch& match, RangeValue::Range* out) const;

    int capacity_;
    uint8_t min_;
    uint8_t max_;
    bool noteNames_;
};

// Transform value sources by message type: "Arg 1", "Arg 2", "Ch. Arg", then the
// type's two data fields and "Incoming Ch."; "N/A" where a type has no such field.
QString transformFieldName(int index, int messageType);
QStringList transformFieldNames(int count, int messageType);
