#pragma once
// What the patch browser's tests share: one sample loopback server per
// program, the settings that point a model at it, a bounded wait, pages of
// patches made up by a test, and screenshots under the build tree.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QWidget>
#include "tests/support/WaitFor.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Screenshot.h"
#include "tests/support/https/HttpsTestServer.h"
#include "tools/loomhall-server/LoomhallSampleService.h"

namespace browsertest {

// Never destroyed, as the server whose threads answer from it until the process
// ends: a request still in flight at exit must not find it freed.
inline LoomhallSampleService& sampleService() {
    static LoomhallSampleService* service = new LoomhallSampleService;
    return *service;
}

inline HttpsTestServer& sampleServer() {
    static HttpsTestServer* server = [] {
        auto* s = new HttpsTestServer();
        sampleService().addRoutes(*s);
        s->start();
        return s;
    }();
    return *server;
}

// The file the sample server serves for a patch; empty for an unknown id.
inline QByteArray sampleFile(int patchId) {
    for (const auto& p : sampleService().patches())
        if (p.id == patchId) return p.file;
    return QByteArray();
}

// The program's names, its settings kept in dir (not the user's).
inline void useSettingsIn(const QString& dir) {
    QCoreApplication::setOrganizationName("Dravik");
    QCoreApplication::setApplicationName("Velmora Editor");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
}

// A model made after this reads the sample server's origin and CA.
inline void pointSettingsAtSampleServer() {
    QSettings settings;
    settings.setValue("loomhall/origin", QString::fromStdString(sampleServer().origin()));
    settings.setValue("loomhall/ca_bundle", QString::fromStdString(sampleServer().caBundlePath()));
    settings.sync();
}

// An empty settings store that sends no usage data and finds the sample
// service, which answers as served (no interceptor).
inline void freshSettingsAtSampleServer() {
    {
        QSettings settings;
        settings.clear();
        settings.setValue("sendAnonymousTelemetry", false);
        settings.sync();
    }
    sampleServer().setInterceptor(nullptr);
    pointSettingsAtSampleServer();
}

using testsupport::waitFor;

inline std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

struct MadeUpPatch {
    int id;
    std::string title;
    std::string excerpt;
    std::vector<std::pair<int, std::string>> categories;  // id, name (slug: lower case)
};

inline std::string lowerText(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One listing page of made-up patches with the sample server's pictures.
inline std::string madeUpPage(const std::vector<MadeUpPatch>& patches) {
    const std::string origin = sampleServer().origin();
    std::string body = "[";
    for (const MadeUpPatch& p : patches) {
        const std::string id = std::to_string(p.id);
        std::string cats;
        for (const auto& c : p.categories) {
            if (!cats.empty()) cats += ",";
            cats += "{\"id\":" + std::to_string(c.first) + ",\"slug\":" + jsonText(lowerText(c.second)) +
                    ",\"name\":" + jsonText(c.second) + "}";
        }
        if (body.size() > 1) body += ",";
        body += "{\"id\":" + id + ",\"self\":" + jsonText(origin + "/api/alpha/patches/" + id) +
                ",\"link\":" + jsonText(origin + "/patches/" + id + "/") +
                ",\"created_at\":\"2024-01-01T00:00:00+00:00\",\"updated_at\":\"2024-02-01T00:00:00+00:00\"" +
                ",\"slug\":\"patch-" + id + "\",\"title\":" + jsonText(p.title) +
                ",\"excerpt\":" + jsonText(p.excerpt) +
                ",\"comment_count\":0,\"view_count\":1,\"like_count\":2,\"download_count\":42,\"categories\":[" + cats +
                "],\"tags\":[{\"id\":1,\"slug\":\"sample\",\"name\":\"sample\"}]" +
                ",\"platform\":{\"id\":3,\"slug\":\"velmora\",\"name\":\"Velmora\"}" +
                ",\"state\":{\"id\":1,\"slug\":\"released\",\"name\":\"Released\"}" +
                ",\"author\":{\"id\":1,\"slug\":\"author-1\",\"name\":\"Sample Author 1\"}" +
                ",\"artwork\":{\"url\":" + jsonText(origin + "/media/artwork/" + id + ".png") + "}}";
    }
    return body + "]";
}

// Serves the made-up patches as every search's only page.
inline void serveMadeUpPatches(const std::vector<MadeUpPatch>& patches) {
    const std::string page = madeUpPage(patches);
    const std::string total = std::to_string(patches.size());
    sampleServer().setInterceptor([page, total](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/alpha/patches/") return false;
        res.set_header("X-WP-Total", total);
        res.set_header("X-WP-TotalPages", "1");
        res.set_content(page, "application/json; charset=UTF-8");
        return true;
    });
}

using testsupport::screenshotPath;

}  // namespace browsertest
