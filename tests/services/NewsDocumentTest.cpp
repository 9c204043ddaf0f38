/*
 * Signs small news documents with a throw-away RSA key and checks which of them the parser takes,
 * with the schema check and without it. A document is built as text from changeable JSON pieces,
 * signed, parsed, and then read into the latest versions or the current message. The cases damage
 * one thing at a time, so a refusal points to the one rule that was broken. The last tests leave
 * the throw-away key aside: they verify the built-in copy and the signing script's output with the
 * built-in key.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>

#include "TestCrypto.h"
#include "services/NewsDocument.h"

namespace {

// One key serves the whole process, because signing and verifying must use the same pair. A fresh
// TestRsaKey() is a different key, and a document signed with it is refused.
const TestRsaKey& signer() {
    static const TestRsaKey key;
    return key;
}

// The address goes into the JSON unescaped, so it must hold no quotes or backslashes. The short
// hash "ab" still passes the schema, as the default Body shows.
std::string link(const char* url) { return std::string("{\"url\": \"") + url + "\", \"sha256\": \"ab\"}"; }

// Each member is a raw piece of JSON, not a value: version "2" gives a number, while "\"1\"" gives
// a string. The defaults together form a document that passes the schema, so a test changes only
// the piece it is about.
struct Body {
    std::string version = "1";
    std::string wversion = "7";
    std::string entries =
        "{\"2026.01.13\": {\"messages\": [{\"text\": \"t\", \"tags\": [{\"name\": \"editor\", \"version\": "
        "\"1.17.0\"}], \"discussion_url\": \"d\"}]}}";
    std::string editor = "{\"version\": \"1.17.0\", \"important\": true, \"platforms\": {\"Windows\": " + link("w") +
                         ", \"macOS\": " + link("m") + ", \"Linux x64\": " + link("lx") +
                         ", \"Linux ARM\": " + link("la") + "}}";
    std::string firmware = "{\"version\": \"1.16.4\", \"important\": false, \"url\": \"f\", \"sha256\": \"ff\"}";
    std::string message;

    // The text starts without its opening brace, because signing puts the brace and the signature
    // member in front. An empty editor or message leaves that member out altogether; emptying one
    // of the other pieces would give broken JSON.
    std::string text() const {
        std::string s =
            "\"version\": " + version + ", \"wversion\": " + wversion + ", \"entries\": " + entries + ", \"latest\": {";
        if (!editor.empty()) s += "\"editor\": " + editor + ", ";
        s += "\"firmware\": " + firmware + "}";
        if (!message.empty()) s += ", \"message\": " + message;
        return s + "}";
    }
    std::string signedText() const { return signer().signNews(text()); }
};

// Folds parsing into a yes or no. With validate false the schema is skipped, but the signature,
// the JSON syntax and the format version still decide.
bool accepted(const std::string& document, bool validate = true) {
    return isNewsDocument(parseNewsDocument(document.data(), document.size(), validate, signer().publicKey()));
}

}  // namespace

TEST(NewsDocument, ASignedDocumentIsReadIntoItsLatestVersions) {
    const std::string text = Body().signedText();
    // The fixed opening is 15 bytes long, so the signature starts at index 15. It takes 344 Base64
    // characters, which puts its closing quote at 359, the comma at 360, a space at 361 and the
    // first body byte at 362. The offsets in the tests below rest on this.
    ASSERT_EQ(text.compare(0, 15, "{\"signature\": \""), 0);
    const rapidjson::Document doc = parseNewsDocument(text.data(), text.size(), true, signer().publicKey());
    ASSERT_TRUE(isNewsDocument(doc));
    const news_latest_t latest = readNewsLatest(doc);
    EXPECT_EQ(latest.wversion, 7u);
    EXPECT_EQ(latest.editorVersion, "1.17.0");
    EXPECT_TRUE(latest.editorImportant);
    EXPECT_EQ(latest.firmwareVersion, "1.16.4");
    EXPECT_FALSE(latest.firmwareImportant);
    // Every platform has its own address in Body, so a link stored under the wrong index would
    // show here.
    EXPECT_EQ(latest.links[NL_WINDOWS].url, "w");
    EXPECT_EQ(latest.links[NL_LINUX_X64].url, "lx");
    EXPECT_EQ(latest.links[NL_LINUX_ARM].url, "la");
    EXPECT_EQ(latest.links[NL_FIRMWARE].url, "f");
    EXPECT_EQ(latest.links[NL_FIRMWARE].sha256, "ff");
}

TEST(NewsDocument, AnyChangeToTheSignedBytesOrTheSignatureIsRefused) {
    const std::string good = Body().signedText();
    ASSERT_TRUE(accepted(good));
    // Every byte after the signature member, except the unsigned last one.
    for (size_t at : {size_t(0), size_t(362), size_t(400), good.size() - 3, good.size() - 2}) {
        std::string bad = good;
        // A space becomes a tab, which is still valid JSON, so only the signature can refuse it.
        // Other bytes get their lowest bit flipped, for example the colon at 400 becomes a
        // semicolon.
        bad[at] = bad[at] == ' ' ? '\t' : char(bad[at] ^ 0x01);
        EXPECT_FALSE(accepted(bad)) << "byte " << at;
    }
    std::string badSignature = good;
    // Swapping A and B keeps the text valid Base64, so the refusal comes from verifying and not
    // from decoding.
    badSignature[20] = badSignature[20] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(accepted(badSignature));
    // A correct signature from a second key: a sound form is not enough, the key has to match too.
    std::string otherKey = TestRsaKey().signNews(Body().text());
    EXPECT_FALSE(accepted(otherKey));
}

TEST(NewsDocument, TheUnsignedOpeningMustHaveItsFixedForm) {
    const std::string good = Body().signedText();
    // The first two cases change the length and so shift everything behind the opening. The
    // truncated case keeps the 362 bytes of the opening and two bytes of the body.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"two spaces after the colon", "{\"signature\":  \"" + good.substr(15)},
        {"no space after the colon", "{\"signature\":\"" + good.substr(15)},
        {"other member name", "{\"signaturf\": \"" + good.substr(15)},
        // Same length, still JSON, the signature where it belongs: only the fixed form refuses these.
        {"space before the colon", "{\"signature\" :\"" + good.substr(15)},
        {"space after the brace", "{ \"signature\":\"" + good.substr(15)},
        {"signature quote replaced", good.substr(0, 359) + "x" + good.substr(360)},
        {"comma replaced", good.substr(0, 360) + " " + good.substr(361)},
        {"space replaced by a line break", good.substr(0, 361) + "\n" + good.substr(362)},
        {"non-Base64 in the signature", good.substr(0, 30) + "*" + good.substr(31)},
        {"truncated", good.substr(0, 364)},
        {"cut mid-body", good.substr(0, good.size() / 2)},
        {"empty", std::string()},
    };
    for (const auto& c : cases) EXPECT_FALSE(accepted(c.text)) << c.what;
    // A null pointer with length 0 must be refused without being read.
    EXPECT_FALSE(isNewsDocument(parseNewsDocument(nullptr, 0, true, signer().publicKey())));
}

TEST(NewsDocument, VersionAndSchemaRules) {
    // Starts from a fresh Body each time, so no change leaks from one case into the next, and
    // signs after the change so that the signature is always good.
    const auto with = [](auto change) {
        Body body;
        change(body);
        return body.signedText();
    };
    // Where both columns are false, the refusal does not depend on the schema. False and true
    // together mean that only the schema objects. The schema takes wversion from 1 up to
    // 4294967295, the largest unsigned 32-bit value.
    const struct {
        const char* what;
        std::string text;
        bool validated;
        bool unvalidated;
    } cases[] = {
        {"version 2", with([](Body& b) { b.version = "2"; }), false, false},
        {"version as text", with([](Body& b) { b.version = "\"1\""; }), false, false},
        {"no latest editor", with([](Body& b) { b.editor.clear(); }), false, true},
        {"tag name other than editor or firmware", with([](Body& b) {
             b.entries =
                 "{\"2026.01.13\": {\"messages\": [{\"text\": \"t\", \"tags\": [{\"name\": \"app\", "
                 "\"version\": \"1\"}]}]}}";
         }),
         false, true},
        {"date name 2024.1.5", with([](Body& b) { b.entries = "{\"2024.1.5\": {\"messages\": []}}"; }), false, true},
        {"wversion above 2^31", with([](Body& b) { b.wversion = "4294967295"; }), true, true},
        {"wversion 0", with([](Body& b) { b.wversion = "0"; }), false, true},
        {"wversion above 2^32", with([](Body& b) { b.wversion = "4294967296"; }), false, true},
        {"message without contents",
         with([](Body& b) { b.message = "{\"version\": 1, \"start\": \"2020-01-01T00:00:00Z\", \"end\": \"x\"}"; }),
         false, true},
        {"signed but not JSON", signer().signNews("\"version\": 1,}"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accepted(c.text, true), c.validated) << c.what;
        EXPECT_EQ(accepted(c.text, false), c.unvalidated) << c.what;
    }
}

TEST(NewsDocument, WversionAboveTwoToTheThirtyOneStaysNewer) {
    Body high;
    // As a signed 32-bit number 3000000000 would turn into -1294967296 and compare as older than
    // 32. The value has to stay unsigned from the parser through to the comparison.
    high.wversion = "3000000000";
    const std::string text = high.signedText();
    const rapidjson::Document doc = parseNewsDocument(text.data(), text.size(), true, signer().publicKey());
    ASSERT_TRUE(isNewsDocument(doc));
    EXPECT_EQ(readNewsLatest(doc).wversion, 3000000000u);
    EXPECT_GT(readNewsLatest(doc).wversion, 32u);
}

TEST(NewsDocument, ReadersCheckTypesFirst) {
    rapidjson::Document doc;
    // Parsed directly, without signature or schema, so the reader meets types it cannot rely on.
    // RapidJSON's typed getters assert on a wrong type, hence the check before each read. A wrong
    // type leaves the default (0, false or empty), while the well-formed firmware version beside
    // it is still read.
    doc.Parse(R"({"wversion": "9", "latest": {"editor": {"version": 5, "important": "yes", "platforms": []},
                 "firmware": {"version": "1.0", "important": 1, "url": null, "sha256": ["x"]}}})");
    const news_latest_t latest = readNewsLatest(doc);
    EXPECT_EQ(latest.wversion, 0u);
    EXPECT_EQ(latest.editorVersion, "");
    EXPECT_FALSE(latest.editorImportant);
    EXPECT_EQ(latest.firmwareVersion, "1.0");
    EXPECT_FALSE(latest.firmwareImportant);
    EXPECT_EQ(latest.links[NL_FIRMWARE].url, "");

    // Looking up a member is only allowed on an object, so a root that is an array must be turned
    // away before any lookup.
    rapidjson::Document array;
    array.Parse("[1, 2]");
    EXPECT_EQ(readNewsLatest(array).editorVersion, "");
    news_message_t message;
    EXPECT_FALSE(readNewsMessage(message, array));
}

TEST(NewsDocument, MessageIsActiveWithinItsWindowBothEndsIncluded) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const auto document = [](const char* json) {
        auto doc = std::make_unique<rapidjson::Document>();
        doc->Parse(json);
        return doc;
    };
    // The window is tested to the second around 12:00: an end at 12:00:00 is still active, one at
    // 11:59:59 is not. A readable message that is outside its window or has empty contents keeps
    // its version 3. One that is absent, has version 0 or has an unreadable date gives -1.
    const struct {
        const char* json;
        bool active;
        int version;
    } cases[] = {
        {R"({"message": {"version": 3, "start": "2026-02-01T00:00:00Z", "end": "2026-03-01T12:00:00Z",
             "title": "T", "contents": "<p>hi</p>"}})",
         true, 3},
        {R"({"message": {"version": 3, "start": "2026-03-01T12:00:00Z", "end": "2026-04-01T00:00:00Z",
             "contents": "c"}})",
         true, 3},
        {R"({"message": {"version": 3, "start": "2026-03-02T00:00:00Z", "end": "2026-04-01T00:00:00Z",
             "contents": "c"}})",
         false, 3},
        {R"({"message": {"version": 3, "start": "2026-01-01T00:00:00Z", "end": "2026-03-01T11:59:59Z",
             "contents": "c"}})",
         false, 3},
        {R"({"message": {"version": 3, "start": "2026-01-01T00:00:00Z", "end": "2026-04-01T00:00:00Z",
             "contents": ""}})",
         false, 3},
        {R"({"message": {"version": 0, "start": "2026-01-01T00:00:00Z", "end": "2026-04-01T00:00:00Z",
             "contents": "c"}})",
         false, -1},
        {R"({"message": {"version": 3, "start": "soon", "end": "2026-04-01T00:00:00Z", "contents": "c"}})", false, -1},
        {R"({"other": 1})", false, -1},
    };
    for (const auto& c : cases) {
        news_message_t message;
        // A value the reader can't produce here, so a version it failed to write would be noticed.
        message.version = 99;
        EXPECT_EQ(readNewsMessage(message, *document(c.json), now), c.active) << c.json;
        EXPECT_EQ(message.version, c.version) << c.json;
    }
    news_message_t titled;
    // The parsed document is a temporary that is gone after this statement, so the title and
    // contents compared below must not point into it.
    readNewsMessage(titled, *document(cases[0].json), now);
    EXPECT_EQ(titled.title, QStringLiteral("T"));
    EXPECT_EQ(titled.contents, QStringLiteral("<p>hi</p>"));
}

TEST(NewsDocument, TheBuiltInCopyVerifiesWithTheBuiltInKeyButNotTheSchema) {
    // Without a key argument the parser verifies with the built-in key. The schema has to be off:
    // the copy has no editor version, and the schema refuses it.
    const rapidjson::Document doc = parseNewsDocument(builtInNewsText(), builtInNewsLength(), false);
    ASSERT_TRUE(isNewsDocument(doc));
    EXPECT_FALSE(isNewsDocument(parseNewsDocument(builtInNewsText(), builtInNewsLength(), true)));
    const news_latest_t latest = readNewsLatest(doc);
    EXPECT_GE(latest.wversion, 1u);
    EXPECT_TRUE(latest.editorVersion.empty());
    EXPECT_FALSE(latest.firmwareVersion.empty());
    // Handed in without its terminating zero, its last real byte is no longer signed.
    EXPECT_FALSE(isNewsDocument(parseNewsDocument(builtInNewsText(), builtInNewsLength() - 2, false)));
}

TEST(NewsDocument, SchemaValidatorRefusesAnUnreadableSchema) {
    rapidjson::Document doc;
    doc.Parse("{}");
    // A schema that does not parse must refuse the document; otherwise a broken schema would let
    // everything through. The empty schema {} is valid and accepts any document.
    EXPECT_FALSE(validateJsonSchema(doc, "{", 1));
    EXPECT_TRUE(validateJsonSchema(doc, "{}", 2));
    EXPECT_FALSE(validateJsonSchema(doc, newsSchemaText(), newsSchemaLength()));
}

TEST(NewsDocument, TheSigningScriptsOutputVerifiesWithTheBuiltInKey) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 not installed";
    const QString tools = QStringLiteral(VELMORA_TEST_DATA_DIR "/../../tools");
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("news.json")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // Body's text already ends with the closing brace, so only the opening one is added here.
    source.write(QByteArray::fromStdString("{\n  " + Body().text() + "\n"));
    source.close();
    QProcess script;
    script.start(python, {tools + QStringLiteral("/sign-news.py"), source.fileName()});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const QByteArray signedText = script.readAllStandardOutput();
    // The last byte of a document is not covered by the signature. With the newline in that place,
    // the closing brace is still signed.
    EXPECT_TRUE(signedText.endsWith("}\n"));
    EXPECT_TRUE(isNewsDocument(parseNewsDocument(signedText.constData(), size_t(signedText.size()), true)));

    // Signing a signed document again gives a document that verifies as well.
    source.open(QIODevice::WriteOnly);
    // Opening with WriteOnly emptied the file, so nothing of the unsigned source is left behind
    // the signed text.
    source.write(signedText);
    source.close();
    script.start(python, {tools + QStringLiteral("/sign-news.py"), source.fileName()});
    ASSERT_TRUE(script.waitForFinished(30000));
    const QByteArray again = script.readAllStandardOutput();
    EXPECT_TRUE(isNewsDocument(parseNewsDocument(again.constData(), size_t(again.size()), true)));
    // From index 362 on only the body is compared: signing again has to replace the old signature
    // member, not wrap it or change the body.
    EXPECT_EQ(again.mid(362), signedText.mid(362));
}
