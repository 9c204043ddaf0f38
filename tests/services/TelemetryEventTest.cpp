/*
 * Checks what a telemetry event holds and how it is written out, without a queue or a server.
 * Events are filled through indexing or by the factory functions, and the encoder turns one into a
 * single JSON record with its ids, time and properties. The order of properties in memory is
 * pinned through their keys, while the record itself has its keys sorted. Serial numbers and port
 * names are checked in the reduced form in which events carry them, as hashes and as counts.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "services/TelemetryEvent.h"

namespace {

// Gives stem0 to stem31. The first ten names have two characters and the others three, which the
// length figures further down depend on.
QStringList names32(const QString& stem) {
    QStringList list;
    for (int i = 0; i < 32; ++i) list << QStringLiteral("%1%2").arg(stem).arg(i);
    return list;
}

// Keeps the order in which the properties were added, so a comparison of the joined keys also
// catches a changed order.
QStringList keysOf(const TelemetryEvent& event) {
    QStringList keys;
    for (const auto& p : event.properties()) keys << QString::fromLatin1(p.first);
    return keys;
}

}  // namespace

TEST(TelemetryEvent, RecordIsCompactSortedJsonWithBase64UrlIds) {
    TelemetryEvent event("connect");
    event["sn"] = QStringLiteral("h\u00e9");
    event["r"] = -3;
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so a detour through int
    // would show as a negative number.
    event["u"] = QVariant(uint(4000000000u));
    event["f"] = true;
    event.setTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 67), Qt::UTC));
    // In plain Base64 this id contains a slash, and the session id below a slash and a plus. Both
    // show that the URL alphabet is used, with _ and - instead.
    event.setInstallId(QUuid(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}")));
    event.setSessionId(QUuid(QStringLiteral("{ffeeddcc-bbaa-9988-7766-554433221100}")));
    const QByteArray record = encodeEventRecord(event);
    // 16 bytes make 24 Base64 characters, two of them padding; without the padding 22 remain. The
    // event id is new for each event, so the expected text has to be built from it.
    const QByteArray eventId =
        event.eventId().toRfc4122().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(record.toStdString(),
              "{\"_\":\"2026-01-02T03:04:05.067Z\",\"i\":\"" + eventId.toStdString() +
                  "\",\"u\":\"connect\",\"v\":1,\"w\":\"1.16.2\",\"x\":\"_-7dzLuqmYh3ZlVEMyIRAA\","
                  "\"y\":\"ABEiM0RVZneImaq7zN3u_w\",\"z\":{\"f\":true,\"r\":-3,\"sn\":\"h\u00e9\",\"u\":4000000000}}");
    EXPECT_EQ(eventId.size(), 22);
}

TEST(TelemetryEvent, IndexingInsertsOnceAndValueDoesNot) {
    TelemetryEvent event("exit");
    // Asking for an absent key gives an invalid QVariant and must not add the key, or a mere look
    // would change the record.
    EXPECT_FALSE(event.value("a").isValid());
    EXPECT_TRUE(event.properties().empty());
    event["a"] = 1;
    event["a"] = 2;
    EXPECT_EQ(event.properties().size(), 1u);
    EXPECT_EQ(event.value("a").toInt(), 2);
    // Two events of the same name still get different ids.
    EXPECT_FALSE(TelemetryEvent("exit").eventId() == event.eventId());
}

TEST(TelemetryEvent, SerialNumbersAreHashed) {
    EXPECT_EQ(hashSerial(QStringLiteral("VLM-0001-ABCD")),
              QStringLiteral("BoFwsMIjzn1bJTm7xsqiWVoEdsDCSwjDuyW1IfkdHww"));
    const TelemetryEvent e =
        connectEvent({QStringLiteral("VLM-0001-ABCD"), QStringLiteral("2.0"), QStringLiteral("1.16.0")}, 0, 2);
    // A 32-byte hash takes 43 characters in Base64 without padding.
    EXPECT_EQ(e.value("sn").toString().size(), 43);
    EXPECT_FALSE(encodeEventRecord(e).contains("VLM-0001"));
}

TEST(TelemetryEvent, PortNameStatsCountAgainstTwoReferences) {
    const QStringList a = names32(QStringLiteral("A"));
    const QStringList b = names32(QStringLiteral("B"));
    // A name equal to the first list counts under o, one equal to the second under i, and anything
    // else under c. Indexes 0 to 15 are physical and 16 to 31 virtual. Of the virtual names three
    // are replaced, which leaves 13 under vo.
    QStringList names = a;
    names[1] = b[1];                                  // physical, inherited
    names[2] = QStringLiteral("x");                   // physical, changed
    names[16 + 9] = b[16 + 9];                        // virtual output side, inherited
    names[16 + 10] = QString();                       // virtual, changed, empty
    names[16 + 11] = QStringLiteral("\u00e9\u00e9");  // two UTF-16 units
    const port_name_stats_t s = portNameStats(names, a, b);
    EXPECT_EQ(s.po, 14u);
    EXPECT_EQ(s.pi, 1u);
    EXPECT_EQ(s.pc, 1u);
    EXPECT_EQ(s.vo, 13u);
    EXPECT_EQ(s.vi, 1u);
    EXPECT_EQ(s.vc, 2u);
    // The empty name counts as changed but is left out of the lengths, so the minimum is 1 and not
    // 0. The maximum stays 3 because length is counted in UTF-16 units: in UTF-8 the two accented
    // letters would give 4.
    EXPECT_EQ(s.min, 1u);
    EXPECT_EQ(s.max, 3u);
    // Only the 31 names that are not empty are averaged, and the integer division rounds down to
    // 2.
    EXPECT_EQ(s.avg, (2u * 10 + 3u * 19 + 1 + 2) / 31);

    // With no name to measure, the average must not divide by zero and the minimum must not keep a
    // starting value.
    const port_name_stats_t empty = portNameStats(QVector<QString>(32).toList(), a, b);
    EXPECT_EQ(empty.min, 0u);
    EXPECT_EQ(empty.max, 0u);
    EXPECT_EQ(empty.avg, 0u);
}

TEST(TelemetryEvent, FactoriesUseTheirKeysAndPropertyOrder) {
    const DeviceTexts device{QStringLiteral("S"), QStringLiteral("hw"), QStringLiteral("sw")};
    port_name_stats_t stats;
    stats.avg = 7;
    // Events may share a name and differ in their keys: setting_change carries t or u, and
    // port_name_edit carries either the d set or the p set of figures. The keys are compared as
    // one string, so their order counts too.
    const struct {
        TelemetryEvent event;
        const char* name;
        const char* keys;
    } cases[] = {
        {launchEvent(true, false), "launch", "p v t u bca cca ba pt pv kt kv osvt osv1 osv2 osv3"},
        {exitEvent(), "exit", ""},
        {connectEvent(device, 1, 2), "connect", "sn r m p hw sw"},
        {disconnectEvent(QStringLiteral("S")), "disconnect", "sn"},
        {syncErrorEvent(QStringLiteral("S"), 4, QStringLiteral("m"), true, false), "sync_error", "sn r e s f"},
        {fwUpStartEvent(1, device, QStringLiteral("1.16.4"), QStringLiteral("f.dfw")), "fw_up_start",
         "t sn hw sw ov fn"},
        {fwUpDoneEvent(2, device, 0, 0, QStringLiteral("no-flasher"), 0), "fw_up_done", "t sn hw sw st er lt lc"},
        {insertPreviewEvent(2, -1, 0, 0, 0, 0), "insert_preview", "s r mst mat snamt snait"},
        {lhPatchShownEvent(5, QStringLiteral("t"), QStringLiteral("u"), true), "lh_patch_shown", "i t u d"},
        {lhPatchImportedEvent(5, QStringLiteral("t"), QStringLiteral("u"), false, 2), "lh_patch_imported", "i t u d r"},
        {mergeNamesEvent(0, 1, stats, stats), "merge_names",
         "s r ppo ppi ppc pvo pvi pvc pmin pmax pavg dpo dpi dpc dvo dvi dvc dmin dmax davg"},
        {portNameEditEvent(1, 1, stats), "port_name_edit", "s r dpo dpi dpc dvo dvi dvc dmin dmax davg"},
        {portNameEditEvent(2, 0, stats), "port_name_edit", "s r ppo ppi ppc pvo pvi pvc pmin pmax pavg"},
        {msgShownEvent(3, true), "msg_shown", "v f"},
        {telemetrySettingChangeEvent(false), "setting_change", "t"},
        {updateCheckSettingChangeEvent(true), "setting_change", "u"},
        {wnShownEvent(4, QStringLiteral("1.17.0"), QStringLiteral("1.16.4"), true, false, false), "wn_shown",
         "s ev fv eu fu fr"},
        {wnStartedEvent(4), "wn_started", "s v"},
        {wnClosedEvent(), "wn_closed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.name(), QString::fromLatin1(c.name));
        EXPECT_EQ(keysOf(c.event).join(QLatin1Char(' ')), QString::fromLatin1(c.keys));
    }
    EXPECT_EQ(launchEvent(true, true).value("p").toString(), QStringLiteral("Linux"));
    // An empty file name makes the offered version read "offline" instead of the version passed
    // in.
    EXPECT_EQ(fwUpStartEvent(1, device, QStringLiteral("1.16.4"), QString()).value("ov").toString(),
              QStringLiteral("offline"));
    // The figure must stay an unsigned QVariant; comparing its value alone would not notice a
    // change of type.
    EXPECT_EQ(mergeNamesEvent(0, 1, stats, stats).value("pavg").type(), QVariant::UInt);
}
