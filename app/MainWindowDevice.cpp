// The window's side of the device link: status text, preset entries and the
// enabling of every device command.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

#include "app/DeviceSettingsDialogs.h"
#include "app/VelmoraSelectDialog.h"
#include "app/velmora_editor.h"
#include "device/DeviceMemory.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "support/core/DeviceVersion.h"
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

void velmora_editor::updateAppendPresetAction(int i) {
    const bool stored = i == sync_.currentPreset() && (sync_.presetMask() & (1u << i)) != 0;
    ui_.actionAppendFromPreset[i]->setText(stored ? QStringLiteral("Preset &%1 (stored)").arg(i + 1)
                                                  : QStringLiteral("Preset &%1").arg(i + 1));
}

uint16_t usablePipeCapacity(uint16_t deviceCapacity) { return deviceCapacity > 256 ? uint16_t(256) : deviceCapacity; }

void velmora_editor::onSyncStatusChanged(VelmoraSync::Status status) {
    if (status == VelmoraSync::DISCONNECTED) unsynced_ = false;
    const bool shownSynced = status == VelmoraSync::SYNCHRONIZING || status == VelmoraSync::SYNCHRONIZED;
    statusLabel_->setText(deviceStatusText(unsynced_ && shownSynced ? VelmoraSync::CONNECTED : status,
                                           sync_.deviceName(), sync_.serialNumber(), sync_.currentPreset(),
                                           sync_.firmwareVersion(), document_));
    const bool synced = status == VelmoraSync::SYNCHRONIZING || status == VelmoraSync::SYNCHRONIZED;
    const uint32_t mask = sync_.presetMask();
    const int count = sync_.presetCount();
    for (int i = 0; i < 8; ++i) {
        const bool stored = (mask & (1u << i)) != 0;
        ui_.actionAppendFromPreset[i]->setEnabled(synced && stored && i < count);
        const QString text =
            QStringLiteral("Preset %1%2").arg(presetNumberText(i), stored ? QString() : QStringLiteral(" (empty)"));
        for (QAction* a : {ui_.actionStorePreset[i], ui_.actionLoadPreset[i]}) {
            a->setEnabled(i < count);
            a->setText(text);
        }
        updateAppendPresetAction(i);
    }
    const QString current = QString::number(sync_.currentPreset() + 1);
    if (status != VelmoraSync::DISCONNECTED) presetLabel_->setText(QStringLiteral("Current Preset: %1").arg(current));
    for (QAction* a : {ui_.actionLoadCurrentPreset, ui_.actionStoreCurrentPreset, ui_.actionAppendFromCurrentPreset})
        a->setText(QStringLiteral("&Current Preset (%1)").arg(current));
    applyToolBarIconSize(status);

    if (status < VelmoraSync::DISCONNECTED || status > VelmoraSync::BOOTLOADER) return;
    const bool connected = status == VelmoraSync::CONNECTED || synced;
    const bool boot = status == VelmoraSync::BOOTLOADER;
    const bool disconnected = status == VelmoraSync::DISCONNECTED;
    ui_.actionConnect->setText(disconnected ? QStringLiteral("&Connect") : QStringLiteral("Dis&connect"));
    ui_.actionConnect->setIcon(QIcon(disconnected ? QStringLiteral(":/velmora_editor/Resources/connect.svg")
                                                  : QStringLiteral(":/velmora_editor/Resources/disconnect.svg")));
    for (QAction* a : {ui_.actionDownload, ui_.actionUpload, ui_.actionManageMicrotunings}) a->setEnabled(connected);
    ui_.actionFlashFirmware->setEnabled(connected || boot);
    for (QAction* a : {ui_.actionExportEverything, ui_.actionImportEverything, ui_.actionEditDefaultPortNames,
                       ui_.actionDeviceImportPortNames, ui_.actionTheButton})
        a->setEnabled(connected);
    for (QAction* a : {ui_.actionDeviceStore, ui_.actionDeviceLoad}) {
        a->setEnabled(connected);
        a->setVisible(connected);
    }
    ui_.pipelineView->setEnabled(!boot);
    for (QMenu* m : {ui_.menu_Store, ui_.menu_Load, ui_.menuAppendFromPreset}) m->setEnabled(connected);
    if (disconnected && presetLabelAction_) presetLabelAction_->setVisible(false);
}

// ---- Connect, disconnect and the synchroniser's reports

void velmora_editor::connectDevice() {
    if (sync_.status() != VelmoraSync::DISCONNECTED) {
        if (!maybeSave(SR_DISCONNECT)) return;
        sync_.setProbe(0);
        sync_.disconnectPorts();
        logTelemetry(disconnectEvent(QString::fromLatin1(device_.serialNumber.text())));
        return;
    }
    if (!maybeSave(SR_CONNECT)) return;
    VelmoraSelectDialog dialog(this, comm_, QString(), true);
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
    const ConnectResult result = sync_.connectPorts(&hardware, &firmware, &runMode, 0, device_.inApi, device_.inPort,
                                                    device_.outApi, device_.outPort);
    logTelemetry(connectEvent(
        {QString::fromLatin1(device_.serialNumber.text()), hardwareVersionText(hardware.major, hardware.minor),
         versionText(firmware.major, firmware.minor, firmware.patch)},
        int(result), int(runMode)));
    eventModel_.clear();
    const QString link = QStringLiteral("<a href=\"%1\">%1</a>").arg(productPageUrl());
    const QString firmwareText = versionText(firmware.major, firmware.minor, firmware.patch);
    switch (result) {
    case CONNECT_OK:
        updates_.saveVersionState(firmwareText);
        if (updates_.automaticUpdateCheck()) updates_.checkFirmwareForUpdates(firmwareText, updateHost_.deviceLink());
        break;
    case CONNECT_INCOMPATIBLE_FIRMWARE:
        // An offered update replaces the warning.
        if (updates_.offerUpdate(firmwareText, runMode == 2 ? UK_FIRMWARE : UK_BOOTLOADER, true, true)) break;
        prompt_.warning(this, QStringLiteral("Incompatible Version"),
                        QStringLiteral("The Editor is incompatible with the Firmware running on the device. "
                                       "Check for updates at ") +
                            link);
        break;
    case CONNECT_INCOMPATIBLE_HARDWARE:
        prompt_.warning(this, QStringLiteral("Incompatible Hardware Version"),
                        QStringLiteral("The Editor is incompatible with the Hardware version of the device. "
                                       "Check ") +
                            link + QStringLiteral(" for more information."));
        break;
    default:
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("Connecting to Velmora failed! Error: %1").arg(lastSyncError_));
        break;
    }
    if (result != CONNECT_OK) device_ = VelmoraFinder::Velmora();
    connecting_ = false;
    if (sync_.status() == VelmoraSync::CONNECTED) {
        if (result == CONNECT_OK) {
            const bool modified = sync_.isModified();
            download();
            setPipelinesModified(modified);
        } else {
            sync_.disconnectPorts();
        }
    }
}

void velmora_editor::onSyncErrorOccured(int code, bool upgradingFw, int stage) {
    lastSyncError_ = code;
    QString title, text;
    // While connecting the failed connect reports the code.
    if (!connecting_) {
        // The link is already closed and its cached flags forgotten: the window's
        // mark tells whether the pipeline exists only here.
        const bool unsaved = sync_.isModified() || isWindowModified();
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
    logTelemetry(syncErrorEvent(QString::fromLatin1(device_.serialNumber.text()), code, text, upgradingFw, stage != 0));
    if (title.isEmpty() || text.isEmpty()) return;
    if (code == -1)
        prompt_.information(this, title, text);
    else
        prompt_.critical(this, title, text);
}

void velmora_editor::onCurrentPresetChanged(uint8_t) {
    if (!maybeSave(SR_PRESET_CHANGED)) {
        // The device now runs another preset: mirroring the kept pipeline's
        // edits would write them into that preset.
        stopMirroring();
        onSyncStatusChanged(sync_.status());
        return;
    }
    download();
    if (document_) document_->setDescription(descriptionText_);
    setDescriptionModified(false);
    sync_.setModified(false);
    onSyncStatusChanged(sync_.status());
}

void velmora_editor::stopMirroring() {
    unsynced_ = true;
    if (!document_) return;
    document_->setPipesListener(nullptr);
    document_->setMappingsListener(nullptr);
    disconnect(&sync_, nullptr, document_, nullptr);
}

void velmora_editor::attachMirror() {
    unsynced_ = false;
    if (!document_) return;
    document_->setPipesListener(sync_.pipesListener());
    document_->setMappingsListener(sync_.paramListener());
    connect(&sync_, &VelmoraSync::pipeChanged, document_, &PipelineModel::onPipeChanged, Qt::UniqueConnection);
    connect(&sync_, &VelmoraSync::pipelineChanged, document_, &PipelineModel::onPipelineChanged, Qt::UniqueConnection);
}

// ---- Device settings

void velmora_editor::configureTheButton() {
    const uint32_t action = sync_.buttonAction();
    const uint8_t ports = sync_.buttonPorts();
    const std::vector<uint8_t> message = sync_.buttonMessage();
    const uint8_t programChange = sync_.inputPortChannel();
    const uint8_t initialPreset = sync_.setting46();
    const QString name = sync_.deviceName();
    const bool usbOverrides = sync_.hasFeature(ISync::FEATURE_USB_IDENTITY);
    const uint32_t ids = usbOverrides ? sync_.usbIds() : uint32_t(FACTORY_USB_VENDOR_ID) << 16 | FACTORY_USB_PRODUCT_ID;
    const uint16_t vendor = uint16_t(ids >> 16), product = uint16_t(ids);

    TheButtonConfigDialog dialog(this, action, ports, message, int(sync_.setting24()), programChange, initialPreset,
                                 name,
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
    onSyncStatusChanged(sync_.status());
}
