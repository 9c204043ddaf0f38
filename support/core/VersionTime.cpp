/*
 * Writes and compares dotted versions, converts ISO times to and from text, and puts ages into
 * words. The age text without a given time only adds the current clock and passes on to the other
 * one.
 */
#include "support/core/VersionTime.h"

#include <QStringList>

#include <algorithm>

QString versionText(uint8_t major, uint8_t minor, uint8_t patch) {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

bool isNewerVersion(const QString& current, const QString& other) {
    const QStringList a = current.split(QLatin1Char('.'));
    const QStringList b = other.split(QLatin1Char('.'));
    const int n = std::max(a.size(), b.size());
    auto part = [](const QStringList& parts, int i) {
        bool ok = false;
        const qlonglong v = i < parts.size() ? parts[i].toLongLong(&ok, 10) : 0;
        // ok stays false for a part past the end of the list and is cleared by text such as
        // "2-beta", so both count as 0.
        return ok ? v : 0;
    };
    for (int i = 0; i < n; ++i) {
        const qlonglong x = part(a, i), y = part(b, i);
        // The first differing part decides: for 1.2 against 1.10, 1 equals 1, then 10 > 2 makes
        // the second newer.
        if (x != y) return y > x;
    }
    return false;
}

// The Z is plain text in the format and converts nothing, so a local time would come out labelled
// as UTC.
QString isoUtcText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")); }

bool parseIsoDateTime(QDateTime& out, const QByteArray& text) {
    out = text.isNull() ? QDateTime() : QDateTime::fromString(QString::fromUtf8(text), Qt::ISODate);
    return out.isValid();
}

QString relativeTimeText(uint32_t secondsSinceEpoch) {
    return relativeTimeText(secondsSinceEpoch, QDateTime::currentSecsSinceEpoch());
}

QString relativeTimeText(uint32_t secondsSinceEpoch, qint64 now) {
    // Signed 64-bit arithmetic lets a moment ahead of now come out negative, which the first test
    // below words as "Moments ago".
    const qint64 s = now - qint64(secondsSinceEpoch);
    if (s < 60) return QStringLiteral("Moments ago");
    if (s < 180) return QStringLiteral("A few minutes ago");
    struct Band {
        qint64 unit;
        const char* text;
    };
    static const Band bands[] = {{31536000, "%1 year%2 ago"}, {2592000, "%1 month%2 ago"}, {604800, "%1 week%2 ago"},
                                 {86400, "%1 day%2 ago"},     {3600, "%1 hour%2 ago"},     {60, "%1 minute%2 ago"}};
    // The units run from largest to smallest, so the first one that fits is used, rounded down:
    // 5400 s is below a day, and 5400 / 3600 gives "1 hour ago".
    for (const Band& b : bands) {
        if (s < b.unit) continue;
        const qint64 count = s / b.unit;
        return QString::fromLatin1(b.text).arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
    }
    return QStringLiteral("Moments ago");
}
