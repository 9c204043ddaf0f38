#include "app/DeviceController.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextDocument>

#include "app/DeviceMirror.h"
#include "app/DeviceSettingsDialogs.h"
#include "app/DocumentState.h"
#include "app/VelmoraSelectDialog.h"
#include "device/DeviceMemory.h"
#include "monitor/EventModel.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "services/TelemetryEvent.h"
#include "support/core/DeviceVersion.h"
#include "support/core/Prompt.h"
#include "support/core/VersionTime.h"
#include "support/core/WebOrigin.h"

namespace {
QString versionTextOf(const version_info_t& v) { return versionText(v.major, v.minor, v.patch); }
}  // namespace

QString deviceStatusText(VelmoraSync::Status status, const QString& deviceName, const SerialNumber& serial,
                         uint8_t currentPreset, const version_info_t& firmware, const PipelineModel* document) {
    const QString label =
        deviceName.isEmpty()
            ? QStringLiteral("Velmora %1 %2").arg(QString::fromLatin1(serial.text()), versionTextOf(firmware))
            : QStringLiteral("%1 %2").arg(deviceName, versionTextOf(firmware));
    const QString preset = QString::number(currentPreset + 1);
    QString text;
    switch (status) {
    case VelmoraSync::DISCONNECTED:
        text = QStringLiteral("Velmora is not connected.");
        break;
    case VelmoraSync::CONNECTED:
        text = QStringLiteral("%1 is connected, not in sync.").arg(label);
        break;
    case VelmoraSync::SYNCHRONIZING:
        text = QStringLiteral("%1 is syncing preset %2...").arg(label, preset);
        break;
    case VelmoraSync::SYNCHRONIZED:
        text = QStringLiteral("%1 is in sync, active preset %2.").arg(label, preset);
        break;
    case VelmoraSync::BOOTLOADER:
        text = QStringLiteral("%1 is in firmware upgrade mode.").arg(label);
        break;
    default:
        return QString();
    }
    if (document && status != VelmoraSync::BOOTLOADER)
        text += QStringLiteral(" (%1 / %2 pipes)")
                    .arg(uint16_t(document->pipeCount() - 1))
                    .arg(uint16_t(document->maxPipes() - 1));
    return text;
}

QString presetNumberText(int index) {
    if (index >= 0 && index <= 8) return QStringLiteral("&%1").arg(index + 1);
    if (index == 9) return QStringLiteral("1&0");
    return QString::number(index + 1);
}

DeviceController::DeviceController(DocumentState& state, DeviceMirror& mirror, VelmoraSync& sync, ICommAPI* comm,
                                   IPrompt& prompt, DocumentUndoStack& undoStack, QPlainTextEdit& descriptionEditor,
                                   EventModel& eventModel, QWidget* dialogParent, Hooks hooks, QObject* parent)
    : QObject(parent),
      state_(state),
      mirror_(mirror),
      sync_(sync),
      comm_(comm),
      prompt_(prompt),
      undoStack_(undoStack),
      editor_(descriptionEditor),
      eventModel_(eventModel),
      dialogParent_(dialogParent),
      hooks_(std::move(hooks)) {
    if (!hooks_.maybeSave) hooks_.maybeSave = [](SaveReason) { return true; };
    if (!hooks_.log) hooks_.log = [](const TelemetryEvent&) {};
    if (!hooks_.connected) hooks_.connected = [](const QString&) {};
    if (!hooks_.offerUpdate) hooks_.offerUpdate = [](const QString&, uint32_t) { return false; };
    if (!hooks_.updating) hooks_.updating = [] { return false; };
}

void DeviceController::deviceError(const QString& text) {
    PromptRequest box = IPrompt::okBox(PromptRequest::Critical, dialogParent_, QStringLiteral("Error!"), text);
    box.unasked = errorsUnasked_;
    prompt_.ask(box);
}

void DeviceController::onSyncStatusChanged(VelmoraSync::Status status) {
    if (status == VelmoraSync::DISCONNECTED) return;
    // The device connected again under its own serial number (a flash restarts
    // it, maybe on other ports and with other firmware): the record follows, so
    // a later flash or firmware offer finds it where it runs now.
    if (!connecting_ && device_.serialNumber.isValid() && device_.serialNumber == sync_.serialNumber()) followDevice();
}

void DeviceController::followDevice() {
    const PortRef in = sync_.transport().readPort(), out = sync_.transport().writePort();
    device_.inApi = in.api;
    device_.inPort = in.id;
    device_.outApi = out.api;
    device_.outPort = out.id;
    device_.firmwareVersion = sync_.firmwareVersion().raw();
}

QString DeviceController::statusText(VelmoraSync::Status status) const {
    return deviceStatusText(mirror_.shownStatus(status), sync_.deviceName(), sync_.serialNumber(),
                            sync_.currentPreset(), sync_.firmwareVersion(), state_.document());
}

// ---- Connect, disconnect and the synchroniser's reports

void DeviceController::connectDevice() {
    if (sync_.status() != VelmoraSync::DISCONNECTED) {
        if (!hooks_.maybeSave(SR_DISCONNECT)) return;
        sync_.setProbe(0);
        sync_.disconnectPorts();
        hooks_.log(disconnectEvent(QString::fromLatin1(device_.serialNumber.text())));
        return;
    }
    if (!hooks_.maybeSave(SR_CONNECT)) return;
    VelmoraSelectDialog dialog(dialogParent_, comm_, QString(), true);
    VelmoraFinder::Velmora chosen;
    if (!dialog.findDevice(&chosen, dialog.selectedDescription())) {
        if (prompt_.run(dialog) != QDialog::Accepted) return;
        if (!dialog.findDevice(&chosen, dialog.selectedDescription())) return;
    }
    device_ = chosen;
    connecting_ = true;
    lastSyncError_ = 0;
    version_info_t hardware{}, firmware{};
    uint32_t runMode = 0;
    // Errors of the connect sequence itself are told by the failed connect's
    // box; once it is over (an update offer may be open next) a lost link is
    // told like any other.
    connectSequence_ = true;
    const ConnectResult result = sync_.connectPorts(&hardware, &firmware, &runMode, 0, device_.inApi, device_.inPort,
                                                    device_.outApi, device_.outPort);
    connectSequence_ = false;
    hooks_.log(connectEvent(
        {QString::fromLatin1(device_.serialNumber.text()), hardwareVersionText(hardware.major, hardware.minor),
         versionText(firmware.major, firmware.minor, firmware.patch)},
        int(result), int(runMode)));
    eventModel_.clear();
    const QString link = QStringLiteral("<a href=\"%1\">%1</a>").arg(productPageUrl());
    const QString firmwareText = versionText(firmware.major, firmware.minor, firmware.patch);
    switch (result) {
    case CONNECT_OK:
        hooks_.connected(firmwareText);
        break;
    case CONNECT_INCOMPATIBLE_FIRMWARE:
        // An offered update replaces the warning.
        if (hooks_.offerUpdate(firmwareText, runMode)) break;
        prompt_.warning(dialogParent_, QStringLiteral("Incompatible Version"),
                        QStringLiteral("The Editor is incompatible with the Firmware running on the device. "
                                       "Check for updates at ") +
                            link);
        break;
    case CONNECT_INCOMPATIBLE_HARDWARE:
        prompt_.warning(dialogParent_, QStringLiteral("Incompatible Hardware Version"),
                        QStringLiteral("The Editor is incompatible with the Hardware version of the device. "
                                       "Check ") +
                            link + QStringLiteral(" for more information."));
        break;
    default:
        prompt_.critical(dialogParent_, QStringLiteral("Error"),
                         QStringLiteral("Connecting to Velmora failed! Error: %1").arg(lastSyncError_));
        break;
    }
    // The offered update ran and left the new firmware connected: as good as a connect.
    const bool updated = result == CONNECT_INCOMPATIBLE_FIRMWARE && sync_.status() != VelmoraSync::DISCONNECTED &&
                         sync_.firmwareVersion() != firmware && sync_.connectMode() == 0;
    if (updated) {
        followDevice();
    } else if (result != CONNECT_OK) {
        device_ = VelmoraFinder::Velmora();
    }
    connecting_ = false;
    if (sync_.status() == VelmoraSync::CONNECTED) {
        if (result == CONNECT_OK || updated) {
            const bool modified = sync_.isModified();
            download();
            state_.setPipelinesModified(modified);
        } else {
            sync_.disconnectPorts();
        }
    }
}

void DeviceController::onSyncErrorOccured(int code, bool upgradingFw, int stage) {
    lastSyncError_ = code;
    QString title, text;
    // While connecting the failed connect reports the code, and an update
    // offered by the connect reports how it ended; a link lost while the offer
    // is merely open is told like any other.
    if (!connectSequence_ && !(connecting_ && hooks_.updating())) {
        // The link is already closed and its cached flags forgotten: the window's
        // mark tells whether the pipeline exists only here.
        const bool unsaved = sync_.isModified() || state_.isModified();
        const QString save =
            !upgradingFw && unsaved ? QStringLiteral(" Save your pipeline before reconnecting!") : QString();
        if (code == -1) {
            title = QStringLiteral("Sync Timeout");
            text = QStringLiteral("The connection to Velmora device timed out!%1").arg(save);
        } else {
            title = QStringLiteral("Sync Error");
            text = QStringLiteral("Lost connection to Velmora! Sync error %1.").arg(code);
            if (upgradingFw) text += QStringLiteral(" Upgrade stage %1.").arg(stage);
            text += save;
        }
    }
    hooks_.log(syncErrorEvent(QString::fromLatin1(device_.serialNumber.text()), code, text, upgradingFw, stage != 0));
    if (title.isEmpty() || text.isEmpty()) return;
    PromptRequest box =
        IPrompt::okBox(code == -1 ? PromptRequest::Information : PromptRequest::Critical, dialogParent_, title, text);
    // The link went while the user worked: keys meant for something else must not answer it.
    box.unasked = true;
    prompt_.ask(box);
}

void DeviceController::onCurrentPresetChanged(uint8_t) {
    // The mirror detached the document when the switch was noticed: kept, it
    // stays so, and nothing of it is written into the preset the device runs.
    // Answered after the link went, there is nothing left to follow: the
    // window stays as it is (a save to a file has been made all the same).
    const unsigned losses = mirror_.linkLosses();
    // Only a modified window is asked (the question offers the file alone):
    // an unmodified one follows unasked, and so come the download's errors.
    const bool followsUnasked = !state_.isModified();
    if (!hooks_.maybeSave(SR_PRESET_CHANGED) || mirror_.linkLosses() != losses || !sync_.isConnected()) {
        emit refreshNeeded();
        return;
    }
    {
        const QScopedValueRollback<bool> unasked(errorsUnasked_, followsUnasked);
        download();
    }
    if (state_.document()) state_.document()->setDescription(state_.descriptionText());
    state_.setDescriptionModified(false);
    state_.setDeviceModified(false);
    emit refreshNeeded();
}

void DeviceController::configureTheButton() {
    const uint32_t action = sync_.buttonAction();
    const uint8_t ports = sync_.buttonPorts();
    const std::vector<uint8_t> message = sync_.buttonMessage();
    const uint8_t programChange = sync_.inputPortChannel();
    const uint8_t initialPreset = sync_.setting46();
    const QString name = sync_.deviceName();
    const bool usbOverrides = sync_.hasFeature(ISync::FEATURE_USB_IDENTITY);
    const uint32_t ids = usbOverrides ? sync_.usbIds() : uint32_t(FACTORY_USB_VENDOR_ID) << 16 | FACTORY_USB_PRODUCT_ID;
    const uint16_t vendor = uint16_t(ids >> 16), product = uint16_t(ids);

    TheButtonConfigDialog dialog(dialogParent_, action, ports, message, int(sync_.setting24()), programChange,
                                 initialPreset, name,
                                 QStringLiteral("Velmora %1").arg(QString::fromLatin1(sync_.serialNumber().text())),
                                 vendor, product, usbOverrides, prompt_);
    dialog.setModal(true);
    if (prompt_.run(dialog) != QDialog::Accepted) return;

    // Only what the user changed is sent, in the device's order.
    bool changed = false;
    auto send = [&changed](bool differs, const std::function<void()>& write) {
        if (!differs) return;
        write();
        changed = true;
    };
    send(dialog.holdAction() != action, [&] { sync_.setButtonAction(dialog.holdAction()); });
    send(dialog.ports() != ports, [&] { sync_.setButtonPorts(dialog.ports()); });
    send(dialog.message() != message, [&] { sync_.setButtonMessage(dialog.message()); });
    send(dialog.programChange() != programChange, [&] { sync_.setInputPortChannel(dialog.programChange()); });
    send(dialog.initialPreset() != initialPreset, [&] { sync_.setSetting46(dialog.initialPreset()); });
    if (dialog.deviceName() != name || dialog.vendorId() != vendor || dialog.productId() != product) {
        PortNameTable defaults;
        for (int d = 0; d < 2; ++d)
            for (int p = 0; p < 16; ++p) defaults[d][p] = sync_.defaultPortName(d, p, QString());
        const QString description = sync_.readLongText(sync_.setting47());
        sync_.writeSettings(description, dialog.deviceName(), uint32_t(dialog.vendorId()) << 16 | dialog.productId(),
                            defaults);
        changed = true;
    }
    if (!changed) return;
    sync_.storeSettings();
    emit refreshNeeded();
}

void DeviceController::download() {
    const DocumentState::Hold hold(state_);
    state_.acceptDescription(QString());
    undoStack_.clear();
    state_.releaseDocument();

    int result = 0;
    const std::shared_ptr<engine::HeapPipes> image = sync_.downloadPipeline(&result, 255);
    state_.acceptDescription(sync_.readLongText(255));
    PortNameTable presetNames;
    if (!sync_.readPortNames(presetNames, 255)) deviceError(QStringLiteral("Couldn't download preset port names!"));
    QString preset[PipelineModel::TABLE_NAMES], defaults[PipelineModel::TABLE_NAMES];
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) {
            preset[d * 16 + p] = presetNames[d][p];
            defaults[d * 16 + p] = sync_.defaultPortName(d, p, QString());
        }
    if (result != 0) deviceError(QStringLiteral("Downloaded pipeline verification failed! Error %1.").arg(result));

    // The device's live pipeline differs from its stored preset: unsaved.
    const bool unsaved = sync_.isModified();
    state_.setPipelinesModified(unsaved);

    // Named before it is installed, untitled: Save asks for a file.
    PipelineModel* doc = nullptr;
    if (image && result == 0) {
        state_.nameDocument(QStringLiteral("Velmora %1")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh.mm.ss"))),
                            true);
        doc = state_.makeDocument(*image, preset, defaults);
    } else {
        state_.nameDocument(QStringLiteral("New Pipeline"), true);
        doc = state_.makeEmptyDocument();
    }
    state_.installDocument(doc, sync_.valueMap(), unsaved);
    doc->setMaxPipes(sync_.isSynchronized() ? usablePipeCapacity(sync_.pipeCapacity()) : uint16_t(256));
    doc->setDescription(state_.descriptionText());

    emit presetDownloaded(sync_.currentPreset());
    if (state_.descriptionText().isEmpty())
        clearDescriptionEditor(editor_);
    else
        showDescriptionText(editor_, state_.descriptionText(), true);
    state_.onVersionChanged(doc->version());
}

void DeviceController::upload() {
    if (!state_.document()) return;
    // The device ran something else (a preset the window did not follow, or
    // one the link never read in full): the pipeline alone does not make it
    // the window's.
    const bool mirrored = mirror_.isSynchronized();
    int error = 0;
    sync_.uploadPipeline(state_.document()->pipes(), state_.document()->mappings(), &error);
    if (error != 0) {
        deviceError(QStringLiteral("Upload failed with error %1!").arg(error));
        return;
    }
    // The device runs the document now: its edits may be mirrored again.
    if (!mirrored) {
        mirror_.attach();
        // The pipeline went alone; the comments and preset port names the
        // device holds are still those of the preset it ran.
        PipelineModel* doc = state_.document();
        mirror_.writeComments(doc->comments());
        QString names[PipelineModel::TABLE_NAMES];
        doc->portNames(0, names);
        mirror_.putPresetNames(names);
        // As after Open: the device runs a pipeline its preset does not hold.
        state_.setDeviceModified(true);
        emit refreshNeeded();
    }
}

bool DeviceController::choosePreset(uint8_t* out, QWidget* parent, uint8_t current, uint8_t count, bool store) {
    *out = current;
    QMenu menu(parent);
    const QString verb = store ? QStringLiteral("Store to") : QStringLiteral("Load");
    QAction* currentEntry = menu.addAction(QStringLiteral("%1 &Current Preset (%2)").arg(verb).arg(current + 1));
    menu.addSeparator();
    QList<QAction*> entries;
    for (int i = 0; i < 8; ++i) {
        QAction* a = menu.addAction(QStringLiteral("%1 Preset &%2").arg(verb).arg(i + 1));
        a->setEnabled(i < count);
        entries << a;
    }
    QAction* chosen = prompt_.runMenu(menu, QCursor::pos());
    if (!chosen || chosen->isSeparator() || !chosen->isEnabled()) return false;
    if (chosen != currentEntry) *out = uint8_t(entries.indexOf(chosen));
    return true;
}

void DeviceController::deviceLoad(uint8_t preset) {
    if (preset == 255 && !choosePreset(&preset, dialogParent_, sync_.currentPreset(), sync_.presetCount(), false))
        return;
    if (!hooks_.maybeSave(preset == sync_.currentPreset() ? SR_LOAD_CURRENT_PRESET : SR_LEAVE_PRESET)) return;
    sync_.stopMonitor();
    const bool loaded = sync_.loadPreset(preset);
    {
        const DocumentState::Hold hold(state_);
        if (loaded)
            download();
        else
            deviceError(QStringLiteral("Loading failed!"));
        sync_.setProbe(0);
        state_.setDeviceModified(false);
        sync_.refreshValue(27);
        sync_.refreshValue(29);
        sync_.startMonitor();
        state_.markUnmodified();
    }
    state_.clearMark();
    emit refreshNeeded();
    state_.clearSelection();
}

bool DeviceController::confirmOverwrite(uint8_t preset, uint8_t current, bool detached) {
    // The device runs another preset than the window shows: what is stored is
    // the window's pipeline, which goes to the device first and replaces what
    // it runs. That is said, whatever the slot, and Enter does not store.
    QString text = QStringLiteral("Do you want to overwrite the preset in slot %1? (Current preset is %2)")
                       .arg(preset + 1)
                       .arg(current + 1);
    if (detached)
        text += QStringLiteral(
                    "\n\nVelmora now runs preset %1, not the pipeline shown here. Storing replaces what it "
                    "runs with this pipeline.")
                    .arg(current + 1);
    return prompt_.question(dialogParent_, PromptRequest::Information, QStringLiteral("Overwrite?"), text,
                            {PromptButton::Yes, PromptButton::No},
                            detached ? PromptButton::No : PromptButton::NoStandard) == PromptButton::Yes;
}

bool DeviceController::refuseStoreOutOfSync() {
    if (!sync_.isConnected() || sync_.isSynchronized()) return false;
    // The device's preset was never read in full (a download that failed its
    // check): the window's edits did not reach it, and a store would keep
    // what the device runs under the window's name. Uploading the window
    // unasked could empty the slot: the window may be a blank "New Pipeline".
    prompt_.warning(dialogParent_, QStringLiteral("Not Stored"),
                    QStringLiteral("Velmora is connected, not in sync: it does not run the pipeline shown here, "
                                   "so nothing was stored. Put this pipeline on the device with Device > Upload, "
                                   "or reconnect to take the device's own, then store it."));
    return true;
}

bool DeviceController::deviceSave(uint8_t preset) {
    if (refuseStoreOutOfSync()) return false;
    if (preset == 255 && !choosePreset(&preset, dialogParent_, sync_.currentPreset(), sync_.presetCount(), true))
        return false;
    // The menu and the question ran the event loop, in which the device may
    // have switched presets: what it runs, and whether the window mirrors it,
    // is taken again after each, and read from the device once more just
    // before storing. Asked about what is no longer so, the user is asked again.
    uint8_t current = 0;
    bool detached = false;
    for (;;) {
        if (!sync_.isConnected() || refuseStoreOutOfSync()) return false;
        current = sync_.currentPreset();
        detached = mirror_.isDetached();
        if ((preset != current || detached) && !confirmOverwrite(preset, current, detached)) return false;
        if (!sync_.isConnected()) return false;
        if (sync_.currentPreset() != current || mirror_.isDetached() != detached) continue;
        sync_.stopMonitor();
        sync_.refreshValue(27);
        if (sync_.isConnected() && sync_.currentPreset() == current && mirror_.isDetached() == detached) break;
        sync_.startMonitor();
    }
    if (detached) {
        upload();
        if (mirror_.isDetached()) {
            sync_.startMonitor();
            return false;
        }
        // A switch in the course of the upload is read before anything is
        // stored: the slot would get a mix of both presets.
        sync_.stopMonitor();
        sync_.refreshValue(27);
        if (!sync_.isConnected() || mirror_.isDetached()) {
            sync_.startMonitor();
            emit refreshNeeded();
            return false;
        }
    }
    const bool stored = sync_.savePreset(preset, !state_.document() || state_.document()->isEmpty());
    if (!stored) deviceError(QStringLiteral("Saving failed!"));
    PortNameTable defaults;
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) defaults[d][p] = sync_.defaultPortName(d, p, QString());
    if (!sync_.writeSettings(editor_.toPlainText(), sync_.deviceName(), sync_.usbIds(), defaults))
        deviceError(QStringLiteral("Saving description failed!"));
    // A refused store keeps every mark: the pipeline is still only in the window.
    if (stored) state_.setDeviceModified(false);
    sync_.refreshValue(27);
    sync_.startMonitor();
    emit refreshNeeded();
    // A switch read after the store leaves unknown what the slot got: the
    // window is not marked stored, and the switch is asked about. A device
    // that now runs the slot it stored runs the window's pipeline: no switch.
    if (!stored || mirror_.isDetached()) return false;
    state_.markUnmodified();
    // As after a save to a file: the next edit of the description marks the window again.
    editor_.document()->setModified(false);
    return true;
}
