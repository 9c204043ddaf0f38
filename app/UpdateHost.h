#pragma once
// The update flows' view of the editor without the window: the device link's
// state and versions, the device record, and what the flows ask the others to
// do (save first, close for the editor's update, flash the offered firmware).

#include <functional>

#include "app/UpdateFlows.h"
#include "device/VelmoraFinder.h"

class VelmoraSync;

class UpdateHost : public IUpdateFlowsHost {
public:
    struct Services {
        // Parent of the flows' dialogs and boxes.
        QWidget* parent = nullptr;
        // The unsaved-changes prompt; false: cancelled.
        std::function<bool()> maybeSave;
        // Closes the window.
        std::function<void()> close;
        // The automatic firmware update of the device record with the offered firmware.
        std::function<void(const VelmoraFinder::Velmora&, const online_version_t&)> flashOffered;
        std::function<VelmoraFinder::Velmora()> deviceRecord;
        std::function<EditorTelemetry*()> telemetry;
    };
    UpdateHost(const VelmoraSync& sync, Services services);
    // For a window whose services come with controllers made after it.
    void setServices(Services services) { services_ = std::move(services); }

    QWidget* updateParent() override { return services_.parent; }
    bool maybeSaveForUpdate() override;
    void quitForUpdate() override;
    void performAutomaticFirmwareUpdate(const online_version_t& firmware) override;
    NewsState::DeviceLink deviceLink() const override;
    QString syncFirmwareVersionText() const override;
    QString deviceFirmwareVersionText() const override;
    bool deviceSerialValid() const override;
    EditorTelemetry* telemetry() const override;

private:
    VelmoraFinder::Velmora record() const;

    const VelmoraSync& sync_;
    Services services_;
};
