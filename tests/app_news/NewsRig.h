#pragma once
// What the news window and update-flow tests share: a settings store of their
// own, signed news documents, a telemetry queue read back in plain text, a
// stand-in main window, and the answers to what a flow asks.

#include <sqlite3.h>
#include "tests/support/WaitFor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FlowAnswers.h"
#include "app/UpdateFlows.h"
#include "app/WhatsNewDialog.h"
#include "services/EditorTelemetry.h"
#include "services/Encryption.h"
#include "sharing/browser/LHDescriptionBrowser.h"
#include "support/core/Settings.h"
#include "tests/services/TestCrypto.h"
#include "tests/support/Screenshot.h"

namespace news_rig {

inline const TestRsaKey& signer() {
    static const TestRsaKey key;
    return key;
}

using testsupport::screenshotPath;

// Every test starts from an empty settings store in a folder of its own.
inline void useFreshSettings() {
    static QTemporaryDir dir;
    static bool once = [] {
        QCoreApplication::setOrganizationName(QStringLiteral("Dravik"));
        QCoreApplication::setApplicationName(QStringLiteral("Velmora Editor"));
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        return true;
    }();
    (void)once;
    makeSettings()->clear();
}

// The members after "signature", as a JSON object's inside (no braces).
struct NewsShape {
    unsigned wversion = 40;
    std::string entries;  // the "entries" object
    std::string editorVersion = "1.17.0";
    bool editorImportant = false;
    std::string firmwareVersion = "1.16.4";
    bool firmwareImportant = false;
    std::string message;        // the "message" object, or empty for none
    std::string noDownloadFor;  // a platform whose link is left empty
};

inline std::string platformUrl(const std::string& platform, const std::string& version) {
    std::string name = platform;
    for (char& c : name)
        if (c == ' ') c = '-';
    return "https://downloads.dravik.example/velmora-editor-" + version + "-" + name + ".zip";
}

inline std::string newsBody(const NewsShape& s) {
    std::string platforms;
    for (const char* p : {"Windows", "macOS", "Linux x64", "Linux ARM"}) {
        if (!platforms.empty()) platforms += ", ";
        const std::string url = s.noDownloadFor == p ? std::string() : platformUrl(p, s.editorVersion);
        platforms += std::string("\"") + p + "\": {\"url\": \"" + url + "\", \"sha256\": \"00ff\"}";
    }
    std::string body = "\"version\": 1, \"wversion\": " + std::to_string(s.wversion) + ", \"entries\": " + s.entries +
                       ", \"latest\": {\"editor\": {\"version\": \"" + s.editorVersion +
                       "\", \"important\": " + (s.editorImportant ? "true" : "false") + ", \"platforms\": {" +
                       platforms + "}}, \"firmware\": {\"version\": \"" + s.firmwareVersion +
                       "\", \"important\": " + (s.firmwareImportant ? "true" : "false") +
                       ", \"url\": \"https://downloads.dravik.example/velmora-" + s.firmwareVersion +
                       ".dfw\", \"sha256\": \"abcd\"}}";
    if (!s.message.empty()) body += ", \"message\": " + s.message;
    return body + "}";
}

// A document as the server sends it (ending in a line break, which is not signed).
inline std::string downloadedNews(const NewsShape& shape) { return signer().signNews(newsBody(shape)); }

// A built-in copy: handed in with its terminating zero instead of the line break.
struct BuiltInNews {
    std::string text;
    explicit BuiltInNews(const NewsShape& shape) : text(downloadedNews(shape)) { text.pop_back(); }
    NewsState state() const { return NewsState(text.c_str(), text.size() + 1, signer().publicKey()); }
};

// Entries: an editor release newer than this editor, a firmware release, and
// an older entry whose one message names both.
inline const char* const kEntriesWithNewerEditor = R"({
  "2026.03.01": {"messages": [{"text": "Faster preset sync.", "tags": [{"name": "editor", "version": "1.17.0"}],
                               "discussion_url": "https://forum.dravik.example/t/editor-1-17-0"}]},
  "2026.02.10": {"messages": [{"text": "Steadier clock output.", "tags": [{"name": "firmware", "version": "1.16.4"}],
                               "discussion_url": "https://forum.dravik.example/t/firmware-1-16-4"}]},
  "2025.11.20": {"messages": [{"text": "Shared release.", "tags": [{"name": "editor", "version": "1.16.2"},
                                                                   {"name": "firmware", "version": "1.16.2"}],
                               "discussion_url": "https://forum.dravik.example/t/1-16-2"}]}
})";

// The same without the newer editor release.
inline const char* const kEntriesFirmwareOnly = R"({
  "2026.02.10": {"messages": [{"text": "Steadier clock output.", "tags": [{"name": "firmware", "version": "1.16.4"}],
                               "discussion_url": "https://forum.dravik.example/t/firmware-1-16-4"}]},
  "2025.11.20": {"messages": [{"text": "Shared release.", "tags": [{"name": "editor", "version": "1.16.2"},
                                                                   {"name": "firmware", "version": "1.16.2"}],
                               "discussion_url": "https://forum.dravik.example/t/1-16-2"}]}
})";

// Leaves every record in plain text, so the tests read the queue back.
class PlainEnvelope : public IEncryptionAPI {
public:
    QByteArray encryptedKey() override { return QByteArrayLiteral("plain"); }
    bool encrypt(QByteArray&) override { return true; }
};

struct LoggedEvent {
    QString name;
    QJsonObject properties;
};

// The telemetry service with sending off, over a queue file of its own.
class EventLog {
public:
    EventLog() : telemetry_(nullptr, new PlainEnvelope) {
        path_ = dir_.filePath(QStringLiteral("EditorTelemetry.db")).toStdString();
        TelemetryEndpoint endpoint;
        endpoint.origin = "https://127.0.0.1:9";
        telemetry_.setEndpoint(endpoint);
        telemetry_.init(false, path_.c_str(), QUuid::createUuid(), QUuid::createUuid());
    }
    EditorTelemetry* service() { return &telemetry_; }

    std::vector<LoggedEvent> events() {
        telemetry_.flushWrites();
        std::vector<LoggedEvent> out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT event FROM telemetry ORDER BY id", -1, &st, nullptr);
            while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
                const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                      sqlite3_column_bytes(st, 0));
                const QJsonObject record = QJsonDocument::fromJson(blob).object();
                out.push_back(
                    {record.value(QStringLiteral("u")).toString(), record.value(QStringLiteral("z")).toObject()});
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }
    std::vector<QString> names() {
        std::vector<QString> out;
        for (const auto& e : events()) out.push_back(e.name);
        return out;
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    EditorTelemetry telemetry_;
};

// A main window as the flows see it: a device record and a document whose
// unsaved-changes prompt is a question box.
class StandInWindow : public QMainWindow, public IUpdateFlowsHost {
public:
    StandInWindow(EditorTelemetry* telemetry, IPrompt& prompt) : telemetry_(telemetry), prompt_(prompt) {
        resize(1200, 800);
    }

    QWidget* updateParent() override { return this; }
    bool maybeSaveForUpdate() override {
        ++prompts;
        const auto answer = prompt_.question(this, PromptRequest::Warning, QStringLiteral("Velmora Editor"),
                                             QStringLiteral("The document has been modified.\n"
                                                            "Do you want to save your changes?"),
                                             {PromptButton::Save, PromptButton::Discard, PromptButton::Cancel});
        return answer != PromptButton::Cancel;
    }
    void quitForUpdate() override {
        quitForUpdateFlag = true;
        close();
    }
    void performAutomaticFirmwareUpdate(const online_version_t& firmware) override {
        firmwareUpdates.push_back(firmware);
    }
    NewsState::DeviceLink deviceLink() const override { return link; }
    QString syncFirmwareVersionText() const override { return firmware; }
    QString deviceFirmwareVersionText() const override {
        return link == NewsState::DeviceLink::Application ? firmware : QString();
    }
    bool deviceSerialValid() const override { return serialValid; }
    EditorTelemetry* telemetry() const override { return telemetry_; }

    NewsState::DeviceLink link = NewsState::DeviceLink::Disconnected;
    QString firmware;
    bool serialValid = false;
    int prompts = 0;
    bool quitForUpdateFlag = false;
    std::vector<online_version_t> firmwareUpdates;

private:
    EditorTelemetry* telemetry_;
    IPrompt& prompt_;
};

using testsupport::waitFor;

}  // namespace news_rig
