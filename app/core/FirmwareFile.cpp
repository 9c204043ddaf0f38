#include "app/core/FirmwareFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "device/FirmwareFlash.h"
#include "device/FirmwareHeader.h"
#include "support/core/WebOrigin.h"

FirmwareCheckResult checkFirmwareFile(const QByteArray& file) {
    FirmwareCheckResult out;
    fw_header_t header{};
    uint32_t size = sizeof header;
    if (!parseFirmwareHeader(&header, &size, reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())))
        return out;
    out.deviceKind = header.deviceKind;
    out.minEditorVersion = header.headerVersion >= 2 ? header.minEditorVersion : 0;
    if (header.deviceKind != VELMORA_DEVICE_KIND)
        out.result = FirmwareCheck::WRONG_DEVICE;
    else if (out.minEditorVersion > EDITOR_FIRMWARE_VERSION)
        out.result = FirmwareCheck::EDITOR_TOO_OLD;
    else
        out.result = FirmwareCheck::OK;
    return out;
}

QString firmwareCheckText(const FirmwareCheckResult& check, const QString& path) {
    switch (check.result) {
    case FirmwareCheck::BAD_HEADER:
        // Said aloud: a silent refusal leaves the user wondering whether anything happened.
        return QStringLiteral("File %1 is not a firmware file!").arg(path);
    case FirmwareCheck::WRONG_DEVICE:
        return QStringLiteral("File %1 contains firmware for some other Dravik device than Velmora.").arg(path);
    case FirmwareCheck::EDITOR_TOO_OLD: {
        const uint32_t v = check.minEditorVersion;
        return QStringLiteral("File %1 requires editor to be at least version %2.%3.%4! Check for Editor updates on ")
                   .arg(path)
                   .arg((v >> 16) & 0xFF)
                   .arg((v >> 8) & 0xFF)
                   .arg(v & 0xFF) +
               productPageUrl() + QStringLiteral(" to flash it.");
    }
    default:
        return QString();
    }
}

QByteArray readFirmwareFile(IErrorSink* errors, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errors) errors->showError("Error", QStringLiteral("File %1 couldn't be opened for reading!").arg(shown));
        return QByteArray();
    }
    const QByteArray bytes = file.readAll();
    const FirmwareCheckResult check = checkFirmwareFile(bytes);
    if (check.result == FirmwareCheck::OK) return bytes;
    const QString text = firmwareCheckText(check, shown);
    if (errors && !text.isEmpty()) errors->showError("Error", text);
    return QByteArray();
}

bool firmwareDigestMatches(const QByteArray& body, const QString& sha256) {
    return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()) == sha256;
}
