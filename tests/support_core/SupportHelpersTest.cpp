// Process-wide helpers of the application that the lower folders use.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "support/core/Settings.h"
#include "support/core/ShowTooltips.h"
#include "support/widgets/StringLengthInBytesValidator.h"

namespace {

TEST(ByteLengthValidator, LimitsByUtf8BytesWithoutSplittingCharacters) {
    const StringLengthInBytesValidator v(4);
    EXPECT_EQ(v.limit(), 4u);
    // The state is what validate() reports for the text, and fixed is what fixup() leaves of it;
    // an acceptable text must come through unchanged.
    struct Case {
        QString text;
        QValidator::State state;
        QString fixed;
    } cases[] = {
        {QStringLiteral("abcd"), QValidator::Acceptable, QStringLiteral("abcd")},
        {QStringLiteral("abcde"), QValidator::Invalid, QStringLiteral("abcd")},
        {QStringLiteral("abcd\u00e9"), QValidator::Invalid, QStringLiteral("abcd")},  // 6 bytes
        {QStringLiteral("abc\u00e9"), QValidator::Invalid, QStringLiteral("abc")},    // 5 bytes: é is not split
        {QStringLiteral("a\u00e9"), QValidator::Acceptable, QStringLiteral("a\u00e9")},
        {QStringLiteral("\u20ac\u20ac"), QValidator::Invalid, QStringLiteral("\u20ac")},  // 3-byte characters
        {QString(), QValidator::Acceptable, QString()},
    };
    for (auto& c : cases) {
        QString t = c.text;
        int pos = 0;
        EXPECT_EQ(v.validate(t, pos), c.state) << c.text.toStdString();
        v.fixup(t);
        EXPECT_EQ(t, c.fixed) << c.text.toStdString();
    }
    // The emoji takes four UTF-8 bytes and two UTF-16 units. A limit of 3 drops it whole rather
    // than leaving half a surrogate pair, while 5 holds it and the x.
    EXPECT_EQ(StringLengthInBytesValidator::cutToBytes(QStringLiteral("\U0001F600x"), 3), QString());
    EXPECT_EQ(StringLengthInBytesValidator::cutToBytes(QStringLiteral("\U0001F600x"), 5),
              QStringLiteral("\U0001F600x"));
}

TEST(ByteLengthValidator, DeviceNamesTakeAtMost31AsciiCharacters) {
    const VelmoraNameValidator v;
    EXPECT_EQ(v.limit(), 31u);
    // The first two cases sit on either side of the limit, 31 and 32 bytes. The accented and emoji
    // texts are far shorter, so only the ASCII rule can refuse them.
    const struct {
        QString text;
        QValidator::State state;
    } cases[] = {
        {QString(31, QLatin1Char('a')), QValidator::Acceptable}, {QString(32, QLatin1Char('a')), QValidator::Invalid},
        {QStringLiteral("Caf\u00e9"), QValidator::Invalid},   // short, but not ASCII
        {QStringLiteral("Cafe\u0301"), QValidator::Invalid},  // a combining accent
        {QStringLiteral("\U0001F3B9"), QValidator::Invalid},  // one character, four bytes
        {QStringLiteral("Stage ~!#"), QValidator::Acceptable},   {QString(), QValidator::Acceptable},
    };
    for (const auto& c : cases) {
        QString t = c.text;
        int pos = t.size();
        EXPECT_EQ(v.validate(t, pos), c.state) << c.text.toStdString();
    }
    // The byte cut of the base class.
    QString longName = QString(30, QLatin1Char('a')) + QStringLiteral("\u00e9");
    // 30 letters and a two-byte é make 32 bytes; cutting at 31 would split the é, so it goes
    // entirely and 30 letters remain.
    v.fixup(longName);
    EXPECT_EQ(longName, QString(30, QLatin1Char('a')));
}

TEST(ShowTooltips, OnAtStartAndSwitchable) {
    // Holds only while nothing earlier in the process has switched tooltips off, as the setting is
    // shared.
    EXPECT_TRUE(showTooltips());
    setShowTooltips(false);
    EXPECT_FALSE(showTooltips());
    // Also puts the shared setting back to its starting value for later tests.
    setShowTooltips(true);
    EXPECT_TRUE(showTooltips());
}

TEST(MakeSettings, DistinctObjectsOverOneStore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Must come before the first settings object is made, since the path has no effect on existing
    // ones. It keeps the test out of the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Dravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Editor Test"));
    // Both objects are declared after the temporary directory and so are destroyed before it is
    // removed.
    const auto a = makeSettings();
    const auto b = makeSettings();
    ASSERT_NE(a.get(), b.get());
    EXPECT_EQ(a->organizationName(), QStringLiteral("Dravik"));
    EXPECT_EQ(a->applicationName(), QStringLiteral("Velmora Editor Test"));
    a->setValue(QStringLiteral("probe"), 7);
    // Writes the value out before the other object syncs; in the opposite order b's sync would
    // come before a's.
    a->sync();
    b->sync();
    EXPECT_EQ(b->value(QStringLiteral("probe")).toInt(), 7);
}

}  // namespace
