// The window's side of the device link: the device controller's slots, and
// the one refresh of the status text, preset entries and every device command.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

#include "app/velmora_editor.h"
#include "pipeline/view/PipelineView.h"

// Titles one "append from preset" entry. The suffix needs both conditions: i is the current preset
// and its bit in presetMask is set. With current preset 2 and mask 0b0100, i = 2 gives "Preset &3
// (stored)", while i = 1 gives plain "Preset &2". Enabling the entry is left to
// onSyncStatusChanged.
void velmora_editor::updateAppendPresetAction(int i) {
    const bool stored = i == sync_.currentPreset() && (sync_.presetMask() & (1u << i)) != 0;
    ui_.actionAppendFromPreset[i]->setText(stored ? QStringLiteral("Preset &%1 (stored)").arg(i + 1)
                                                  : QStringLiteral("Preset &%1").arg(i + 1));
}

// Recomputes everything from the status and from sync_, so it can run again with an unchanged
// status; refreshDocumentActions relies on that.
void velmora_editor::onSyncStatusChanged(VelmoraSync::Status status) {
    statusLabel_->setText(flows_->devices().statusText(status));
    // Appending from a preset only reads the stored preset: the link in sync
    // is enough, as in the grid's menu.
    const bool synced = status == VelmoraSync::SYNCHRONIZING || status == VelmoraSync::SYNCHRONIZED;
    // Bit i stands for preset i, counted from 0. A set bit at or above the preset count still
    // leaves its entries disabled: with count 4 and mask 0b10001, only entry 0 can be appended.
    const uint32_t mask = sync_.presetMask();
    const int count = sync_.presetCount();
    for (int i = 0; i < 8; ++i) {
        const bool stored = (mask & (1u << i)) != 0;
        ui_.actionAppendFromPreset[i]->setEnabled(synced && stored && i < count);
        const QString text =
            QStringLiteral("Preset %1%2").arg(presetNumberText(i), stored ? QString() : QStringLiteral(" (empty)"));
        // Store and load ignore the stored bit: an empty preset stays selectable and is only
        // marked "(empty)".
        for (QAction* a : {ui_.actionStorePreset[i], ui_.actionLoadPreset[i]}) {
            a->setEnabled(i < count);
            a->setText(text);
        }
        updateAppendPresetAction(i);
    }
    const QString current = QString::number(sync_.currentPreset() + 1);
    // While disconnected the label keeps its last text.
    if (status != VelmoraSync::DISCONNECTED) presetLabel_->setText(QStringLiteral("Current Preset: %1").arg(current));
    for (QAction* a : {ui_.actionLoadCurrentPreset, ui_.actionStoreCurrentPreset, ui_.actionAppendFromCurrentPreset})
        a->setText(QStringLiteral("&Current Preset (%1)").arg(current));
    applyToolBarIconSize(status);

    // A status outside this range has already refreshed the label and preset entries, but leaves
    // the device commands as they were.
    if (status < VelmoraSync::DISCONNECTED || status > VelmoraSync::BOOTLOADER) return;
    const bool connected =
        status == VelmoraSync::CONNECTED || status == VelmoraSync::SYNCHRONIZING || status == VelmoraSync::SYNCHRONIZED;
    const bool boot = status == VelmoraSync::BOOTLOADER;
    const bool disconnected = status == VelmoraSync::DISCONNECTED;
    // Bootloader mode also offers "Disconnect", since only DISCONNECTED counts as having no link.
    ui_.actionConnect->setText(disconnected ? QStringLiteral("&Connect") : QStringLiteral("Dis&connect"));
    ui_.actionConnect->setIcon(QIcon(disconnected ? QStringLiteral(":/velmora_editor/Resources/connect.svg")
                                                  : QStringLiteral(":/velmora_editor/Resources/disconnect.svg")));
    for (QAction* a : {ui_.actionDownload, ui_.actionUpload, ui_.actionManageMicrotunings}) a->setEnabled(connected);
    // The one device command here that stays enabled in bootloader mode.
    ui_.actionFlashFirmware->setEnabled(connected || boot);
    for (QAction* a : {ui_.actionExportEverything, ui_.actionImportEverything, ui_.actionEditDefaultPortNames,
                       ui_.actionDeviceImportPortNames, ui_.actionTheButton})
        a->setEnabled(connected);
    for (QAction* a : {ui_.actionDeviceStore, ui_.actionDeviceLoad}) {
        a->setEnabled(connected);
        a->setVisible(connected);
    }
    // Editing goes on without a device; only bootloader mode locks the grid.
    ui_.pipelineView->setEnabled(!boot);
    // The menus need only a connection, the append entries a sync. In plain CONNECTED the append
    // menu opens with its eight numbered entries greyed.
    for (QMenu* m : {ui_.menu_Store, ui_.menu_Load, ui_.menuAppendFromPreset}) m->setEnabled(connected);
    // Only hides the label; nothing in this function shows it again.
    if (disconnected && presetLabelAction_) presetLabelAction_->setVisible(false);
}

// ---- The device controller's commands

void velmora_editor::connectDevice() { flows_->devices().connectDevice(); }
void velmora_editor::onSyncErrorOccured(int code, bool upgradingFw, int stage) {
    flows_->devices().onSyncErrorOccured(code, upgradingFw, stage);
}
void velmora_editor::onCurrentPresetChanged(uint8_t preset) { flows_->devices().onCurrentPresetChanged(preset); }
void velmora_editor::configureTheButton() { flows_->devices().configureTheButton(); }
void velmora_editor::download() { flows_->devices().download(); }
void velmora_editor::upload() { flows_->devices().upload(); }
void velmora_editor::deviceLoad(uint8_t preset) { flows_->devices().deviceLoad(preset); }
bool velmora_editor::deviceSave(uint8_t preset) { return flows_->devices().deviceSave(preset); }
bool velmora_editor::choosePreset(uint8_t* out, QWidget* parent, uint8_t current, uint8_t count, bool store) {
    return flows_->devices().choosePreset(out, parent, current, count, store);
}
