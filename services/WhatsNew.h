#pragma once
// The logic behind the What's New window and the update offers: which news
// document to believe, the changelog text with its section markers, the filter
// that hides editor or firmware sections, and the offer a changelog makes.
// Widgets drive it; nothing here shows anything.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <memory>

#include "services/NewsDocument.h"
#include "services/TelemetryEvent.h"
#include "support/core/OnlineVersion.h"

class QSettings;

// Section kinds of the changelog markup: 0 end, 1 editor, 2 firmware, 3 both.
enum ChangelogKind { CK_END = 0, CK_EDITOR = 1, CK_FIRMWARE = 2, CK_BOTH = 3 };
const char* changelogMarker(ChangelogKind kind);

// What the changelog offers; result is what the window's action button ends it with.
struct ChangelogOffer {
    QString windowTitle;  // empty: keep "What's New?"
    QString infoText;     // empty: the label stays hidden
    QString actionText;   // empty: no action button, "OK"
    int result = 0;       // 4 download the editor, 5 update the firmware
    bool uncheckEditor = false;
    QString okText = QStringLiteral("OK");
};

struct Changelog {
    QString markdown;
    bool editorNewer = false;
    bool firmwareNewer = false;
    bool required = false;
    ChangelogOffer offer;
};

// deviceFirmware: the connected device's firmware version text, empty without one.
Changelog buildChangelog(const rapidjson::Value& document, const news_latest_t& latest, bool usingBuiltIn,
                         const QString& runningVersion, const QString& deviceFirmware, bool required);

// The changelog HTML with the hidden kinds' sections cut out and the markers
// turned into <div> elements.
QString filterChangelogHtml(const QString& html, const QSet<int>& hiddenKinds);
// The whole page the browser shows for the two check boxes.
QString changelogPage(const QString& html, bool showEditor, bool showFirmware);

// The message mode's title: the message's title, or "What's New?" in quotes.
QString messageWindowTitle(const QString& title);

enum UpdateKind { UK_EDITOR = 0, UK_FIRMWARE = 1, UK_BOOTLOADER = 2 };

// The news the editor believes: the accepted download cached in the settings
// ("version3"/"whatsNew") or the built-in copy, whichever is newer, with the
// online versions and the message read from it.
class NewsState {
public:
    // The built-in copy and the key are seams for tests.
    explicit NewsState(const char* builtIn = builtInNewsText(), size_t builtInLength = builtInNewsLength(),
                       DerKey key = newsPublicKey());

    // At construction of the window.
    void load(QSettings& settings);
    // A downloaded body. False, with nothing changed, when it fails any check
    // or is over the news cap; otherwise it is stored unchanged as the cached news.
    bool acceptDownload(const QByteArray& body, QSettings& settings);

    bool isUpdateAvailable(const QString& current, UpdateKind kind) const;
    const online_version_t& online(UpdateKind kind) const { return online_[kind]; }
    void fillOnlineVersions(const news_latest_t& latest);
    bool cachedValid() const { return cachedValid_; }
    bool builtInValid() const { return builtInValid_; }

    const news_message_t& message() const { return message_; }
    bool messageActive() const { return isMessageActive(message_); }
    bool shouldShowLatestMessage() const;
    // After the message was shown: whether it differed from the last one shown;
    // stores "version3"/"lastMessageVersion".
    bool markMessageShown(QSettings& settings);

    // The document the What's New window shows.
    struct Chosen {
        rapidjson::Document document;
        news_latest_t latest;
        bool usingBuiltIn = false;
        bool valid() const { return isNewsDocument(document); }
    };
    Chosen choose(QSettings& settings);
    // Before the What's New window opens: false for the start-up scenario when
    // this editor version's changelog was shown already (it is shown once per
    // version); otherwise records this version as shown and returns true.
    static bool beginWhatsNew(QSettings& settings, int scenario,
                              const QString& runningVersion = QString::fromLatin1(kEditorVersionText));
    // "version3": the firmware version when given, and always the editor version.
    static void saveVersionState(QSettings& settings, const QString& firmwareVersion,
                                 const QString& runningVersion = QString::fromLatin1(kEditorVersionText));

    // What an update check offers once the news is in.
    enum class Offer {
        Editor,    // the What's New window with an editor update
        Firmware,  // the What's New window with a firmware update
        UpToDate,  // nothing newer: "Already Up To Date!" for the editor unless silent
    };
    enum class DeviceLink { Disconnected, Bootloader, Application };
    // deviceFirmware: the connected device's firmware version text;
    // deviceKnown: the window's device record has a valid serial number.
    Offer decideOffer(const QString& runningVersion, DeviceLink link, const QString& deviceFirmware,
                      bool deviceKnown) const;

private:
    rapidjson::Document parseBuiltIn() const;

    const char* builtIn_;
    size_t builtInLength_;
    DerKey key_;
    bool cachedValid_ = false;
    bool builtInValid_ = false;
    int lastMessageVersion_ = -1;
    news_message_t message_;
    online_version_t online_[3];
};
