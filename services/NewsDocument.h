#pragma once
// The signed news document: signature check, JSON Schema (draft-04) check and
// the readers of its "latest" and "message" parts.
//
// Form: the text opens with {"signature": " then 344 Base64 characters of a
// 256-byte RSASSA-PSS signature, then ", and the second member at offset 362.
// The signed bytes are byte 0 and the bytes from 362 up to, not including, the
// last byte handed in (a download ends in a line break; the built-in copy is
// handed in with its terminating zero).

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "services/BuiltInKeys.h"

enum WhatsNewScenario {
    WNS_STARTUP = 1,
    WNS_RESERVED = 2,
    WNS_MENU = 3,
    WNS_EDITOR_UPDATE = 4,
    WNS_FIRMWARE_UPDATE = 5,
};

struct download_link_t {
    std::string url;
    std::string sha256;
};

enum NewsLink { NL_WINDOWS, NL_MACOS, NL_LINUX_X64, NL_LINUX_ARM, NL_FIRMWARE, NL_COUNT };

struct news_latest_t {
    uint32_t wversion = 0;  // up to 4294967295: an int would make a newer document look older
    std::string editorVersion;
    bool editorImportant = false;
    std::string firmwareVersion;
    bool firmwareImportant = false;
    download_link_t links[NL_COUNT];
};

struct news_message_t {
    int version = -1;
    QDateTime start;
    QDateTime end;
    QString contents;
    QString title;
};

constexpr size_t kNewsSignatureOffset = 15;
constexpr size_t kNewsSignatureChars = 344;
constexpr size_t kNewsBodyOffset = 362;

// A JSON object when every check passed, otherwise a null document.
rapidjson::Document parseNewsDocument(const char* text, size_t length, bool validate, DerKey key = newsPublicKey());
bool isNewsDocument(const rapidjson::Document& document);
bool validateJsonSchema(const rapidjson::Document& document, const char* schema, size_t length);
const char* newsSchemaText();
size_t newsSchemaLength();  // with the terminating zero

news_latest_t readNewsLatest(const rapidjson::Value& document);
download_link_t readDownloadLink(const rapidjson::Value& object);
bool readNewsMessage(news_message_t& message, const rapidjson::Value& document,
                     const QDateTime& now = QDateTime::currentDateTime());
bool isMessageActive(const news_message_t& message, const QDateTime& now = QDateTime::currentDateTime());

// The signed copy built into the program, and its length with the terminating zero.
const char* builtInNewsText();
size_t builtInNewsLength();
