/*
 * Fits text into byte-limited fields and reads it back, refusing lengths outside the field's
 * range.
 */
#include "device/Utf8.h"

QByteArray utf8Truncated(const QString& text, int n) {
    QByteArray bytes = text.toUtf8();
    if (n < 0) n = 0;
    if (bytes.size() <= n) return bytes;
    // Cutting 61 C3 A9 to 2 bytes backs up from A9 to 1.
    int k = n;
    while (k > 0 && (uint8_t(bytes[k]) & 0xC0) == 0x80) --k;
    bytes.truncate(k);
    return bytes;
}

QString deviceNameText(const uint8_t* bytes, size_t n) {
    if (bytes == nullptr || n < 1 || n > 32) return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes), int(n));
}
