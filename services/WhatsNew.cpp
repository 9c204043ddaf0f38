/*
 * Turns a parsed news document into changelog Markdown, an update offer and the final page, and
 * keeps the state that decides between cached and built-in news. buildChangelog writes marker
 * elements around its sections, and filterChangelogHtml later finds the same markers in the HTML
 * to cut sections or turn them into styled divs. NewsState works from the settings and the
 * built-in text: load sets the validity flags, online versions and message that the other methods
 * read, so it has to run before choose or the update checks. acceptDownload refreshes that state
 * and the cached body that choose parses again.
 */
#include "services/WhatsNew.h"

#include <QSettings>
#include <QStringList>

#include "support/core/Platform.h"
#include "support/core/VersionTime.h"
#include "support/core/WebOrigin.h"

namespace {

struct Marker {
    const char* text;
    const char* replacement;
};

// Indexed by ChangelogKind, so the rows must stay in enum order. Each marker is a complete element
// in itself, while the replacements are separate opening and closing tags that balance only if
// every section has its end marker.
const Marker kMarkers[] = {
    {"<div>_END_</div>", "</div>"},
    {"<div>_EDITOR_</div>", "<div class=\"editor\">"},
    {"<div>_FIRMWARE_</div>", "<div class=\"firmware\">"},
    {"<div>_BOTH_</div>", "<div class=\"editor firmware\">"},
};

// The object test comes first because RapidJSON's FindMember may be called only on an object.
// Callers can therefore probe values of any type and get nullptr.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Accepts the nullptr that member returns, so the two calls chain without checks. A missing or
// non-string member becomes an empty text, which callers treat as absent.
QString textOf(const rapidjson::Value* value) {
    return value != nullptr && value->IsString() ? QString::fromUtf8(value->GetString(), int(value->GetStringLength()))
                                                 : QString();
}

QString marker(ChangelogKind kind) { return QString::fromLatin1(kMarkers[kind].text); }

// Earliest marker at or after from; -1 when none.
int nextMarker(const QString& text, int from, int& kind) {
    // kind is written only together with best, so it is left untouched when the result is -1. With
    // an end marker at 12 and an editor marker at 40, the result is 12 and kind is CK_END.
    int best = -1;
    for (int k = 0; k < 4; ++k) {
        const int at = text.indexOf(QLatin1String(kMarkers[k].text), from);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            kind = k;
        }
    }
    return best;
}

// Past the marker, and past the line break after it when there is one: the next
// marker may follow at once, and its "<" must not be eaten.
int afterMarker(const QString& text, int at, int kind) {
    int pos = at + int(strlen(kMarkers[kind].text));
    if (pos < text.size() && text[pos] == QLatin1Char('\n')) ++pos;
    return pos;
}

// The position here is also the index into news_latest_t::links, so the order must match the first
// four links there.
const char* const kPlatformLinkNames[] = {"Windows", "macOS", "Linux x64", "Linux ARM"};

// This machine's download among the news links; -1 when the news names none for it.
int platformLink() {
    const QString name = platformDownloadName();
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kPlatformLinkNames[i])) return i;
    return -1;
}

// An empty link stands for "no download here"; callers test its url rather than a separate flag.
download_link_t platformDownload(const news_latest_t& latest) {
    const int at = platformLink();
    return at < 0 ? download_link_t() : latest.links[at];
}

}  // namespace

const char* changelogMarker(ChangelogKind kind) { return kMarkers[kind].text; }

// Writes an outer section per versioned entry, with editor and firmware sections inside, and sets
// the newer flags on the way; the offer is then derived from those flags. Members that are missing
// or of the wrong type read as empty, so such a document yields less text instead of an error.
Changelog buildChangelog(const rapidjson::Value& document, const news_latest_t& latest, bool usingBuiltIn,
                         const QString& runningVersion, const QString& deviceFirmware, bool required) {
    Changelog result;
    result.required = required;
    QString& md = result.markdown;
    if (usingBuiltIn) md += QStringLiteral("**Using built-in changelog, up to version %1.**\n\n").arg(runningVersion);

    const rapidjson::Value* entries = member(document, "entries");
    if (entries != nullptr && entries->IsObject()) {
        // Entries are written in document order; nothing here sorts them by date.
        for (auto entry = entries->MemberBegin(); entry != entries->MemberEnd(); ++entry) {
            const QString date = QString::fromUtf8(entry->name.GetString(), int(entry->name.GetStringLength()));
            QString editorVersion, firmwareVersion, editorText, editorLink, firmwareText, firmwareLink;
            const rapidjson::Value* messages = member(entry->value, "messages");
            if (messages != nullptr && messages->IsArray()) {
                // Within one entry a later message with the same tag replaces the version, text
                // and link of an earlier one.
                for (const auto& message : messages->GetArray()) {
                    bool hasEditor = false;
                    bool hasFirmware = false;
                    const rapidjson::Value* tags = member(message, "tags");
                    if (tags != nullptr && tags->IsArray()) {
                        for (const auto& tag : tags->GetArray()) {
                            const QString name = textOf(member(tag, "name"));
                            if (name == QLatin1String("editor")) {
                                editorVersion = textOf(member(tag, "version"));
                                hasEditor = true;
                            } else if (name == QLatin1String("firmware")) {
                                firmwareVersion = textOf(member(tag, "version"));
                                hasFirmware = true;
                            }
                        }
                    }
                    // A message tagged for both goes to the editor alone. That leaves firmwareText
                    // empty while firmwareVersion is set, which is how the shared heading is
                    // recognised below.
                    if (hasEditor) {
                        editorText = textOf(member(message, "text"));
                        editorLink = textOf(member(message, "discussion_url"));
                    } else if (hasFirmware) {
                        firmwareText = textOf(member(message, "text"));
                        firmwareLink = textOf(member(message, "discussion_url"));
                    }
                }
            }
            // Skipping has to happen before the outer marker is written, or the section would be
            // left without its end.
            if (editorVersion.isEmpty() && firmwareVersion.isEmpty()) continue;

            // The outer kind follows the versions, not the texts: an entry with an editor version
            // and no firmware version is CK_EDITOR, one with both is CK_BOTH.
            const ChangelogKind outer =
                !editorVersion.isEmpty() ? (!firmwareVersion.isEmpty() ? CK_BOTH : CK_EDITOR) : CK_FIRMWARE;
            md += marker(outer) + QLatin1Char('#') + date + QStringLiteral("\n\n");

            QString editorLabel;
            // The running version is the first argument and the candidate the second. One newer
            // entry is enough to set the flag, and later entries do not clear it; versions older
            // than the running one get no label.
            if (!editorVersion.isEmpty() && isNewerVersion(runningVersion, editorVersion)) {
                editorLabel = QStringLiteral("Newer ");
                result.editorNewer = true;
            } else if (!editorVersion.isEmpty() && editorVersion == runningVersion) {
                editorLabel = QStringLiteral("Current ");
            }
            QString firmwareLabel;
            // With no device there is nothing to compare with, so firmware headings stay
            // unlabelled and firmwareNewer stays false.
            if (!deviceFirmware.isEmpty() && !firmwareVersion.isEmpty()) {
                if (isNewerVersion(deviceFirmware, firmwareVersion)) {
                    firmwareLabel = QStringLiteral("Newer ");
                    result.firmwareNewer = true;
                } else if (firmwareVersion == deviceFirmware) {
                    firmwareLabel = QStringLiteral("Current ");
                }
            }

            if (!editorText.isEmpty()) {
                // One text covers both products here. With editor 2.0 running and firmware 1.4 on
                // the device, a message for editor 2.1 and firmware 1.4 is headed "Newer Editor
                // 2.1 & Current Firmware 1.4".
                const bool both = firmwareText.isEmpty() && !firmwareVersion.isEmpty();
                md += marker(both ? CK_BOTH : CK_EDITOR) + QStringLiteral("### ") + editorLabel +
                      QStringLiteral("Editor ") + editorVersion;
                if (both) md += QStringLiteral(" & ") + firmwareLabel + QStringLiteral("Firmware ") + firmwareVersion;
                md += QStringLiteral("\n\n") + editorText + QStringLiteral("\n\n[Discussion](") + editorLink +
                      QStringLiteral(")\n\n") + marker(CK_END) + QLatin1Char('\n');
            }
            if (!firmwareText.isEmpty()) {
                md += marker(CK_FIRMWARE) + QStringLiteral("\n### ") + firmwareLabel + QStringLiteral("Firmware ") +
                      firmwareVersion + QStringLiteral("\n\n") + firmwareText + QStringLiteral("\n\n[Discussion](") +
                      firmwareLink + QStringLiteral(")\n\n") + marker(CK_END) + QLatin1Char('\n');
            }
            // Closes the outer section. The filter counts nesting depth, so each opening marker
            // needs exactly one end marker.
            md += marker(CK_END);
        }
    }

    // The offer texts name the versions from latest, while the newer flags come from the entries,
    // so the caller has to pass a document and a latest that belong together.
    const QString latestEditor = QString::fromStdString(latest.editorVersion);
    const QString latestFirmware = QString::fromStdString(latest.firmwareVersion);
    // An editor offer needs a download for this platform.
    const bool editorOffer = result.editorNewer && !platformDownload(latest).url.empty();
    ChangelogOffer& offer = result.offer;
    // The editor takes precedence when both are newer, and firmware is offered alone only when
    // there is no editor offer. A newer editor without a download for this platform counts as no
    // offer.
    if (editorOffer && result.firmwareNewer) {
        offer.windowTitle = QStringLiteral("Editor Update Required First");
        // The four-argument arg() fills the placeholders in one pass, so a percent sequence inside
        // a version text is not substituted again.
        offer.infoText = QStringLiteral(
                             "<b>New Editor version %1 is available!</b> (Current version is %2). <b>New Firmware "
                             "version %3 is available too!</b> (Current version is %4).<br><br>First, update the "
                             "Editor. After restarting with the new Editor version, you will be able to update the "
                             "Firmware.")
                             .arg(latestEditor, runningVersion, latestFirmware, deviceFirmware);
        offer.actionText = QStringLiteral("&Download Latest Editor");
        offer.result = 4;
    } else if (editorOffer) {
        offer.windowTitle = QStringLiteral("Editor Update Available");
        offer.infoText = QStringLiteral(
                             "<b>New Editor version %1 is available!</b> (Current version is %2). Click the download "
                             "button below to get the new version. The Editor will close.")
                             .arg(latestEditor, runningVersion);
        offer.actionText = QStringLiteral("&Download Latest Editor");
        offer.result = 4;
    } else if (result.firmwareNewer) {
        offer.windowTitle =
            required ? QStringLiteral("Firmware Update Required!") : QStringLiteral("Firmware Update Available");
        // Only the firmware-only offer reacts to required; the editor offers ignore it.
        offer.uncheckEditor = required;
        offer.infoText =
            QStringLiteral(
                "<b>New Firmware version %1 is available!</b>%2 (Current version is %3). Click the update "
                "button below to upgrade. The Velmora's memory contents will be backed up and restored "
                "automatically.")
                .arg(latestFirmware, required ? QStringLiteral(" <b>It is a required update!</b>") : QString(),
                     deviceFirmware);
        offer.actionText = QStringLiteral("Up&date Firmware");
        offer.result = 5;
    }
    // Result 0 means no offer was made, and the button then keeps its default "OK".
    if (offer.result != 0) offer.okText = QStringLiteral("&Cancel");
    return result;
}

// Copies the text between markers and handles each marker by its kind. With CK_EDITOR hidden, "A",
// an editor section and "B" come out as "AB"; otherwise the section stays, wrapped in its div.
QString filterChangelogHtml(const QString& html, const QSet<int>& hiddenKinds) {
    QString out;
    int pos = 0;
    while (pos <= html.size()) {
        int kind = 0;
        const int at = nextMarker(html, pos, kind);
        if (at < 0) {
            out += html.mid(pos);
            break;
        }
        out += html.mid(pos, at - pos);
        pos = afterMarker(html, at, kind);
        // An end marker reached here belongs to a visible section, since the loop below consumes
        // the ends of hidden ones.
        if (kind != CK_END && hiddenKinds.contains(kind)) {
            // Sections nest, so the cut runs to the matching end and not the first one. A hidden
            // firmware entry with a firmware section inside goes through depths 1, 2, 1, 0.
            int depth = 1;
            while (depth > 0) {
                int inner = 0;
                const int next = nextMarker(html, pos, inner);
                // A hidden section without its end takes the rest of the text with it.
                if (next < 0) return out;
                depth += inner == CK_END ? -1 : 1;
                pos = afterMarker(html, next, inner);
            }
            continue;
        }
        out += QLatin1String(kMarkers[kind].replacement);
    }
    return out;
}

QString changelogPage(const QString& html, bool showEditor, bool showFirmware) {
    QString page = QStringLiteral(
        "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"vli:///style_with_lists\" /></head><body>");
    if (showEditor || showFirmware) {
        // CK_BOTH is not put in the set, so shared sections stay visible while either box is
        // checked. An editor section nested in one is still cut when the editor box is off.
        QSet<int> hidden;
        if (!showEditor) hidden.insert(CK_EDITOR);
        if (!showFirmware) hidden.insert(CK_FIRMWARE);
        page += filterChangelogHtml(html, hidden) + QStringLiteral("</body></html>");
    } else {
        page += QStringLiteral(
            "<div style=\"margin: auto;width: 50%;height: 50%;vertical-align: middle;text-align: center;padding:70px "
            "0;\"><p>&nbsp;</p><p>You are curious! :)</p><p>Here's some blank space:</p></div>");
    }
    return page;
}

QString messageWindowTitle(const QString& title) { return title.isEmpty() ? QStringLiteral("\"What's New?\"") : title; }

// Only the pointer to the built-in text is kept, so that text must outlive this object.
NewsState::NewsState(const char* builtIn, size_t builtInLength, DerKey key)
    : builtIn_(builtIn), builtInLength_(builtInLength), key_(key) {}

rapidjson::Document NewsState::parseBuiltIn() const { return parseNewsDocument(builtIn_, builtInLength_, false, key_); }

// Overwrites the editor and firmware slots together. The bootloader slot is not filled, so its
// version stays empty and isUpdateAvailable answers false for it. The editor's version is stored
// even when this platform has no link; the empty url then blocks the offer.
void NewsState::fillOnlineVersions(const news_latest_t& latest) {
    const download_link_t editorLink = platformDownload(latest);
    online_[UK_EDITOR] = {QString::fromStdString(latest.editorVersion), latest.editorImportant, QString(),
                          QString::fromStdString(editorLink.url), QString::fromStdString(editorLink.sha256)};
    const download_link_t& firmwareLink = latest.links[NL_FIRMWARE];
    online_[UK_FIRMWARE] = {QString::fromStdString(latest.firmwareVersion), latest.firmwareImportant, QString(),
                            QString::fromStdString(firmwareLink.url), QString::fromStdString(firmwareLink.sha256)};
}

void NewsState::load(QSettings& settings) {
    QByteArray cached = settings.value(QStringLiteral("version3/whatsNew")).toByteArray();
    // A copy over the cap (stored before there was one) is dropped, not parsed.
    if (cached.size() > kNewsLimits.maxBody) {
        settings.remove(QStringLiteral("version3/whatsNew"));
        cached.clear();
    }
    const rapidjson::Document cachedDoc = parseNewsDocument(cached.constData(), size_t(cached.size()), true, key_);
    news_latest_t cachedLatest;
    cachedValid_ = isNewsDocument(cachedDoc);
    // Reset first, so that loading again with an unusable cache does not keep the earlier message.
    // The built-in copy's message is not read here, only in choose.
    message_ = news_message_t();
    if (cachedValid_) {
        cachedLatest = readNewsLatest(cachedDoc);
        readNewsMessage(message_, cachedDoc);
    }
    const rapidjson::Document builtInDoc = parseBuiltIn();
    builtInValid_ = isNewsDocument(builtInDoc);
    const news_latest_t builtInLatest = builtInValid_ ? readNewsLatest(builtInDoc) : news_latest_t();
    // The built-in copy wins only with a strictly higher wversion: 13 against a cached 12 is
    // taken, 12 against 12 leaves the cached news in use.
    if (cachedValid_)
        fillOnlineVersions(builtInValid_ && builtInLatest.wversion > cachedLatest.wversion ? builtInLatest
                                                                                           : cachedLatest);
    else if (builtInValid_)
        fillOnlineVersions(builtInLatest);
    lastMessageVersion_ = settings.value(QStringLiteral("version3/lastMessageVersion"), -1).toInt();
}

// All checks come before the first write to members or settings, which is what makes a refused
// body leave no trace. A body of exactly maxBody bytes still passes the size check.
bool NewsState::acceptDownload(const QByteArray& body, QSettings& settings) {
    if (body.size() > kNewsLimits.maxBody) return false;
    const rapidjson::Document doc = parseNewsDocument(body.constData(), size_t(body.size()), true, key_);
    if (!isNewsDocument(doc)) return false;
    news_latest_t latest = readNewsLatest(doc);
    const rapidjson::Document builtInDoc = parseBuiltIn();
    if (isNewsDocument(builtInDoc)) {
        const news_latest_t builtInLatest = readNewsLatest(builtInDoc);
        // Only the online versions fall back to a newer built-in copy; the message and the stored
        // body still come from the download.
        if (builtInLatest.wversion > latest.wversion) latest = builtInLatest;
    }
    fillOnlineVersions(latest);
    readNewsMessage(message_, doc);
    settings.setValue(QStringLiteral("version3/whatsNew"), body);
    // Lets choose read the body just stored without another load.
    cachedValid_ = true;
    return true;
}

bool NewsState::isUpdateAvailable(const QString& current, UpdateKind kind) const {
    const online_version_t& slot = online_[kind];
    if (slot.version.isEmpty()) return false;
    // The editor is offered only where this platform has a download.
    if (kind == UK_EDITOR && slot.url.isEmpty()) return false;
    // An important release is offered whenever it differs, even if it is older: with 2.3.0 running
    // and an important 2.2.1 online, the answer is true.
    return isNewerVersion(current, slot.version) || (slot.important && slot.version != current);
}

NewsState::Offer NewsState::decideOffer(const QString& runningVersion, DeviceLink link, const QString& deviceFirmware,
                                        bool deviceKnown) const {
    const Offer editor = isUpdateAvailable(runningVersion, UK_EDITOR) ? Offer::Editor : Offer::UpToDate;
    // A newer editor comes first; the news names no bootloader, so a device in
    // its bootloader is offered nothing of its own.
    if (link != DeviceLink::Application || editor == Offer::Editor) return editor;
    // Without a known device the firmware offer falls back to the editor's answer.
    if (deviceKnown && isUpdateAvailable(deviceFirmware, UK_FIRMWARE)) return Offer::Firmware;
    // An editor offer has already returned above, so this is UpToDate.
    return editor;
}

// Compares for difference, not order, so an active message with a lower version than the last one
// shown is shown too.
bool NewsState::shouldShowLatestMessage() const { return messageActive() && message_.version != lastMessageVersion_; }

bool NewsState::markMessageShown(QSettings& settings) {
    // Has to be taken before the next line overwrites the remembered version.
    const bool differs = message_.version != lastMessageVersion_;
    lastMessageVersion_ = message_.version;
    settings.setValue(QStringLiteral("version3/lastMessageVersion"), lastMessageVersion_);
    return differs;
}

// Parses the texts again, since NewsState keeps flags and versions but no documents. Both results
// are checked once more because the settings may have changed since the flags were set. With
// neither usable, the returned document stays null and message_ is unchanged.
NewsState::Chosen NewsState::choose(QSettings& settings) {
    Chosen chosen;
    rapidjson::Document cachedDoc;
    if (cachedValid_) {
        const QByteArray cached = settings.value(QStringLiteral("version3/whatsNew")).toByteArray();
        cachedDoc = parseNewsDocument(cached.constData(), size_t(cached.size()), true, key_);
    }
    rapidjson::Document builtInDoc;
    if (builtInValid_) builtInDoc = parseBuiltIn();
    const bool cachedOk = isNewsDocument(cachedDoc);
    const bool builtInOk = isNewsDocument(builtInDoc);
    // The same rule as in load: the built-in copy needs a strictly higher wversion, so the window
    // and the online versions agree on the source.
    if (cachedOk && builtInOk && readNewsLatest(builtInDoc).wversion > readNewsLatest(cachedDoc).wversion) {
        // RapidJSON documents cannot be copied, so the chosen one is moved out and the local is
        // not used again.
        chosen.document = std::move(builtInDoc);
        chosen.usingBuiltIn = true;
    } else if (cachedOk) {
        chosen.document = std::move(cachedDoc);
    } else if (builtInOk) {
        chosen.document = std::move(builtInDoc);
        chosen.usingBuiltIn = true;
    }
    if (chosen.valid()) {
        chosen.latest = readNewsLatest(chosen.document);
        // Replaces the shared message, so message() and markMessageShown then refer to the
        // document being shown.
        readNewsMessage(message_, chosen.document);
    }
    return chosen;
}

// Only the start-up scenario can be turned down; any other one records the version and proceeds,
// even for a changelog already seen.
bool NewsState::beginWhatsNew(QSettings& settings, int scenario, const QString& runningVersion) {
    if (scenario == WNS_STARTUP &&
        settings.value(QStringLiteral("version3/editorVersion")).toString() == runningVersion)
        return false;
    // Passes the stored firmware version back in, so only the editor version changes.
    saveVersionState(settings, settings.value(QStringLiteral("version3/firmwareVersion")).toString(), runningVersion);
    return true;
}

void NewsState::saveVersionState(QSettings& settings, const QString& firmwareVersion, const QString& runningVersion) {
    // An empty version keeps the stored one: after "1.4" was saved, a call without a device leaves
    // "1.4" in place.
    if (!firmwareVersion.isEmpty()) settings.setValue(QStringLiteral("version3/firmwareVersion"), firmwareVersion);
    settings.setValue(QStringLiteral("version3/editorVersion"), runningVersion);
}
