// The window's side of the device link: status text, preset entries and the
// enabling of every device command.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

#include "app/velmora_editor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"

namespace {
QString versionTextOf(const version_info_t& v) {
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch);
}
}  // namespace

QString deviceStatusText(VelmoraSync::Status status, const QString& deviceName, const SerialNumber& serial,
                         uint8_t currentPreset, const version_info_t& firmware, const PipelineModel* document) {
    const QString label = deviceName.isEmpty()
                              ? QStringLiteral("Velmora %1 %2").arg(QString::fromLatin1(serial.text()), versionTextOf(firmware))
                              : QStringLiteral("%1 %2").arg(deviceName, versionTextOf(firmware));
    const QString preset = QString::number(currentPreset + 1);
    QString text;
    switch (status) {
    case VelmoraSync::DISCONNECTED: text = QStringLiteral("Velmora is not connected."); break;
    case VelmoraSync::CONNECTED: text = QStringLiteral("%1 is connected, not in sync.").arg(label); break;
    case VelmoraSync::SYNCHRONIZING: text = QStringLiteral("%1 is syncing preset %2...").arg(label, preset); break;
    case VelmoraSync::SYNCHRONIZED: text = QStringLiteral("%1 is in sync, active preset %2.").arg(label, preset); break;
    case VelmoraSync::BOOTLOADER: text = QStringLiteral("%1 is in firmware upgrade mode.").arg(label); break;
    default: return QString();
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

void velmora_editor::enableCommand(QAction* action, bool enabled) {
    action->setEnabled(enabled && !unbuiltCommands_.contains(action));
}

void velmora_editor::onSyncStatusChanged(VelmoraSync::Status status) {
    statusLabel_->setText(deviceStatusText(status, sync_.deviceName(), sync_.serialNumber(), sync_.currentPreset(),
                                           sync_.firmwareVersion(), document_));
    const bool synced = status == VelmoraSync::SYNCHRONIZING || status == VelmoraSync::SYNCHRONIZED;
    const uint32_t mask = sync_.presetMask();
    const int count = sync_.presetCount();
    for (int i = 0; i < 8; ++i) {
        const bool stored = (mask & (1u << i)) != 0;
        enableCommand(ui_.actionAppendFromPreset[i], synced && stored && i < count);
        const QString text =
            QStringLiteral("Preset %1%2").arg(presetNumberText(i), stored ? QString() : QStringLiteral(" (empty)"));
        for (QAction* a : {ui_.actionStorePreset[i], ui_.actionLoadPreset[i]}) {
            enableCommand(a, i < count);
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
    for (QAction* a : {ui_.actionDownload, ui_.actionUpload, ui_.actionManageMicrotunings})
        enableCommand(a, connected);
    enableCommand(ui_.actionFlashFirmware, connected || boot);
    for (QAction* a : {ui_.actionExportEverything, ui_.actionImportEverything, ui_.actionEditDefaultPortNames,
                       ui_.actionDeviceImportPortNames, ui_.actionTheButton})
        enableCommand(a, connected);
    for (QAction* a : {ui_.actionDeviceStore, ui_.actionDeviceLoad}) {
        enableCommand(a, connected);
        a->setVisible(connected);
    }
    ui_.pipelineView->setEnabled(!boot);
    for (QMenu* m : {ui_.menu_Store, ui_.menu_Load, ui_.menuAppendFromPreset}) m->setEnabled(connected);
    if (disconnected && presetLabelAction_) presetLabelAction_->setVisible(false);
}
