/*
 * Checks the news from version comparison up to what the user is offered. The first group feeds
 * hand-written entries to the changelog functions and compares text, flags and offers. The second
 * builds signed documents with newsBody and signNews, passes them to NewsState as built-in copy,
 * download or cached setting, and looks at which one wins. Signing and checking share the key of
 * signer(), so a document fails on its signature only where a test wants it to. The last test uses
 * the real built-in copy and key.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "TestCrypto.h"
#include "services/WhatsNew.h"
#include "support/core/Platform.h"
#include "support/core/VersionTime.h"
#include "support/core/WebOrigin.h"

namespace {

// One key for the whole run: documents signed in one place verify in another, and the slow key
// generation happens once.
const TestRsaKey& signer() {
    static const TestRsaKey key;
    return key;
}

rapidjson::Document json(const char* text) {
    rapidjson::Document doc;
    doc.Parse(text);
    return doc;
}

// The first date has one message for each product, the second a single message tagged for both,
// and the third a message without tags, which must leave no trace in the changelog.
const char* const kEntries = R"({"entries": {
  "2026.02.01": {"messages": [{"text": "E2", "tags": [{"name": "editor", "version": "1.17.0"}], "discussion_url": "de"},
                              {"text": "F2", "tags": [{"name": "firmware", "version": "1.16.4"}], "discussion_url": "df"}]},
  "2025.11.20": {"messages": [{"text": "B", "tags": [{"name": "editor", "version": "1.16.2"},
                                                     {"name": "firmware", "version": "1.16.2"}], "discussion_url": "db"}]},
  "2025.01.01": {"messages": [{"text": "none", "tags": []}]}
}})";

news_latest_t latestWithLinks() {
    news_latest_t latest;
    latest.editorVersion = "1.17.0";
    latest.firmwareVersion = "1.16.4";
    // Every link is filled, so the results don't depend on the platform the tests run on.
    for (auto& link : latest.links) link.url = "https://example.invalid/file";
    return latest;
}

}  // namespace

TEST(WhatsNew, VersionsCompareAsNumbersPartByPart) {
    // Covers what a text comparison gets wrong: 10 is more than 9, and 1.16 equals 1.16.0 in both
    // directions. The part x counts no higher than 0, so 1.x.2 is older than 1.0.3, and an empty
    // version is older than 0.0.1.
    const struct {
        const char* current;
        const char* other;
        bool newer;
    } cases[] = {
        {"1.16.9", "1.16.10", true}, {"1.16.10", "1.16.9", false}, {"1.16", "1.16.0", false},
        {"1.16.0", "1.16", false},   {"1.16.2", "1.16.2", false},  {"1.16.2", "1.17", true},
        {"1.x.2", "1.0.3", true},    {"", "0.0.1", true},          {"2", "1.99.99", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.current), QString::fromLatin1(c.other)), c.newer)
            << c.current << " -> " << c.other;
}

TEST(WhatsNew, ChangelogMarksSectionsAndLabels) {
    const auto doc = json(kEntries);
    const Changelog log =
        buildChangelog(doc, latestWithLinks(), true, QStringLiteral("1.16.2"), QStringLiteral("1.16.2"), false);
    // Both products run 1.16.2. The first date gets an outer BOTH section because its two messages
    // cover one product each, and each message has a section of its own inside. The shared message
    // of the second date joins both labels with an ampersand. Each section closes with its own END
    // marker, so a date ends in two of them.
    const QString expected = QStringLiteral(
        "**Using built-in changelog, up to version 1.16.2.**\n\n"
        "<div>_BOTH_</div>#2026.02.01\n\n"
        "<div>_EDITOR_</div>### Newer Editor 1.17.0\n\nE2\n\n[Discussion](de)\n\n<div>_END_</div>\n"
        "<div>_FIRMWARE_</div>\n### Newer Firmware 1.16.4\n\nF2\n\n[Discussion](df)\n\n<div>_END_</div>\n"
        "<div>_END_</div>"
        "<div>_BOTH_</div>#2025.11.20\n\n"
        "<div>_BOTH_</div>### Current Editor 1.16.2 & Current Firmware 1.16.2\n\nB\n\n[Discussion](db)\n\n"
        "<div>_END_</div>\n"
        "<div>_END_</div>");
    EXPECT_EQ(log.markdown, expected);
    EXPECT_TRUE(log.editorNewer);
    EXPECT_TRUE(log.firmwareNewer);
}

TEST(WhatsNew, OffersFollowTheFlags) {
    const auto doc = json(kEntries);
    // Same versions, but without a download the editor can't be offered, however new it is.
    news_latest_t noPlatformLink = latestWithLinks();
    for (auto& link : noPlatformLink.links) link.url.clear();
    // The result is 4 for an editor offer, 5 for a firmware offer and 0 for none. With both newer,
    // the editor comes first and the title says so. An empty device version means that no device
    // is connected.
    const struct {
        const char* what;
        const char* running;
        const char* device;
        bool required;
        news_latest_t latest;
        int result;
        const char* title;
        bool uncheckEditor;
    } cases[] = {
        {"both newer", "1.16.2", "1.16.2", false, latestWithLinks(), 4, "Editor Update Required First", false},
        {"editor only, no device", "1.16.2", "", false, latestWithLinks(), 4, "Editor Update Available", false},
        {"firmware only", "1.17.0", "1.16.2", false, latestWithLinks(), 5, "Firmware Update Available", false},
        {"firmware required", "1.17.0", "1.16.2", true, latestWithLinks(), 5, "Firmware Update Required!", true},
        {"editor newer but no download here", "1.16.2", "", false, noPlatformLink, 0, "", false},
        {"everything current", "1.17.0", "1.16.4", false, latestWithLinks(), 0, "", false},
        {"running newer than every entry", "9.0", "", false, latestWithLinks(), 0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Changelog log = buildChangelog(doc, c.latest, false, QString::fromLatin1(c.running),
                                             QString::fromLatin1(c.device), c.required);
        EXPECT_EQ(log.offer.result, c.result);
        EXPECT_EQ(log.offer.windowTitle, QString::fromLatin1(c.title));
        EXPECT_EQ(log.offer.uncheckEditor, c.uncheckEditor);
        // With something to install the button backs out of it; otherwise it just closes the
        // window.
        EXPECT_EQ(log.offer.okText, c.result ? QStringLiteral("&Cancel") : QStringLiteral("OK"));
        EXPECT_EQ(log.offer.actionText.isEmpty(), c.result == 0);
        // Without a device there is nothing to compare with, so firmware 1.16.4 in the entries
        // must not count as newer.
        if (QString::fromLatin1(c.device).isEmpty()) {
            EXPECT_FALSE(log.firmwareNewer);
        }
        if (c.result == 0) {
            EXPECT_TRUE(log.offer.infoText.isEmpty());
        }
        EXPECT_FALSE(log.markdown.contains(QStringLiteral("Using built-in")));
    }
    const Changelog required =
        buildChangelog(doc, latestWithLinks(), false, QStringLiteral("1.17.0"), QStringLiteral("1.16.2"), true);
    EXPECT_EQ(required.offer.infoText,
              QStringLiteral("<b>New Firmware version 1.16.4 is available!</b> <b>It is a required update!</b> "
                             "(Current version is 1.16.2). Click the update button below to upgrade. The Velmora's "
                             "memory contents will be backed up and restored automatically."));
    // Running 9.0 is ahead of every entry, so no heading may be labelled as newer.
    const Changelog latest = buildChangelog(doc, latestWithLinks(), false, QStringLiteral("9.0"), QString(), false);
    EXPECT_FALSE(latest.markdown.contains(QStringLiteral("Newer ")));
}

TEST(WhatsNew, FilterCutsHiddenSectionsAndKeepsTheNextMarkerWhole) {
    // The markers touch each other in places and have a line break after them in others, and
    // editor and firmware sections are nested in one for both. A filter that skips one character
    // too many after a hidden section would damage the marker that follows.
    const QString html = QStringLiteral(
        "<p>top</p><div>_BOTH_</div>\n<h1>d</h1>"
        "<div>_EDITOR_</div><h3>e</h3><div>_END_</div><div>_FIRMWARE_</div>\n<h3>f</h3><div>_END_</div>\n"
        "<div>_END_</div><div>_EDITOR_</div>x<div>_END_</div><p>tail</p>");
    // Shown sections turn into div elements with class names, and a line break right after a
    // marker disappears. Hiding one product removes its sections at both levels but keeps the
    // outer one for both, since the other product is still shown.
    const struct {
        QSet<int> hidden;
        const char* expected;
    } cases[] = {
        {{},
         "<p>top</p><div class=\"editor firmware\"><h1>d</h1><div class=\"editor\"><h3>e</h3></div>"
         "<div class=\"firmware\"><h3>f</h3></div></div><div class=\"editor\">x</div><p>tail</p>"},
        {{CK_EDITOR},
         "<p>top</p><div class=\"editor firmware\"><h1>d</h1><div class=\"firmware\"><h3>f</h3></div></div>"
         "<p>tail</p>"},
        {{CK_FIRMWARE},
         "<p>top</p><div class=\"editor firmware\"><h1>d</h1><div class=\"editor\"><h3>e</h3></div></div>"
         "<div class=\"editor\">x</div><p>tail</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(filterChangelogHtml(html, c.hidden), QString::fromLatin1(c.expected));
    // A section left open at the end stops the filter with what it copied.
    EXPECT_EQ(filterChangelogHtml(QStringLiteral("a<div>_EDITOR_</div>b"), {CK_EDITOR}), QStringLiteral("a"));

    // With both boxes off, the page holds a remark instead of the changelog, so not even text
    // outside the sections appears.
    EXPECT_TRUE(changelogPage(html, false, false).contains(QStringLiteral("You are curious! :)")));
    EXPECT_FALSE(changelogPage(html, false, false).contains(QStringLiteral("top")));
    EXPECT_TRUE(changelogPage(html, true, false).endsWith(QStringLiteral("<p>tail</p></body></html>")));
    EXPECT_EQ(messageWindowTitle(QString()), QStringLiteral("\"What's New?\""));
    EXPECT_EQ(messageWindowTitle(QStringLiteral("Hi")), QStringLiteral("Hi"));
}

namespace {

// Gives the members after the opening brace, as signNews expects. All four platforms get the same
// link, so the editor URL is known wherever the test runs. Firmware is fixed at 1.16.4 with the
// URL f. The message is raw JSON, and null leaves the member out.
std::string newsBody(unsigned wversion, const char* editor, bool important, const char* message = nullptr) {
    const std::string link = "{\"url\": \"https://example.invalid/" + std::string(editor) + "\", \"sha256\": \"ab\"}";
    std::string body = "\"version\": 1, \"wversion\": " + std::to_string(wversion) +
                       ", \"entries\": {}, \"latest\": {\"editor\": {\"version\": \"" + editor +
                       "\", \"important\": " + (important ? "true" : "false") +
                       ", \"platforms\": {\"Windows\": " + link + ", \"macOS\": " + link + ", \"Linux x64\": " + link +
                       ", \"Linux ARM\": " + link +
                       "}}, \"firmware\": {\"version\": \"1.16.4\", \"important\": false, \"url\": \"f\", "
                       "\"sha256\": \"ff\"}}";
    if (message != nullptr) body += std::string(", \"message\": ") + message;
    return body + "}";
}

// A built-in copy: no line break at the end, handed in with its terminating zero.
struct BuiltIn {
    // Takes off the line break that signNews adds; the signature doesn't cover it, so it still
    // holds.
    explicit BuiltIn(const std::string& body) : text(signer().signNews(body)) { text.pop_back(); }
    // The state keeps a pointer to the text: keep this object alive as long.
    NewsState state() const { return NewsState(text.c_str(), text.size() + 1, signer().publicKey()); }
    std::string text;
};

class NewsStateTest : public ::testing::Test {
protected:
    // Declared before settings, so the directory exists before the file is opened and is removed
    // only after QSettings has written its last changes.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat};
};

}  // namespace

TEST_F(NewsStateTest, TheNewerOfCachedAndBuiltInGivesTheOnlineVersions) {
    // The settings are still empty, so the built-in copy with wversion 10 is the only source for
    // the first checks.
    const BuiltIn builtIn(newsBody(10, "1.16.5", false));
    NewsState news = builtIn.state();
    news.load(settings);
    EXPECT_FALSE(news.cachedValid());
    EXPECT_TRUE(news.builtInValid());
    EXPECT_EQ(news.online(UK_EDITOR).version, QStringLiteral("1.16.5"));
    EXPECT_EQ(news.online(UK_FIRMWARE).url, QStringLiteral("f"));
    EXPECT_EQ(news.online(UK_EDITOR).url, QStringLiteral("https://example.invalid/1.16.5"));

    // Against the built-in 10, a download with 9 loses and one with 10 wins the tie. 3000000000
    // doesn't fit a signed 32-bit integer, where it would turn negative and lose, so the row also
    // pins the comparison as unsigned.
    const struct {
        unsigned wversion;
        const char* expected;
    } cases[] = {{9, "1.16.5"}, {10, "1.17.0"}, {3000000000u, "1.17.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wversion);
        const QByteArray download = QByteArray::fromStdString(signer().signNews(newsBody(c.wversion, "1.17.0", false)));
        // An older document is accepted and stored too; its age matters only when the versions to
        // offer are picked.
        ASSERT_TRUE(news.acceptDownload(download, settings));
        EXPECT_EQ(news.online(UK_EDITOR).version, QString::fromLatin1(c.expected));
        EXPECT_EQ(settings.value(QStringLiteral("version3/whatsNew")).toByteArray(), download) << "stored unchanged";
        // A fresh state reading the same settings stands for the next start of the program and
        // must reach the same choice.
        NewsState reloaded = builtIn.state();
        reloaded.load(settings);
        EXPECT_TRUE(reloaded.cachedValid());
        EXPECT_EQ(reloaded.online(UK_EDITOR).version, QString::fromLatin1(c.expected));
        const NewsState::Chosen chosen = reloaded.choose(settings);
        ASSERT_TRUE(chosen.valid());
        // True only for the row with 9: a tie goes to the cached copy here as well.
        EXPECT_EQ(chosen.usingBuiltIn, c.wversion < 10);
    }
}

TEST_F(NewsStateTest, ABadDownloadKeepsTheCachedNewsAndOffers) {
    const BuiltIn builtIn(newsBody(1, "1.0.0", false));
    NewsState news = builtIn.state();
    // Its wversion 5 beats the built-in 1, so 1.17.0 stays on offer as long as this document
    // survives.
    const QByteArray good = QByteArray::fromStdString(signer().signNews(newsBody(5, "1.17.0", false)));
    ASSERT_TRUE(news.acceptDownload(good, settings));

    QByteArray tampered = good;
    // A 2048-bit signature takes 344 characters in base64 and starts after 15, so it ends before
    // position 360. Position 400 is therefore in the signed members, and the signature itself
    // stays unchanged.
    tampered[400] = tampered[400] == 'a' ? 'b' : 'a';
    // With wversion 6 this would replace the good document; only the foreign signature keeps it
    // out.
    const QByteArray otherSigner = QByteArray::fromStdString(TestRsaKey().signNews(newsBody(6, "9.0.0", false)));
    // The signature holds for this one and the next, so the refusal has to come from the content:
    // one lacks wversion and latest, the other has a doubled comma.
    const QByteArray noSchema = QByteArray::fromStdString(signer().signNews("\"version\": 1, \"entries\": {}}"));
    const QByteArray notJson = QByteArray::fromStdString(signer().signNews("\"version\": 1,, }"));
    // Validly signed, but over the news cap.
    const std::string message = R"({"version": 1, "start": "2020-01-01T00:00:00Z", "end": "2020-01-02T00:00:00Z", )"
                                R"("contents": ")" +
                                std::string(size_t(kNewsLimits.maxBody), 'p') + R"("})";
    const QByteArray huge = QByteArray::fromStdString(signer().signNews(newsBody(6, "9.0.0", false, message.c_str())));
    ASSERT_GT(huge.size(), kNewsLimits.maxBody);
    // The cut at 300 characters falls inside the signature, and the last one is empty. After each
    // refusal the stored bytes and the offered version must still be those of the good document.
    for (const QByteArray& bad : {tampered, otherSigner, noSchema, notJson, huge, good.left(300), QByteArray()}) {
        EXPECT_FALSE(news.acceptDownload(bad, settings));
        EXPECT_EQ(settings.value(QStringLiteral("version3/whatsNew")).toByteArray(), good);
        EXPECT_EQ(news.online(UK_EDITOR).version, QStringLiteral("1.17.0"));
    }
    // A corrupted cache falls back to the built-in copy.
    settings.setValue(QStringLiteral("version3/whatsNew"), tampered);
    NewsState reloaded = builtIn.state();
    reloaded.load(settings);
    EXPECT_FALSE(reloaded.cachedValid());
    EXPECT_EQ(reloaded.online(UK_EDITOR).version, QStringLiteral("1.0.0"));
    EXPECT_TRUE(reloaded.choose(settings).usingBuiltIn);
    // One over the cap (kept before there was one) is dropped from the settings unread.
    settings.setValue(QStringLiteral("version3/whatsNew"), huge);
    NewsState capped = builtIn.state();
    capped.load(settings);
    EXPECT_FALSE(capped.cachedValid());
    EXPECT_FALSE(settings.contains(QStringLiteral("version3/whatsNew")));

    // Neither: nothing to show.
    NewsState none(nullptr, 0, signer().publicKey());
    settings.remove(QStringLiteral("version3/whatsNew"));
    none.load(settings);
    EXPECT_FALSE(none.choose(settings).valid());
    EXPECT_FALSE(none.isUpdateAvailable(QStringLiteral("0.1"), UK_EDITOR));
}

TEST_F(NewsStateTest, UpdatesAreOfferedWhenNewerOrImportantAndDifferent) {
    // An important release is offered whenever it differs, even as a step back: 1.16.0 over 1.16.2
    // counts only when important. An important release equal to the running one isn't offered.
    const struct {
        const char* offered;
        bool important;
        const char* running;
        bool available;
    } cases[] = {
        {"1.17.0", false, "1.16.2", true}, {"1.16.2", false, "1.16.2", false}, {"1.16.0", false, "1.16.2", false},
        {"1.16.2", true, "1.16.2", false}, {"1.16.0", true, "1.16.2", true},
    };
    for (const auto& c : cases) {
        const BuiltIn builtIn(newsBody(1, c.offered, c.important));
        NewsState news = builtIn.state();
        news.load(settings);
        EXPECT_EQ(news.isUpdateAvailable(QString::fromLatin1(c.running), UK_EDITOR), c.available)
            << c.offered << (c.important ? " important" : "") << " over " << c.running;
        // The news has no bootloader entry, so even an old 1.0 finds nothing to update to.
        EXPECT_FALSE(news.isUpdateAvailable(QStringLiteral("1.0"), UK_BOOTLOADER));
    }
}

TEST_F(NewsStateTest, AnUpdateCheckOffersTheEditorFirstThenTheFirmwareOfAKnownDevice) {
    using Offer = NewsState::Offer;
    using Link = NewsState::DeviceLink;
    // The news offers editor 1.17.0 and firmware 1.16.4. Running 1.16.2 gives the editor, whatever
    // the device. With the editor current, firmware 1.16.0 is offered only if the device is known
    // and runs its application; an unknown device or one in its bootloader counts as up to date.
    const struct {
        const char* what;
        const char* running;
        Link link;
        const char* firmware;
        bool known;
        Offer offer;
    } cases[] = {
        {"newer editor, no device", "1.16.2", Link::Disconnected, "", false, Offer::Editor},
        {"newer editor before newer firmware", "1.16.2", Link::Application, "1.16.0", true, Offer::Editor},
        {"newer firmware", "1.17.0", Link::Application, "1.16.0", true, Offer::Firmware},
        {"newer firmware of an unknown device", "1.17.0", Link::Application, "1.16.0", false, Offer::UpToDate},
        {"device in its bootloader", "1.17.0", Link::Bootloader, "1.16.0", true, Offer::UpToDate},
        {"everything current", "1.17.0", Link::Application, "1.16.4", true, Offer::UpToDate},
        {"disconnected and current", "1.17.0", Link::Disconnected, "", false, Offer::UpToDate},
    };
    const BuiltIn builtIn(newsBody(1, "1.17.0", false));
    NewsState news = builtIn.state();
    news.load(settings);
    for (const auto& c : cases)
        EXPECT_EQ(news.decideOffer(QString::fromLatin1(c.running), c.link, QString::fromLatin1(c.firmware), c.known),
                  c.offer)
            << c.what;
}

TEST_F(NewsStateTest, TheMessageIsShownOncePerVersionAndTheStartupChangelogOncePerEditorVersion) {
    // The period spans 2000 to 2999, so the message is active whatever the clock of the test
    // machine says.
    const char* message =
        "{\"version\": 4, \"start\": \"2000-01-01T00:00:00Z\", \"end\": \"2999-01-01T00:00:00Z\", \"contents\": \"c\"}";
    const BuiltIn builtIn(newsBody(1, "1.0.0", false));
    NewsState news = builtIn.state();
    // With wversion 2 the download beats the built-in 1, which has no message.
    ASSERT_TRUE(news.acceptDownload(QByteArray::fromStdString(signer().signNews(newsBody(2, "1.0.0", false, message))),
                                    settings));
    EXPECT_TRUE(news.messageActive());
    EXPECT_TRUE(news.shouldShowLatestMessage());
    EXPECT_TRUE(news.markMessageShown(settings));
    EXPECT_FALSE(news.shouldShowLatestMessage());
    // The mark has to outlive the object: a new state reads from the settings that the message was
    // shown, though its period still runs.
    NewsState reloaded = builtIn.state();
    reloaded.load(settings);
    EXPECT_TRUE(reloaded.messageActive());
    EXPECT_FALSE(reloaded.shouldShowLatestMessage());
    EXPECT_FALSE(reloaded.markMessageShown(settings));

    // The first call at startup says yes and remembers it, so the second says no. Passing 1.16.3
    // as the editor version opens it once more, and again only once.
    EXPECT_TRUE(NewsState::beginWhatsNew(settings, WNS_STARTUP));
    EXPECT_FALSE(NewsState::beginWhatsNew(settings, WNS_STARTUP));
    EXPECT_TRUE(NewsState::beginWhatsNew(settings, WNS_MENU)) << "the menu shows it any time";
    EXPECT_TRUE(NewsState::beginWhatsNew(settings, WNS_STARTUP, QStringLiteral("1.16.3")));
    EXPECT_FALSE(NewsState::beginWhatsNew(settings, WNS_STARTUP, QStringLiteral("1.16.3")));
    NewsState::saveVersionState(settings, QStringLiteral("1.16.4"));
    // An empty firmware version must not wipe the stored 1.16.4. The editor version checked below
    // is 1.16.2, not the 1.16.3 passed to the last startup call.
    NewsState::saveVersionState(settings, QString());
    EXPECT_EQ(settings.value(QStringLiteral("version3/firmwareVersion")).toString(), QStringLiteral("1.16.4"));
    EXPECT_EQ(settings.value(QStringLiteral("version3/editorVersion")).toString(), QStringLiteral("1.16.2"));
}

TEST(WhatsNew, TheBuiltInCopyLoadsWithTheBuiltInKey) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // The default constructor takes the built-in text and key, so this fails if the two don't
    // belong together.
    NewsState news;
    news.load(settings);
    EXPECT_TRUE(news.builtInValid());
    EXPECT_FALSE(news.online(UK_FIRMWARE).version.isEmpty());
    // The built-in copy names a firmware but no editor version, so only a firmware offer can come
    // out of it.
    EXPECT_TRUE(news.online(UK_EDITOR).version.isEmpty());
    const NewsState::Chosen chosen = news.choose(settings);
    ASSERT_TRUE(chosen.valid());
    EXPECT_TRUE(chosen.usingBuiltIn);
    const Changelog log =
        buildChangelog(chosen.document, chosen.latest, true, QStringLiteral("1.16.2"), QStringLiteral("1.16.0"), false);
    EXPECT_TRUE(log.firmwareNewer);
    // Device firmware 1.16.0 is older than the built-in news, which gives the firmware offer, 5.
    EXPECT_EQ(log.offer.result, 5);
}
