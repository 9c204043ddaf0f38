/*
 * Formats a version with lower-case hexadecimal: (2, 0x1F) gives "2.1f".
 */
#include "support/core/DeviceVersion.h"

QString hardwareVersionText(uint8_t major, uint8_t minor) {
    return QStringLiteral("%1.%2").arg(major).arg(minor, 2, 16, QLatin1Char('0'));
}
