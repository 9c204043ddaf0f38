/*
 * Puts together a signed news document in JSON and serves it beside two downloads, a discussion
 * page and an endpoint that counts uploads. The constructor loads the key and makes both download
 * bodies, and the routes hand out these same strings, so the hashes named in the news match what
 * is served. The news text itself is built by the first request, from the built-in changelog and
 * the offer, then kept behind a mutex for later ones. Handlers hold a pointer to the service, so
 * it must live as long as the server answers.
 */
#include "tools/loomhall-server/MakerSampleService.h"

#include <QCryptographicHash>
#include <QDate>

#include <algorithm>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "app/core/WebGetTask.h"
#include "services/NewsDocument.h"
#include "services/SubmitEventsTask.h"
#include "tests/services/TestCrypto.h"
#include "tests/support/https/HttpsTestServer.h"
#include "tests/support/sim/SimFirmware.h"

namespace {

std::string sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Gives the text as a JSON string with its quotes, so callers add none of their own. A quote or
// backslash inside is escaped: a"b comes out as "a\"b".
std::string quoted(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.c_str(), rapidjson::SizeType(text.size()));
    return buffer.GetString();
}

// The built-in changelog's entries and revision, so the served document reads
// as its successor.
struct BuiltIn {
    // An empty object rather than an empty string, so that news() can parse it and walk over no
    // members when the built-in text gives nothing.
    std::string entries = "{}";
    uint32_t wversion = 0;
};

// Falls back in steps: a text that is no news document gives the defaults, and one without an
// entries object still gives its wversion.
BuiltIn builtInNews() {
    BuiltIn out;
    const rapidjson::Document doc = parseNewsDocument(builtInNewsText(), builtInNewsLength(), false);
    if (!isNewsDocument(doc)) return out;
    out.wversion = readNewsLatest(doc).wversion;
    auto entries = doc.FindMember("entries");
    if (entries == doc.MemberEnd() || !entries->value.IsObject()) return out;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    entries->value.Accept(writer);
    out.entries = buffer.GetString();
    return out;
}

}  // namespace

bool MakerSampleService::parseOffer(const std::string& text, Offer* out) {
    Offer offer{false, false};
    size_t at = 0;
    // The comparison includes the end so that an empty last item is seen and refused: "editor,"
    // has 7 characters, the second round starts at 7 and finds "". With "editor,firmware" the
    // rounds start at 0 and 7, and 16 ends the loop. Empty text is refused the same way; a
    // repeated item is accepted.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        if (item == "editor")
            offer.editor = true;
        else if (item == "firmware")
            offer.firmware = true;
        else
            return false;
        at = comma + 1;
    }
    // Written only once the whole list is accepted, so a refused list leaves the caller's offer as
    // it was. A null out just checks the text.
    if (out) *out = offer;
    return true;
}

MakerSampleService::MakerSampleService(const std::string& keyPath, Offer offer)
    : key_(TestRsaKey::fromPemFile(keyPath)), offer_(offer) {
    // The numbers have to agree with FIRMWARE_VERSION, and with the file name in FIRMWARE_PATH;
    // change them together.
    const std::vector<uint8_t> file = simfirmware::file(1, 17, 0);
    firmware_.assign(file.begin(), file.end());
    editor_ = std::string("Velmora Editor ") + EDITOR_VERSION + " (a sample download of the sample server)\n";
}

MakerSampleService::MakerSampleService(const std::string& keyPath) : MakerSampleService(keyPath, Offer()) {}

// Defined here because the header only declares TestRsaKey, and the unique_ptr needs the whole
// type to delete it.
MakerSampleService::~MakerSampleService() = default;

std::string MakerSampleService::defaultKeyPath() { return VELMORA_NEWS_KEY; }

std::string MakerSampleService::news(const std::string& origin) const {
    // Held until the document is signed, so requests that arrive together wait for one result
    // instead of each signing their own. Without a key news_ stays empty, which the route takes as
    // failure.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!news_.empty() || !key_) return news_;
    const BuiltIn builtIn = builtInNews();
    const std::string editorUrl = origin + EDITOR_PATH, firmwareUrl = origin + FIRMWARE_PATH;
    const std::string today = QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")).toStdString();
    const std::string editorVersion = offer_.editor ? EDITOR_VERSION : RUNNING_EDITOR_VERSION;
    const std::string firmwareVersion = offer_.firmware ? FIRMWARE_VERSION : RUNNING_FIRMWARE_VERSION;
    std::string released, tags;
    if (offer_.editor) {
        released = std::string("Editor ") + EDITOR_VERSION;
        tags = "{\"name\": \"editor\", \"version\": " + quoted(EDITOR_VERSION) + "}";
    }
    if (offer_.firmware) {
        // Both on offer read "Editor 1.17.0 and firmware 1.17.0", the firmware alone "Firmware
        // 1.17.0". The tags get their comma by the same test.
        released += std::string(released.empty() ? "Firmware " : " and firmware ") + FIRMWARE_VERSION;
        tags += std::string(tags.empty() ? "" : ", ") +
                "{\"name\": \"firmware\", \"version\": " + quoted(FIRMWARE_VERSION) + "}";
    }
    std::string entries = "{";
    if (!released.empty()) {
        entries += quoted(today) + ": {\"messages\": [{\"text\": " +
                   quoted(released + " of the sample server: try the update offers against the simulated device.") +
                   ", \"discussion_url\": " + quoted(origin + DISCUSSION_PATH) + ", \"tags\": [" + tags + "]}]}";
    }
    // The built-in entries follow; a date they already name keeps the new entry only.
    rapidjson::Document old;
    old.Parse(builtIn.entries.c_str());
    for (auto it = old.MemberBegin(); old.IsObject() && it != old.MemberEnd(); ++it) {
        if (!released.empty() && today == it->name.GetString()) continue;
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        it->value.Accept(writer);
        // The string starts as "{", so a length above 1 means an entry is already there and a
        // comma is due.
        entries +=
            std::string(entries.size() > 1 ? ", " : "") + quoted(it->name.GetString()) + ": " + buffer.GetString();
    }
    entries += "}";
    std::string platforms;
    for (const char* p : {"Windows", "macOS", "Linux x64", "Linux ARM"}) {
        if (!platforms.empty()) platforms += ", ";
        // The four platforms share one download, so they carry the same link and hash.
        platforms +=
            quoted(p) + ": {\"url\": " + quoted(editorUrl) + ", \"sha256\": " + quoted(sha256Hex(editor_)) + "}";
    }
    // The body is handed over without the opening brace of the outer object, although its last
    // brace closes that object; keep both ends as they are when adding members. The wversion is
    // one above the built-in copy's, or 1 if that could not be read.
    const std::string body = "\"version\": 1, \"wversion\": " + std::to_string(builtIn.wversion + 1) +
                             ", \"entries\": " + entries +
                             ", \"latest\": {\"editor\": {\"version\": " + quoted(editorVersion) +
                             ", \"important\": false, \"platforms\": {" + platforms +
                             "}}, \"firmware\": {\"version\": " + quoted(firmwareVersion) +
                             ", \"important\": false, \"url\": " + quoted(firmwareUrl) +
                             ", \"sha256\": " + quoted(sha256Hex(firmware_)) + "}}}";
    news_ = key_->signNews(body);
    return news_;
}

void MakerSampleService::addRoutes(HttpsTestServer& server) {
    server.routes().Get(CheckForUpdatesTask::PATH, [this, &server](const httplib::Request&, httplib::Response& res) {
        const std::string text = news(server.origin());
        if (text.empty()) {
            res.status = 500;
            return;
        }
        res.set_content(text, "application/json");
    });
    server.routes().Get(FIRMWARE_PATH, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(firmware_, "application/octet-stream");
    });
    server.routes().Get(EDITOR_PATH, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(editor_, "application/zip");
    });
    server.routes().Get(DISCUSSION_PATH, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><h1>Sample release</h1><p>The sample server's discussion of its releases.</p>"
            "</body></html>",
            "text/html");
    });
    server.routes().Post(SubmitEventsTask::kPath, [this](const httplib::Request&, httplib::Response& res) {
        // The upload's content is not looked at. The counter is atomic because handlers run on the
        // server's threads while uploads() may be read from another.
        ++uploads_;
        res.status = 200;
    });
}
