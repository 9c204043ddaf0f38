#include "fuzz/checks/services/ServicesChecks.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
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

// A signing key of the check's own, and signatures made without chance (the
// salt comes from the message), so that a fixed fuzzing run signs alike
// every time and goes the same way.
const char kSigningKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvAIBADANBgkqhkiG9w0BAQEFAASCBKYwggSiAgEAAoIBAQC3ShLFfPsUfqUj\n"
    "89fIUUSU8cB/nXeCGmP9+qflztNyFtHcVCs4/Yw0TbdHaEkqnVH3rAfCU0UBBdZW\n"
    "6IZYatQc3tC5yEGtuvAf+yfqfTmIRITFeqGiziV3khqLLmHj6olLxqaldfb4k037\n"
    "fwLMAYVPCe/Mw8AbhDSI9r8QHoRqd4xEiMl+PTRscRa417cGmpf0/5BZEDWt93oK\n"
    "A8wusvtvK36c+QP2HqlFzjMYeeQvuCrotEFkdU+XPhNJJPvjulRz6ycRFJEbyQFD\n"
    "57B1GHCmU9xXnZOmR7bItWEHsNptf5gqtIWsAUVZa+ZCzrhM93hlPT6C8Y4b0M+A\n"
    "4CdSFuZTAgMBAAECggEAFoqpnFgumOqqbK2EkEJOaPMCda9sDzgnrAiztXOmVZWw\n"
    "4aQIXM3x/EzCiamttev7NLaXjbKn/eQ15CJcw2sAAzzz9qVGTpN7DLPayN/1v2iN\n"
    "26ulTVyFBxuU4CEoMNubXxJjVF4ZraCQKqoIMgbN2laig1BfxAKSY3XVMapPJriv\n"
    "M3yHxsPu/EenSTTYrEYKcMAaCA6OqG7m+BkopYt+Rhd/i96geORDIX2UATPQNMXH\n"
    "PMl2INEd10soo503rjYPQ7zxWUv3YcFA7F9AHfSvtL4bLF55Ba1262PujqRTjnqJ\n"
    "Wdiin14Szj2b2zLmA+o1ZypH3k/7tYKUPoGWaRWi4QKBgQD+VKuGsDss+ZgZpqxj\n"
    "423rgj8mIElKxMyH6l9UEQoZ5oG5sJ0+eM+xOBWNrhdkzPSjqRS7g9hKwDD/+IXo\n"
    "hLGgy1sTRzfQEy6/q/zATyvaIkZ5vuWu//M4KvI4M8KiMjajHCzmm93nZeplNJ2D\n"
    "Jo+Ob3z9s9wcPPAEIZ6Er9q1PQKBgQC4fgngvycSPah4aAyFCAb7QYDuF3jTDtno\n"
    "oHbV6vajvRPNM5AaoFmj5IkVQXs6IGHUKFnvgh1AigdcR2o/F/WZDGpPTXD/GuCO\n"
    "JraUQTa7D12N99MJfRZ6A/HZ2Y5bNR7Ic3gbUKfvaQLmCEKzmYDmfG5WpGaQUIM7\n"
    "ZKlG0iFizwKBgBbBrLdYfXMAwkNJTpOBfgxckxnuOaCfC03+ApmbDLRUk7bxvqAg\n"
    "XzUUN5l9wkoarKkYL+q3WVsW50uACTtM5Dfm+jc3YB8WGFC+KtdqPho+ht/N3O9T\n"
    "p4eXECVHPFsW8xyVIM9hkvFphReZJZ7ejGnKP/zTYxaDvVYhS/XDZmZhAoGALW1T\n"
    "b1SCAVrPRb6Q/pyoY2uQnI+I/6cTftUsDaZKTqz62DcPD49WIyXdny89cWWR0RSS\n"
    "eIf4PfD+uPkYrypuHd5Ruu8dmKL8keP0ZvLb0BmLdq6D9z0msKqR/Ys1Iz4kM0VD\n"
    "WK52e1vHC+8SxXhRpe8TmB/o5TX96jzx9W8+Kz8CgYAgKW1gDPsrzP/jB1rRO0rR\n"
    "2a7qD3bMR79HTOF+oovM0WhKw6wK5GW5C7BJk3DACrMMN+wYvaToXw3yTL9mz4Ik\n"
    "0db6VafOfpWZ7gd5M8YyL0XyqXr6d0sEZwKPhQxWdEAs3ecG5dNm+QMG5Mi1Vg54\n"
    "++tEvtsXU3Tmz9pYO3nrnQ==\n"
    "-----END PRIVATE KEY-----\n";

struct Signer {
    static constexpr size_t hLen = 32;

    Signer() {
        BIO* bio = BIO_new_mem_buf(kSigningKey, -1);
        key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        unsigned char* out = nullptr;
        const int n = i2d_PublicKey(key, &out);
        der.assign(reinterpret_cast<char*>(out), size_t(n));
        OPENSSL_free(out);
    }
    // RSASSA-PSS with SHA-256, MGF1 and the longest salt, as the verifier
    // expects: the message encoded as EMSA-PSS, then the key's raw operation.
    std::string sign(const std::string& data) const {
        constexpr size_t emLen = 256, sLen = emLen - hLen - 2, dbLen = emLen - hLen - 1;
        unsigned char mHash[hLen];
        SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), mHash);
        unsigned char salt[sLen];
        for (size_t i = 0; i < sLen; ++i) salt[i] = static_cast<unsigned char>(mHash[i % hLen] ^ i);
        std::string prefixed(8, '\0');
        prefixed.append(reinterpret_cast<const char*>(mHash), hLen);
        prefixed.append(reinterpret_cast<const char*>(salt), sLen);
        unsigned char h[hLen];
        SHA256(reinterpret_cast<const unsigned char*>(prefixed.data()), prefixed.size(), h);
        // DB = 0x01 || salt (no padding string at the longest salt), masked by MGF1(H).
        unsigned char em[emLen];
        mgf1(em, dbLen, h);
        em[0] ^= 0x01;
        for (size_t i = 0; i < sLen; ++i) em[1 + i] ^= salt[i];
        em[0] &= 0x7f;  // a 2048-bit modulus: the encoding has 2047 bits
        std::copy(h, h + hLen, em + dbLen);
        em[emLen - 1] = 0xbc;

        std::string signature(emLen, '\0');
        size_t length = signature.size();
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_sign_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
        EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(&signature[0]), &length, em, emLen);
        EVP_PKEY_CTX_free(ctx);
        return signature;
    }
    static void mgf1(unsigned char* mask, size_t length, const unsigned char* seed) {
        for (uint32_t counter = 0; length > 0; ++counter) {
            unsigned char block[hLen + 4];
            std::copy(seed, seed + hLen, block);
            for (int i = 0; i < 4; ++i) block[hLen + i] = static_cast<unsigned char>(counter >> (24 - 8 * i));
            unsigned char digest[hLen];
            SHA256(block, sizeof block, digest);
            const size_t n = std::min(length, hLen);
            std::copy(digest, digest + n, mask);
            mask += n;
            length -= n;
        }
    }
    DerKey publicKey() const { return {reinterpret_cast<const unsigned char*>(der.data()), int(der.size())}; }
    EVP_PKEY* key = nullptr;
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
    NewsReach reach;
    return checkNewsDocument(data, size, reach);
}

Result checkNewsDocument(const uint8_t* data, size_t size, NewsReach& reach) {
    reach = {};
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string signature = signer().sign("{" + body);
    const std::string b64 = QByteArray::fromStdString(signature).toBase64().toStdString();
    const std::string document = "{\"signature\": \"" + b64 + "\", " + body + "\n";
    FUZZ_EXPECT(b64.size() == 344, "signature length");

    const rapidjson::Document loose = parseNewsDocument(document.data(), document.size(), false, signer().publicKey());
    const rapidjson::Document strict = parseNewsDocument(document.data(), document.size(), true, signer().publicKey());
    FUZZ_EXPECT(!isNewsDocument(strict) || isNewsDocument(loose), "schema-checked but refused without the schema");
    reach.loose = isNewsDocument(loose);
    reach.strict = isNewsDocument(strict);
    if (reach.loose) {
        const auto version = loose.FindMember("version");
        FUZZ_EXPECT(version == loose.MemberEnd() || (version->value.IsInt() && version->value.GetInt() == 1),
                    "a document of another version accepted");
        FUZZ_TRY(exerciseReaders(loose));
        if (reach.strict) {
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
