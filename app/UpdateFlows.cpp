/*
 * Fetches the news document and decides which update, changelog or message to show. A check
 * downloads behind a progress box, hands the body to the news state, shows a pending message and
 * then offers firmware or editor through offerUpdate. Offers and the changelog meet in
 * openWhatsNew, whose dialog result can open the editor's download and quit, or flash the device.
 * A flag passed down the calls tells the prompts when the user did not ask for a box.
 */
#include "app/UpdateFlows.h"

#include <QAction>
#include <QProgressDialog>
#include <QThreadPool>
#include <QUrl>

#include "app/WhatsNewDialog.h"
#include "app/core/WebGetTask.h"
#include "services/EditorTelemetry.h"
#include "support/core/OpenUrl.h"
#include "support/core/Prompt.h"
#include "support/core/Settings.h"
#include "support/core/WebOrigin.h"

namespace {

const QString kRunningVersion = QString::fromLatin1(kEditorVersionText);

// The host may have no telemetry service, in which case the record is dropped.
void logEvent(EditorTelemetry* telemetry, TelemetryEvent event) {
    if (telemetry != nullptr) telemetry->logEvent(event);
}

}  // namespace

UpdateFlows::UpdateFlows(IUpdateFlowsHost& host, IPrompt& prompt, NewsState news, QObject* parent)
    : QObject(parent), host_(host), prompt_(prompt), news_(std::move(news)) {}

void UpdateFlows::attachActions(QAction* whatsNew, QAction* latestMessage, QAction* checkNow, QAction* automaticCheck) {
    // Each a user act: the document is held from its start to its end (an
    // offer it shows may flash the device).
    const auto act = [this](QAction* action, void (UpdateFlows::*flow)()) {
        if (action != nullptr)
            connect(action, &QAction::triggered, this, [this, flow] {
                const IPrompt::Hold hold(prompt_);
                (this->*flow)();
            });
    };
    act(whatsNew, &UpdateFlows::showWhatsNewFromMenu);
    latestMessageAction_ = latestMessage;
    act(latestMessage, &UpdateFlows::showLatestMessage);
    // The name has two overloads; qOverload with no types picks the one without arguments, which
    // runs the check as not silent.
    act(checkNow, qOverload<>(&UpdateFlows::checkForUpdates));
    automaticCheckAction_ = automaticCheck;
    if (automaticCheck != nullptr) {
        automaticCheck->setCheckable(true);
        // Set before connecting, so the initial check mark is not taken for a user's change.
        automaticCheck->setChecked(automaticCheck_);
        connect(automaticCheck, &QAction::changed, this, &UpdateFlows::onAutomaticUpdateCheckChanged);
    }
    updateMessageAction();
}

void UpdateFlows::updateMessageAction() {
    if (latestMessageAction_ != nullptr) latestMessageAction_->setVisible(news_.messageActive());
}

void UpdateFlows::loadNewsState() {
    auto settings = makeSettings();
    news_.load(*settings);
    updateMessageAction();
    automaticCheck_ = settings->value(QStringLiteral("version/automaticUpdateCheck"), true).toBool();
    // The member is assigned first, so the changed signal raised here finds both values equal and
    // neither logs nor stores anything.
    if (automaticCheckAction_ != nullptr) automaticCheckAction_->setChecked(automaticCheck_);
}

void UpdateFlows::runStartupCheck() {
    // The start-up changelog follows when the automatic check is off, fails or has nothing to
    // offer. A cancelled check returns true and so suppresses it.
    if (!automaticCheck_ || !checkForUpdates(true)) showWhatsNew(WNS_STARTUP, false);
}

void UpdateFlows::checkForUpdates() { checkForUpdates(false); }

void UpdateFlows::showCheckFailure(const QString& text) {
    const QString page = productPageUrl();
    PromptRequest box;
    box.icon = PromptRequest::Critical;
    box.title = tr("Update Check");
    // The single arg call fills both %1 places, the link target and the visible text. The address
    // is escaped because the box shows rich text.
    box.text = text + QStringLiteral("<a href=\"%1\">%1</a>").arg(page.toHtmlEscaped());
    box.format = Qt::RichText;
    box.linksOpen = true;
    box.buttons = {PromptButton::of(PromptButton::Ok)};
    box.parent = host_.updateParent();
    prompt_.ask(box);
}

bool UpdateFlows::checkForUpdates(bool silent) {
    QProgressDialog progress(tr("Checking for Updates..."), tr("Cancel"), 0, 0, host_.updateParent(),
                             Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Shows the box at once instead of after QProgressDialog's default delay.
    progress.setMinimumDuration(0);
    CheckForUpdatesTask task(nullptr, newsLimits_);
    // Only a finished download accepts the box, so its result later tells the end of the task from
    // a cancel. A failed request is told apart by the task's result code.
    connect(&task, &WebGetTask::finished, &progress, &QDialog::accept);
    connect(&progress, &QProgressDialog::canceled, &progress, &QDialog::reject);
    connect(&progress, &QProgressDialog::canceled, &task, &WebGetTask::cancel);
    // Escape rejects without canceled(): the download ends the same way.
    connect(&progress, &QDialog::rejected, &task, &WebGetTask::cancel);
    task.start(QThreadPool::globalInstance());
    // The silent check runs of the program's own accord (at start-up): a key
    // the user meant for something else must not cancel it.
    prompt_.runProgress(progress, silent);

    // A cancel ends the flow without an error box, also in a silent check.
    if (progress.result() == QDialog::Rejected) return true;
    if (task.resultCode() != 0) {
        if (!silent)
            showCheckFailure(tr("The network request failed with error %1! Please double-check if your Internet "
                                "connection is working. You may check for updates manually at ")
                                 .arg(task.resultCode()));
        return false;
    }
    auto settings = makeSettings();
    // The body is kept exactly as received once it passed every check.
    if (!news_.acceptDownload(task.body(), *settings)) {
        if (!silent) showCheckFailure(tr("Checking for updates failed, please check manually at "));
        return false;
    }
    updateMessageAction();
    // Written even though the check does not change it, so the key exists after the first accepted
    // download.
    settings->setValue(QStringLiteral("version/automaticUpdateCheck"), automaticCheck_);
    // Released before the boxes below, whose flows open settings of their own.
    settings.reset();
    // A pending message comes before the offer, so the user has closed it when the update dialog
    // opens.
    if (news_.shouldShowLatestMessage()) showNewsMessage(silent);

    const NewsState::DeviceLink link = host_.deviceLink();
    const NewsState::Offer offer =
        news_.decideOffer(kRunningVersion, link, host_.syncFirmwareVersionText(), host_.deviceSerialValid());
    // Any other decision falls through to the editor. When a user's check finds nothing newer
    // there, the closing box therefore names the editor's version, not the firmware's.
    if (offer == NewsState::Offer::Firmware)
        return offerUpdate(host_.syncFirmwareVersionText(), UK_FIRMWARE, silent, false);
    return offerUpdate(kRunningVersion, UK_EDITOR, silent, false);
}

bool UpdateFlows::offerUpdate(const QString& current, UpdateKind kind, bool silent, bool required) {
    if (news_.isUpdateAvailable(current, kind)) {
        // A silent offer comes of the program's own accord (at start-up, at connect).
        if (kind == UK_EDITOR) {
            openWhatsNew(WNS_EDITOR_UPDATE, required, silent);
            return true;
        }
        // The bootloader slot stays empty, so only the firmware gets here.
        if (!host_.deviceSerialValid()) return false;
        openWhatsNew(WNS_FIRMWARE_UPDATE, required, silent);
        return true;
    }
    // A silent check says nothing about being up to date; the false lets the start-up path go on
    // to its changelog.
    if (silent) return false;
    prompt_.information(host_.updateParent(), tr("Already Up To Date!"),
                        tr("The %1 version %2 is the latest available!")
                            .arg(kind == UK_EDITOR ? tr("Editor") : tr("Firmware"), current));
    return true;
}

void UpdateFlows::showWhatsNewFromMenu() { showWhatsNew(WNS_MENU, false); }

// The start-up changelog comes of the program's own accord.
void UpdateFlows::showWhatsNew(int scenario, bool required) {
    // Only the start-up scenario is unasked here. Update offers call openWhatsNew directly,
    // because for them it depends on whether the check was silent.
    openWhatsNew(scenario, required, scenario == WNS_STARTUP);
}

void UpdateFlows::openWhatsNew(int scenario, bool required, bool unasked) {
    auto settings = makeSettings();
    NewsState::Chosen chosen = news_.choose(*settings);
    // The start-up changelog is shown once per editor version.
    if (!NewsState::beginWhatsNew(*settings, scenario)) return;
    settings.reset();

    WhatsNewDialog dialog(host_.updateParent(), host_.telemetry());
    dialog.setPrompt(&prompt_);
    if (!chosen.valid()) {
        PromptRequest box = IPrompt::okBox(PromptRequest::Critical, host_.updateParent(), tr("Error"),
                                           tr("Couldn't get the Changelog data!"));
        // Marked like the dialog itself, so an error at start-up also counts as a box the user did
        // not ask for.
        box.unasked = unasked;
        prompt_.ask(box);
        return;
    }
    updateMessageAction();
    if (news_.shouldShowLatestMessage()) showNewsMessage(unasked);

    // The required flag takes effect only for firmware; an editor update is never shown as
    // required.
    dialog.buildChangelog(chosen.document, chosen.latest, chosen.usingBuiltIn, host_.deviceFirmwareVersionText(),
                          scenario, scenario == WNS_FIRMWARE_UPDATE && required);
    const int result = prompt_.run(dialog, unasked);
    // Zero is the result of a rejected dialog: nothing is started and nothing is logged.
    if (result == 0) return;
    // Result 4 leads to the editor's download and 5 to the firmware update; other non-zero results
    // are only logged.
    if (result == 4) {
        // Saving comes first, so a refusal here stops the flow before a record is logged or a
        // browser opens.
        if (!host_.maybeSaveForUpdate()) return;
        logEvent(host_.telemetry(), wnStartedEvent(result));
        // The editor quits only once a browser has the download; else the user is told its address.
        if (!openUrlOrTell(&prompt_, host_.updateParent(), QUrl(news_.online(UK_EDITOR).url))) return;
        // Set before the quit begins, so code that runs during it already finds the flag true.
        quittingForUpdate_ = true;
        host_.quitForUpdate();
        return;
    }
    // The record below follows once this call returns, whatever came of the update.
    if (result == 5) host_.performAutomaticFirmwareUpdate(news_.online(UK_FIRMWARE));
    logEvent(host_.telemetry(), wnStartedEvent(result));
}

void UpdateFlows::showLatestMessage() { showNewsMessage(false); }

void UpdateFlows::showNewsMessage(bool unasked) {
    if (!news_.messageActive()) return;
    // A copy keeps the version for the record below, even if the news state changes while the
    // dialog is open.
    const news_message_t message = news_.message();
    {
        // The inner scope destroys the dialog before the message is marked and logged.
        WhatsNewDialog dialog(host_.updateParent(), host_.telemetry());
        dialog.setPrompt(&prompt_);
        dialog.showMessage(message.contents, message.title);
        prompt_.run(dialog, unasked);
    }
    auto settings = makeSettings();
    // Marked only after the dialog has closed, so a message whose dialog never ended is not stored
    // as shown.
    const bool differs = news_.markMessageShown(*settings);
    logEvent(host_.telemetry(), msgShownEvent(message.version, differs));
}

void UpdateFlows::onAutomaticUpdateCheckChanged() {
    // The changed signal also comes for other properties, such as visibility, and for
    // loadNewsState's own update; with equal values there is nothing to record.
    if (automaticCheckAction_ == nullptr || automaticCheckAction_->isChecked() == automaticCheck_) return;
    automaticCheck_ = automaticCheckAction_->isChecked();
    logEvent(host_.telemetry(), updateCheckSettingChangeEvent(automaticCheck_));
    makeSettings()->setValue(QStringLiteral("version/automaticUpdateCheck"), automaticCheck_);
}

void UpdateFlows::checkFirmwareForUpdates() {
    checkFirmwareForUpdates(host_.syncFirmwareVersionText(), host_.deviceLink());
}

void UpdateFlows::checkFirmwareForUpdates(const QString& firmwareVersion, NewsState::DeviceLink link) {
    // Without a device or a known version there is nothing to compare.
    if (link == NewsState::DeviceLink::Disconnected || firmwareVersion.isEmpty()) return;
    // An empty version means that the news state has no firmware to offer.
    if (news_.online(UK_FIRMWARE).version.isEmpty()) return;
    // Passed as silent, so a device that is up to date brings up no box.
    offerUpdate(firmwareVersion, link == NewsState::DeviceLink::Bootloader ? UK_BOOTLOADER : UK_FIRMWARE, true, false);
}

void UpdateFlows::saveVersionState(const QString& firmwareVersion) {
    auto settings = makeSettings();
    NewsState::saveVersionState(*settings, firmwareVersion);
}
