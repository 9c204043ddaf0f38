#pragma once
// The device's whole memory: Export Everything and Import Everything between
// the device and a data file, the upload every whole-memory write goes through
// (the import's and the firmware flasher's restore), and the answers about the
// connected device's microtuning slots and live values.

#include <QString>

#include <functional>

#include "app/core/DataFile.h"
#include "properties/ILiveDeviceInfo.h"

class IPrompt;
class ISync;
class QWidget;
class VelmoraSync;

class MemoryController : public VelmoraMemoryHandler, public ILiveDeviceInfo {
public:
    // The data-file dialog: to save or to open; false when cancelled.
    using DataFileChooser = std::function<bool(bool save, QString* path)>;

    // parent: the parent of its boxes; chooseDataFile: the file dialog;
    // adoptDevicePreset: after an upload, the device's current preset becomes
    // the document, and both it and the device count as unmodified. None is owned.
    // live: where the live values of the document's pipes are read (the
    // device mirror: nothing while the device runs another preset).
    MemoryController(VelmoraSync& sync, ISync& live, IPrompt& prompt, QWidget* parent, DataFileChooser chooseDataFile,
                     std::function<void()> adoptDevicePreset);

    void exportAll();
    void importAll();
    // Writes the memory with only the monitor stopped, then adopts the device's
    // preset (which clears the device's modified flag); the mask of the write.
    uint32_t uploadMemory(const device_memory_t& memory, VelmoraSync* sync) override;

    // ILiveDeviceInfo
    uint8_t tuningSlotCount() const override;
    const QString* tuningName(uint8_t slot) const override;
    int liveParamValue(engine::pipe_id_t pipe, int paramIndex) override;

private:
    VelmoraSync& sync_;
    ISync& live_;
    IPrompt& prompt_;
    QWidget* parent_;
    DataFileChooser chooseDataFile_;
    std::function<void()> adoptDevicePreset_;
    QString noTuningName_;
};
