#pragma once
// Reading a firmware file (".dfw") for this device and this editor: the header
// check is a function without messages (the fuzzers and the flash flows call
// it); readFirmwareFile words every refusal through the caller's error sink.

#include <QByteArray>
#include <QString>

#include <cstdint>

// Where the window shows errors ("Error" message boxes); tests record them.
class IErrorSink {
public:
    virtual void showError(const QString& title, const QString& text) = 0;

protected:
    ~IErrorSink() = default;
};

enum class FirmwareCheck : int {
    OK = 0,
    BAD_HEADER,      // not a firmware file, or a truncated one
    WRONG_DEVICE,    // firmware for another of the maker's products
    EDITOR_TOO_OLD,  // the file asks for a newer editor
};

struct FirmwareCheckResult {
    FirmwareCheck result = FirmwareCheck::BAD_HEADER;
    uint32_t deviceKind = 0;
    uint32_t minEditorVersion = 0;  // 0 for a version-1 header
};

// The device kind of this product in firmware headers and serial numbers.
constexpr uint32_t VELMORA_DEVICE_KIND = 1;

FirmwareCheckResult checkFirmwareFile(const QByteArray& file);
// The message of a refusal (empty for OK); path in native separators.
QString firmwareCheckText(const FirmwareCheckResult& check, const QString& path);
// Whether a downloaded firmware is the one offered: its SHA-256 as lower-case
// hexadecimal equals the offered text exactly (an upper-case offer never matches).
bool firmwareDigestMatches(const QByteArray& body, const QString& sha256);
// The file's bytes, or empty after a failure (shown through errors, titled "Error").
QByteArray readFirmwareFile(IErrorSink* errors, const QString& path);
