/*
 * Defines a two-table SQLite queue in which each event row points through key_id at a row of keys,
 * with the statements that fill, read and prune both tables.
 */
#pragma once
// The queue file's schema and statements, word for word as the service runs them.

namespace telemetry_sql {

inline constexpr const char* kCreateTelemetry =
    "CREATE TABLE IF NOT EXISTS telemetry (id INTEGER PRIMARY KEY, key_id INTEGER, event BLOB)";
// AUTOINCREMENT keeps a deleted key's id from being reused, so a leftover event cannot join to a
// newer key.
inline constexpr const char* kCreateKeys =
    "CREATE TABLE IF NOT EXISTS keys (id INTEGER PRIMARY KEY AUTOINCREMENT, key BLOB UNIQUE, ts INTEGER)";
inline constexpr const char* kInsertEvent = "INSERT INTO telemetry (key_id, event) VALUES (?, ?)";
inline constexpr const char* kInsertKey = "INSERT INTO keys (key, ts) VALUES (?, ?)";
// Events whose key row is gone drop out of the inner join.
inline constexpr const char* kSelectBatch =
    "SELECT telemetry.id, key, event FROM telemetry INNER JOIN keys ON keys.id = telemetry.key_id "
    "ORDER BY key_id ASC, telemetry.id ASC LIMIT ?";
// rowid is the same value as id, an INTEGER PRIMARY KEY.
inline constexpr const char* kDeleteEvent = "DELETE FROM telemetry WHERE rowid = ?";
inline constexpr const char* kTouchKey = "UPDATE keys SET ts = ? WHERE id = ?";
inline constexpr const char* kDeleteOldKeys =
    "DELETE FROM keys WHERE ts <= ? AND id IN (SELECT keys.id FROM keys LEFT JOIN telemetry ON "
    "telemetry.key_id = keys.id WHERE telemetry.key_id IS NULL)";
inline constexpr const char* kDeleteOrphans =
    "DELETE FROM telemetry WHERE id IN (SELECT telemetry.id FROM telemetry LEFT JOIN keys ON "
    "telemetry.key_id = keys.id WHERE keys.id IS NULL)";

}  // namespace telemetry_sql
