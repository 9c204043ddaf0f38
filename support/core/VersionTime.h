#pragma once
// Texts of versions, times and ages shared by the windows, the update check
// and the patch browser.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// "1.16.2": each byte in decimal.
QString versionText(uint8_t major, uint8_t minor, uint8_t patch);
// Whether other names a later version than current: dot-separated parts
// compared as numbers, a missing or non-numeric part counting as 0, so
// 1.16.10 is newer than 1.16.9 and 1.16 equals 1.16.0.
bool isNewerVersion(const QString& current, const QString& other);

// "yyyy-MM-ddTHH:mm:ss.zzzZ" of the time as given (the caller passes UTC).
QString isoUtcText(const QDateTime& time);
// The ISO 8601 time of the text; false (and an invalid time) when it is none.
bool parseIsoDateTime(QDateTime& out, const QByteArray& text);

// The age of a moment (seconds since 1970 UTC) against now: "Moments ago",
// "A few minutes ago", "%1 minute%2 ago" ... "%1 year%2 ago".
QString relativeTimeText(uint32_t secondsSinceEpoch);
// The same against a given now, for callers that hold one.
QString relativeTimeText(uint32_t secondsSinceEpoch, qint64 nowSecondsSinceEpoch);
