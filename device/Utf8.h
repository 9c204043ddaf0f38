#pragma once
// Texts the device stores in byte-limited fields.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The text's UTF-8 bytes cut to at most n bytes without splitting a character.
QByteArray utf8Truncated(const QString& text, int n);

// Device bytes read as UTF-8 when there are 1 to 32 of them, else the empty text.
QString deviceNameText(const uint8_t* bytes, size_t n);
