#pragma once
// Anonymous usage events: one factory per event key, the compact JSON record
// each is stored as, and the helpers that keep personal data out of it.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <utility>
#include <vector>

#include "velmora/Version.h"

// The editor version the records, the launch event and the upload name.
inline constexpr const char* kEditorVersionText = velmora::VERSION_TEXT;

class TelemetryEvent {
public:
    explicit TelemetryEvent(const char* name);

    // Writable property; an absent key is inserted as an invalid value first.
    QVariant& operator[](const char* key);
    QVariant value(const char* key) const;

    const QString& name() const { return name_; }
    const QUuid& eventId() const { return eventId_; }
    const QUuid& installId() const { return installId_; }
    const QUuid& sessionId() const { return sessionId_; }
    const QDateTime& time() const { return time_; }
    void setInstallId(const QUuid& id) { installId_ = id; }
    void setSessionId(const QUuid& id) { sessionId_ = id; }
    void setTime(const QDateTime& time) { time_ = time; }
    // Keys in the order they were first set.
    const std::vector<std::pair<QByteArray, QVariant>>& properties() const { return properties_; }

private:
    QString name_;
    QUuid eventId_;
    QUuid installId_;
    QUuid sessionId_;
    QDateTime time_;
    std::vector<std::pair<QByteArray, QVariant>> properties_;
};

// One port-name table (2 directions x 16 ports) measured against tables A and B.
struct port_name_stats_t {
    uint32_t po = 0, pi = 0, pc = 0;     // ports 0-7: equal to A, else equal to B, else other
    uint32_t vo = 0, vi = 0, vc = 0;     // the same for ports 8-15
    uint32_t min = 0, max = 0, avg = 0;  // lengths of the non-empty names in UTF-16 units
};

// names, a and b: 32 entries each, direction x 16 + port.
port_name_stats_t portNameStats(const QStringList& names, const QStringList& a, const QStringList& b);

// SHA-256 of the text's UTF-8 bytes, Base64url without padding (43 characters).
QString hashSerial(const QString& serialText);
void addPortNameStats(TelemetryEvent& event, char prefix, const port_name_stats_t& stats);

// The record stored (encrypted) per event: compact JSON, members sorted by key.
QByteArray encodeEventRecord(const TelemetryEvent& event);

// Device texts the device events carry: the serial number's text (hashed here),
// the hardware and firmware version texts.
struct DeviceTexts {
    QString serial;
    QString hardware;
    QString firmware;
};

TelemetryEvent launchEvent(bool sendingOn, bool automaticUpdateCheck);
TelemetryEvent exitEvent();
TelemetryEvent connectEvent(const DeviceTexts& device, int connectResult, int runMode);
TelemetryEvent disconnectEvent(const QString& serialText);
TelemetryEvent syncErrorEvent(const QString& serialText, int code, const QString& message, bool duringUpgrade,
                              bool stageNonZero);
TelemetryEvent fwUpStartEvent(int kind, const DeviceTexts& device, const QString& offeredVersion,
                              const QString& fileOrUrl);
TelemetryEvent fwUpDoneEvent(int kind, const DeviceTexts& device, int step, int error, const QString& lastStatus,
                             int lastCode);
TelemetryEvent insertPreviewEvent(int source, int result, uint32_t mergesOpened, uint32_t mergesApplied,
                                  uint32_t showMainNames, uint32_t showInsertedNames);
TelemetryEvent lhPatchShownEvent(int id, const QString& title, const QString& url, bool dropped);
TelemetryEvent lhPatchImportedEvent(int id, const QString& title, const QString& url, bool dropped, int result);
TelemetryEvent mergeNamesEvent(int source, int result, const port_name_stats_t& preset,
                               const port_name_stats_t& deviceDefaults);
TelemetryEvent portNameEditEvent(int source, int result, const port_name_stats_t& stats);
TelemetryEvent msgShownEvent(int version, bool differs);
TelemetryEvent telemetrySettingChangeEvent(bool sending);
TelemetryEvent updateCheckSettingChangeEvent(bool automaticCheck);
TelemetryEvent wnShownEvent(int scenario, const QString& editorVersion, const QString& firmwareVersion,
                            bool editorNewer, bool firmwareNewer, bool required);
TelemetryEvent wnStartedEvent(int result, const QString& text = QString());
TelemetryEvent wnClosedEvent();
