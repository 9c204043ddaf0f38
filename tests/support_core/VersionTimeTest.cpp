// Version and time texts: the comparisons and bands that decide what a user
// is offered and told.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "support/core/VersionTime.h"
#include "support/core/WebOrigin.h"

namespace {

TEST(VersionTime, VersionTextAndComparison) {
    EXPECT_EQ(versionText(1, 0, 0), "1.0.0");
    EXPECT_EQ(versionText(1, 16, 2), "1.16.2");
    EXPECT_EQ(versionText(255, 10, 0), "255.10.0");

    struct Case {
        const char* current;
        const char* other;
        bool newer;
    };
    // Parts compare as numbers, so 9 is older than 10. A missing part counts as 0, making "1.16"
    // and "1.16.0" equal, and so does one that is no number: "1.x.5" is taken as 1.0.5, which is
    // older than 1.0.6.
    const Case cases[] = {
        {"1.16.9", "1.16.10", true},  {"1.16.10", "1.16.9", false}, {"1.16", "1.16.0", false},
        {"1.16.0", "1.16", false},    {"1.16.2", "1.16.2", false},  {"1.16.2", "1.17", true},
        {"1.16.2", "2", true},        {"1.x.5", "1.0.6", true},     {"", "0.0.1", true},
        {"1.16.2", "1.16.2.1", true}, {"2.0.0", "1.99.99", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isNewerVersion(c.current, c.other), c.newer) << c.current << " " << c.other;
}

TEST(VersionTime, IsoTexts) {
    // The 89 milliseconds must be padded to three digits, giving ".089".
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    EXPECT_EQ(isoUtcText(t), "2026-03-04T05:06:07.089Z");
    QDateTime parsed;
    EXPECT_TRUE(parseIsoDateTime(parsed, "2026-03-04T05:06:07Z"));
    EXPECT_EQ(parsed.toSecsSinceEpoch(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC).toSecsSinceEpoch());
    // parsed still holds the valid time from above, so the next check proves that a failed parse
    // overwrites it.
    EXPECT_FALSE(parseIsoDateTime(parsed, "yesterday"));
    EXPECT_FALSE(parsed.isValid());
    EXPECT_FALSE(parseIsoDateTime(parsed, QByteArray()));
}

TEST(VersionTime, AgeBands) {
    // Fits the 32-bit time argument, whose maximum is 4,294,967,295, for every age in the table.
    const qint64 now = 2000000000;
    struct Case {
        qint64 age;
        const char* text;
    };
    // Ages under 60 s, also negative ones from a time ahead of now, share one text, and 60 to 179
    // s the next. From there units are rounded down: 3599 / 60 gives 59 minutes and 86399 / 3600
    // gives 23 hours. A month starts at 30 days and a year at 365.
    const Case cases[] = {
        {-100, "Moments ago"},      {0, "Moments ago"},       {59, "Moments ago"},           {60, "A few minutes ago"},
        {179, "A few minutes ago"}, {180, "3 minutes ago"},   {3599, "59 minutes ago"},      {3600, "1 hour ago"},
        {7200, "2 hours ago"},      {86399, "23 hours ago"},  {86400, "1 day ago"},          {604800, "1 week ago"},
        {2592000, "1 month ago"},   {31536000, "1 year ago"}, {2 * 31536000, "2 years ago"},
    };
    for (const Case& c : cases) EXPECT_EQ(relativeTimeText(uint32_t(now - c.age), now), c.text) << c.age;
}

TEST(WebOrigin, SettingsAimTheEditorElsewhereAndUnsetKeysChangeNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Known starting values, so that the empty settings below can be seen to change neither.
    setWebOrigin("https://www.dravik.example");
    setCaBundlePath("/etc/ssl/certs/ca-certificates.crt");
    {
        QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
        applyWebSettings(empty);
    }
    EXPECT_EQ(webOrigin(), "https://www.dravik.example");
    EXPECT_EQ(caBundlePath(), "/etc/ssl/certs/ca-certificates.crt");

    QSettings s(dir.filePath("set.ini"), QSettings::IniFormat);
    s.setValue("web/origin", "https://127.0.0.1:8443/");
    s.setValue("web/ca_bundle", "/tmp/loopback-ca.pem");
    applyWebSettings(s);
    // The trailing slash is dropped, so that joining a path that starts with one gives no double
    // slash.
    EXPECT_EQ(webOrigin(), "https://127.0.0.1:8443");
    EXPECT_EQ(caBundlePath(), "/tmp/loopback-ca.pem");
    EXPECT_EQ(webUrl("/velmora/version/v4/").toString(), "https://127.0.0.1:8443/velmora/version/v4/");
    EXPECT_EQ(productPageUrl(), "https://127.0.0.1:8443/velmora/");
    // Origin and bundle path are process-wide, so they are set again here for whichever test runs
    // next.
    setWebOrigin("https://www.dravik.example");
    setCaBundlePath(QString());
}

TEST(WebOrigin, TheCaBundleBesideTheProgramComesFirst) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("bin");
    const QString program = dir.filePath("bin");
    // Without a bundle above the program's folder: the system's (or none).
    const QString fallback = findCaBundlePath(program);
    // The fallback depends on the machine and may be empty; all that is certain is that it does
    // not lie in the temporary directory.
    EXPECT_FALSE(fallback.startsWith(dir.path()));
    QFile bundle(dir.filePath("ca-bundle.crt"));
    ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
    bundle.close();
    // The file is found one level above the "bin" folder passed in. It was left empty, so the
    // lookup does not depend on its content.
    EXPECT_EQ(findCaBundlePath(program), dir.filePath("ca-bundle.crt"));
}

}  // namespace
