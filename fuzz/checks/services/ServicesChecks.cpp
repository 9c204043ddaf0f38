#include "fuzz/checks/services/ServicesChecks.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QSet>
#include <algorithm>
#include <memory>
#include <string>

#include "services/NewsDocument.h"
#include "services/TelemetryBatch.h"
#include "services/WhatsNew.h"

namespace fuzzcheck {

namespace {

// One throw-away signing key per process.
struct Signer {
    Signer() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048))) {
        unsigned char* out = nullptr;
        const int n = i2d_PublicKey(key, &out);
        der.assign(reinterpret_cast<char*>(out), size_t(n));
        OPENSSL_free(out);
    }
    std::string sign(const std::string& data) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX* pctx = nullptr;
        std::string signature(256, '\0');
        size_t length = signature.size();
        EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key);
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_MAX);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(&signature[0]), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(ctx);
        return signature;
    }
    DerKey publicKey() const { return {reinterpret_cast<const unsigned char*>(der.data()), int(der.size())}; }
    EVP_PKEY* key;
    std::string der;
};

const Signer& signer() {
    static const Signer s;
    return s;
}

Result exerciseReaders(const rapidjson::Value& doc) {
    const news_latest_t latest = readNewsLatest(doc);
    news_message_t message;
    const bool active = readNewsMessage(message, doc);
    FUZZ_EXPECT(!active || isMessageActive(message), "an active message that is not active");
    FUZZ_EXPECT(active || message.version == -1 || message.version > 0, "message version out of range");
    for (const char* device : {"", "1.16.0"}) {
        const Changelog log =
            buildChangelog(doc, latest, false, QStringLiteral("1.16.2"), QString::fromLatin1(device), false);
        FUZZ_EXPECT(log.offer.result == 0 || log.offer.result == 4 || log.offer.result == 5, "offer result");
        FUZZ_EXPECT(*device != '\0' || log.offer.result != 5, "firmware offer without a device");
    }
    return {};
}

}  // namespace

Result checkNewsDocument(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string signature = signer().sign("{" + body);
    const std::string b64 = QByteArray::fromStdString(signature).toBase64().toStdString();
    const std::string document = "{\"signature\": \"" + b64 + "\", " + body + "\n";
    FUZZ_EXPECT(b64.size() == 344, "signature length");

    const rapidjson::Document loose = parseNewsDocument(document.data(), document.size(), false, signer().publicKey());
    const rapidjson::Document strict = parseNewsDocument(document.data(), document.size(), true, signer().publicKey());
    FUZZ_EXPECT(!isNewsDocument(strict) || isNewsDocument(loose), "schema-checked but refused without the schema");
    if (isNewsDocument(loose)) {
        const auto version = loose.FindMember("version");
        FUZZ_EXPECT(version == loose.MemberEnd() || (version->value.IsInt() && version->value.GetInt() == 1),
                    "a document of another version accepted");
        FUZZ_TRY(exerciseReaders(loose));
        if (isNewsDocument(strict)) {
            const news_latest_t latest = readNewsLatest(strict);
            FUZZ_EXPECT(!strict.HasMember("wversion") || latest.wversion >= 1, "schema-valid wversion lost");
        }
        // Every signed byte counts.
        std::string tampered = document;
        const size_t at = size == 0 ? 0 : kNewsBodyOffset + body.size() / 2;
        tampered[at] = char(tampered[at] ^ 0x20);
        FUZZ_EXPECT(!isNewsDocument(parseNewsDocument(tampered.data(), tampered.size(), false, signer().publicKey())),
                    "a changed signed byte went unnoticed");
    }
    return {};
}

Result checkNewsJson(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (!doc.HasParseError()) {
        const bool valid = validateJsonSchema(doc, newsSchemaText(), newsSchemaLength());
        FUZZ_EXPECT(valid == validateJsonSchema(doc, newsSchemaText(), newsSchemaLength()), "schema not repeatable");
        FUZZ_EXPECT(!valid || doc.IsObject(), "a non-object passed the schema");
        FUZZ_TRY(exerciseReaders(doc));
    }
    const QString html = QString::fromUtf8(text.data(), int(text.size()));
    QSet<int> hidden;
    if (size > 0 && (data[0] & 1)) hidden.insert(CK_EDITOR);
    if (size > 0 && (data[0] & 2)) hidden.insert(CK_FIRMWARE);
    const QString filtered = filterChangelogHtml(html, hidden);
    FUZZ_EXPECT(filtered == filterChangelogHtml(html, hidden), "filter not repeatable");
    FUZZ_EXPECT(filtered.size() <= html.size() * 2 + 1, "filter output out of bounds");
    return {};
}

Result checkTelemetryBatch(const uint8_t* data, size_t size) {
    Input in(data, size);
    const bool raw = in.flag();
    if (raw) {
        const std::vector<uint8_t> bytes = in.rest();
        std::vector<TelemetryBatchGroup> groups;
        if (!parseTelemetryBatch(bytes.data(), bytes.size(), groups)) return {};
        // What the decoder takes, the builder writes back byte for byte.
        std::vector<unsigned char> buffer(kBatchBufferSize);
        TelemetryBatchWriter writer(buffer.data());
        for (const auto& g : groups)
            for (const auto& e : g.events)
                FUZZ_EXPECT(
                    writer.add(g.key.data(), g.key.size(), e.data(), e.size()) == TelemetryBatchWriter::Add::Taken,
                    "a decoded event does not fit again");
        // The builder writes a key only when it changes; the decoder also takes a
        // key repeated after its own events.
        bool repeatedKey = false;
        for (size_t i = 1; i < groups.size(); ++i) repeatedKey = repeatedKey || groups[i].key == groups[i - 1].key;
        FUZZ_EXPECT(
            repeatedKey || (writer.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), buffer.begin())),
            "decoded batch does not encode back");
        return {};
    }

    // Rows: up to 80 of (key choice, event length), keys of 0-300 bytes.
    std::string keys[3];
    for (auto& k : keys) k.assign(in.u16() % 301, char(in.u8()));
    struct Row {
        int key;
        std::string event;
    };
    std::vector<Row> rows;
    const int count = in.u8() % 81;
    for (int i = 0; i < count; ++i) {
        const int key = in.u8() % 3;
        const size_t length = (size_t(in.u8()) << 9 | in.u8()) % 70000;
        rows.push_back({key, std::string(length, char('a' + i % 26))});
    }
    std::vector<unsigned char> buffer(kBatchBufferSize);
    TelemetryBatchWriter writer(buffer.data());
    std::vector<const Row*> taken;
    for (const Row& row : rows) {
        if (writer.events() == kBatchMaxEvents) break;
        const std::string& key = keys[row.key];
        if (writer.add(key.data(), key.size(), row.event.data(), row.event.size()) == TelemetryBatchWriter::Add::Taken)
            taken.push_back(&row);
    }
    FUZZ_EXPECT(writer.size() < kBatchBufferSize, "batch too large");
    std::vector<TelemetryBatchGroup> groups;
    const bool parsed = parseTelemetryBatch(buffer.data(), writer.size(), groups);
    FUZZ_EXPECT(parsed == !taken.empty(), "the decoder refused the builder's batch");
    size_t n = 0;
    for (const auto& g : groups)
        for (const auto& e : g.events) {
            FUZZ_EXPECT(n < taken.size(), "more events than rows taken");
            FUZZ_EXPECT(e == taken[n]->event && g.key == keys[taken[n]->key], "event or key differs");
            ++n;
        }
    FUZZ_EXPECT(n == taken.size(), "rows taken but not in the batch");
    return {};
}

const std::vector<Target>& servicesTargets() {
    static const std::vector<Target> targets = {
        {"news_document", checkNewsDocument},
        {"news_json", checkNewsJson},
        {"telemetry_batch", checkTelemetryBatch},
    };
    return targets;
}

}  // namespace fuzzcheck
