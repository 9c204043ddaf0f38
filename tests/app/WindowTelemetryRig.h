#pragma once
// The usage records a window writes, read back from its queue file. Windows of
// the tests seal them with a throw-away key whose private half the test holds.

#include <sqlite3.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringList>
#include <string>
#include <vector>

#include "services/EditorTelemetry.h"
#include "services/Encryption.h"
#include "tests/services/TestCrypto.h"

// The window's envelope over key's public half.
inline IEncryptionAPI* sealedFor(const TestRsaKey& key) {
    const std::string& der = key.publicDer();
    return new Encryption(der.data(), int(der.size()));
}
inline const TestRsaKey& windowTelemetryKey() {
    static const TestRsaKey key;
    return key;
}

// Where a window constructed now keeps its queue.
inline QString telemetryQueuePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .absoluteFilePath(QString::fromLatin1(EditorTelemetry::kDatabaseName));
}

// Every queued record, decrypted, in the order it was written.
inline std::vector<QJsonObject> queuedRecords(const TestRsaKey& sealedWith,
                                              const QString& path = telemetryQueuePath()) {
    std::vector<QJsonObject> out;
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT key, event FROM telemetry JOIN keys ON keys.id = telemetry.key_id "
                           "ORDER BY telemetry.id",
                           -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            auto blob = [s](int column) {
                return std::string(static_cast<const char*>(sqlite3_column_blob(s, column)),
                                   size_t(sqlite3_column_bytes(s, column)));
            };
            std::string plain;
            const std::string key = sealedWith.unwrap(blob(0));
            if (key.empty() || !decryptRecord(key, blob(1), plain)) {
                out.push_back(QJsonObject{{"undecryptable", true}});
                continue;
            }
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(plain)).object());
        }
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return out;
}

inline QStringList recordNames(const std::vector<QJsonObject>& records) {
    QStringList out;
    for (const QJsonObject& r : records) out << r.value("u").toString();
    return out;
}

// The properties of the first record of that name (empty when none).
inline QJsonObject recordOf(const std::vector<QJsonObject>& records, const char* name) {
    for (const QJsonObject& r : records)
        if (r.value("u").toString() == QLatin1String(name)) return r.value("z").toObject();
    return {};
}
