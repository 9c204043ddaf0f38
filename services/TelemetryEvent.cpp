/*
 * Builds the telemetry events and turns them into JSON. Each builder function names an event and
 * fills its short property keys through operator[]; encodeEventRecord later wraps these properties
 * with the time, ids and editor version. jsonOf knows only bool, int, uint and string values, so a
 * builder has to convert anything else first. Port name figures are counted by portNameStats and
 * added under a prefix by addPortNameStats.
 */
#include "services/TelemetryEvent.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOperatingSystemVersion>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>

#include "support/core/Platform.h"

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The 16 bytes of an id become 22 characters, as the trailing equals signs are left out.
QString idText(const QUuid& id) { return QString::fromLatin1(id.toRfc4122().toBase64(kBase64Url)); }

// The final Z is literal text and converts nothing, so the time passed in must already be UTC, as
// the constructor makes it.
QString utcText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")); }

QJsonValue jsonOf(const QVariant& v) {
    switch (int(v.type())) {
    case QVariant::Bool:
        return v.toBool();
    case QVariant::Int:
        return v.toInt();
    case QVariant::UInt:
        // A double holds every 32-bit value exactly, while an int would turn 4294967295 negative.
        return double(v.toUInt());
    case QVariant::String:
        return v.toString();
    default:
        // Other types, a 64-bit integer or a double among them, go out as JSON null without any
        // error.
        return QJsonValue();
    }
}

void addDevice(TelemetryEvent& e, const DeviceTexts& d, bool withSerial = true) {
    if (withSerial) e["sn"] = hashSerial(d.serial);
    e["hw"] = d.hardware;
    e["sw"] = d.firmware;
}

}  // namespace

TelemetryEvent::TelemetryEvent(const char* name)
    : name_(QString::fromLatin1(name)), eventId_(QUuid::createUuid()), time_(QDateTime::currentDateTimeUtc()) {}

// Adds an empty property when the key is new, so even reading through this operator can change the
// event; value() looks a key up without adding it.
QVariant& TelemetryEvent::operator[](const char* key) {
    const QByteArray k(key);
    auto it = std::find_if(properties_.begin(), properties_.end(), [&](const auto& p) { return p.first == k; });
    if (it != properties_.end()) return it->second;
    properties_.emplace_back(k, QVariant());
    return properties_.back().second;
}

QVariant TelemetryEvent::value(const char* key) const {
    const QByteArray k(key);
    for (const auto& p : properties_)
        if (p.first == k) return p.second;
    return {};
}

// Sorts each name by where it matches: the same position in a, else in b, else changed. A position
// past the end of a list counts as no match there, so the lists may differ in length.
port_name_stats_t portNameStats(const QStringList& names, const QStringList& a, const QStringList& b) {
    port_name_stats_t s;
    uint64_t sum = 0;
    uint32_t nonEmpty = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        // Positions run in blocks of 16, the first eight counted in the p fields and the next
        // eight in the v fields: 3 and 19 are p, 8 and 31 are v.
        const bool virtualPort = (i % 16) >= 8;
        uint32_t& same = virtualPort ? s.vo : s.po;
        uint32_t& inherited = virtualPort ? s.vi : s.pi;
        uint32_t& changed = virtualPort ? s.vc : s.pc;
        if (i < a.size() && name == a[i])
            ++same;
        else if (i < b.size() && name == b[i])
            ++inherited;
        else
            ++changed;
        // Empty names were counted above but stay out of the length figures.
        if (name.isEmpty()) continue;
        const uint32_t length = uint32_t(name.size());
        // The first non-empty name sets the minimum, so the starting value cannot win as the
        // smallest.
        s.min = nonEmpty == 0 ? length : std::min(s.min, length);
        s.max = std::max(s.max, length);
        sum += length;
        ++nonEmpty;
    }
    // Rounds down: lengths 3, 4 and 4 give 11 / 3 = 3. With no non-empty name the division is
    // skipped.
    s.avg = nonEmpty == 0 ? 0 : uint32_t(sum / nonEmpty);
    return s;
}

// The 32-byte digest becomes 43 characters. No salt goes in, so one serial gives the same text in
// every event and events of one device can be matched.
QString hashSerial(const QString& serialText) {
    const QByteArray digest = QCryptographicHash::hash(serialText.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(kBase64Url));
}

void addPortNameStats(TelemetryEvent& event, char prefix, const port_name_stats_t& stats) {
    const std::pair<const char*, uint32_t> fields[] = {
        {"po", stats.po}, {"pi", stats.pi},   {"pc", stats.pc},   {"vo", stats.vo},   {"vi", stats.vi},
        {"vc", stats.vc}, {"min", stats.min}, {"max", stats.max}, {"avg", stats.avg},
    };
    for (const auto& f : fields) {
        // Prefix 'd' with "avg" gives "davg", and 'p' with "po" gives "ppo".
        const QByteArray key = QByteArray(1, prefix) + f.first;
        event[key.constData()] = QVariant(uint(f.second));
    }
}

// QJsonObject keeps its keys sorted, so the text follows key order and not the order of these
// inserts.
QByteArray encodeEventRecord(const TelemetryEvent& event) {
    QJsonObject props;
    for (const auto& p : event.properties()) props.insert(QString::fromLatin1(p.first), jsonOf(p.second));
    QJsonObject record;
    record.insert(QStringLiteral("_"), utcText(event.time()));
    record.insert(QStringLiteral("i"), idText(event.eventId()));
    record.insert(QStringLiteral("u"), event.name());
    record.insert(QStringLiteral("v"), 1);
    record.insert(QStringLiteral("w"), QString::fromLatin1(kEditorVersionText));
    // The constructor sets only the name, event id and time; the session and install ids have to
    // be supplied before this call.
    record.insert(QStringLiteral("x"), idText(event.sessionId()));
    record.insert(QStringLiteral("y"), idText(event.installId()));
    record.insert(QStringLiteral("z"), props);
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

TelemetryEvent launchEvent(bool sendingOn, bool automaticUpdateCheck) {
    TelemetryEvent e("launch");
    e["p"] = platformName();
    e["v"] = QString::fromLatin1(kEditorVersionText);
    e["t"] = sendingOn;
    e["u"] = automaticUpdateCheck;
    e["bca"] = QSysInfo::buildCpuArchitecture();
    // Differs from the build architecture when the program runs under emulation.
    e["cca"] = QSysInfo::currentCpuArchitecture();
    e["ba"] = QSysInfo::buildAbi();
    e["pt"] = QSysInfo::productType();
    e["pv"] = QSysInfo::productVersion();
    e["kt"] = QSysInfo::kernelType();
    e["kv"] = QSysInfo::kernelVersion();
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    // Cast because jsonOf would turn the enum into null.
    e["osvt"] = int(os.type());
    // Qt reports -1 for a version part it does not know.
    e["osv1"] = os.majorVersion();
    e["osv2"] = os.minorVersion();
    e["osv3"] = os.microVersion();
    return e;
}

TelemetryEvent exitEvent() { return TelemetryEvent("exit"); }

TelemetryEvent connectEvent(const DeviceTexts& device, int connectResult, int runMode) {
    TelemetryEvent e("connect");
    e["sn"] = hashSerial(device.serial);
    e["r"] = connectResult;
    e["m"] = runMode;
    e["p"] = 0;
    // The serial hash is already set above, hence false; this adds only the hardware and firmware
    // texts.
    addDevice(e, device, false);
    return e;
}

TelemetryEvent disconnectEvent(const QString& serialText) {
    TelemetryEvent e("disconnect");
    e["sn"] = hashSerial(serialText);
    return e;
}

TelemetryEvent syncErrorEvent(const QString& serialText, int code, const QString& message, bool duringUpgrade,
                              bool stageNonZero) {
    TelemetryEvent e("sync_error");
    e["sn"] = hashSerial(serialText);
    e["r"] = code;
    e["e"] = message;
    e["s"] = duringUpgrade ? 1 : 0;
    e["f"] = stageNonZero;
    return e;
}

TelemetryEvent fwUpStartEvent(int kind, const DeviceTexts& device, const QString& offeredVersion,
                              const QString& fileOrUrl) {
    TelemetryEvent e("fw_up_start");
    e["t"] = kind;
    addDevice(e, device);
    // Only kind 0 reports the offered version; any other kind reports the fixed word "offline".
    e["ov"] = kind == 0 ? offeredVersion : QStringLiteral("offline");
    e["fn"] = fileOrUrl;
    return e;
}

// Repeats the kind and device keys of fw_up_start, so the start and the end of an update can be
// compared field by field.
TelemetryEvent fwUpDoneEvent(int kind, const DeviceTexts& device, int step, int error, const QString& lastStatus,
                             int lastCode) {
    TelemetryEvent e("fw_up_done");
    e["t"] = kind;
    addDevice(e, device);
    e["st"] = step;
    e["er"] = error;
    e["lt"] = lastStatus;
    e["lc"] = lastCode;
    return e;
}

TelemetryEvent insertPreviewEvent(int source, int result, uint32_t mergesOpened, uint32_t mergesApplied,
                                  uint32_t showMainNames, uint32_t showInsertedNames) {
    TelemetryEvent e("insert_preview");
    e["s"] = source;
    e["r"] = result;
    e["mst"] = uint(mergesOpened);
    e["mat"] = uint(mergesApplied);
    e["snamt"] = uint(showMainNames);
    e["snait"] = uint(showInsertedNames);
    return e;
}

TelemetryEvent lhPatchShownEvent(int id, const QString& title, const QString& url, bool dropped) {
    TelemetryEvent e("lh_patch_shown");
    e["i"] = id;
    e["t"] = title;
    e["u"] = url;
    e["d"] = dropped;
    return e;
}

// Carries the same four keys as lh_patch_shown, plus the result.
TelemetryEvent lhPatchImportedEvent(int id, const QString& title, const QString& url, bool dropped, int result) {
    TelemetryEvent e("lh_patch_imported");
    e["i"] = id;
    e["t"] = title;
    e["u"] = url;
    e["d"] = dropped;
    e["r"] = result;
    return e;
}

TelemetryEvent mergeNamesEvent(int source, int result, const port_name_stats_t& preset,
                               const port_name_stats_t& deviceDefaults) {
    TelemetryEvent e("merge_names");
    e["s"] = source;
    e["r"] = result;
    // The two prefixes keep the sets apart: nine keys with p, nine with d, and with s and r the
    // event has 20 properties.
    addPortNameStats(e, 'p', preset);
    addPortNameStats(e, 'd', deviceDefaults);
    return e;
}

TelemetryEvent portNameEditEvent(int source, int result, const port_name_stats_t& stats) {
    TelemetryEvent e("port_name_edit");
    e["s"] = source;
    e["r"] = result;
    // Source 1 uses the prefix that merge_names gives to device defaults, any other source the one
    // for the preset, so the keys mean the same in both events.
    addPortNameStats(e, source == 1 ? 'd' : 'p', stats);
    return e;
}

TelemetryEvent msgShownEvent(int version, bool differs) {
    TelemetryEvent e("msg_shown");
    e["v"] = version;
    e["f"] = differs;
    return e;
}

// Shares its event name with the update check setting. Only the key tells them apart, "t" here and
// "u" there, the same letters launchEvent uses for these two settings.
TelemetryEvent telemetrySettingChangeEvent(bool sending) {
    TelemetryEvent e("setting_change");
    e["t"] = sending;
    return e;
}

TelemetryEvent updateCheckSettingChangeEvent(bool automaticCheck) {
    TelemetryEvent e("setting_change");
    e["u"] = automaticCheck;
    return e;
}

TelemetryEvent wnShownEvent(int scenario, const QString& editorVersion, const QString& firmwareVersion,
                            bool editorNewer, bool firmwareNewer, bool required) {
    TelemetryEvent e("wn_shown");
    e["s"] = scenario;
    e["ev"] = editorVersion;
    e["fv"] = firmwareVersion;
    e["eu"] = editorNewer;
    e["fu"] = firmwareNewer;
    e["fr"] = required;
    return e;
}

TelemetryEvent wnStartedEvent(int result, const QString& text) {
    TelemetryEvent e("wn_started");
    // Here "s" holds the result, while insert_preview, merge_names and port_name_edit keep the
    // source in "s" and the result in "r".
    e["s"] = result;
    e["v"] = text;
    return e;
}

// Has no properties, so its record carries an empty "z" object, as the exit event does.
TelemetryEvent wnClosedEvent() { return TelemetryEvent("wn_closed"); }
