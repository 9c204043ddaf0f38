// What the update flows read of the device without the window: the link's
// state and firmware version from a simulated device, the device record's
// texts, and the offered firmware handed on with that record.
#include <gtest/gtest.h>

#include "app/TelemetryController.h"
#include "app/UpdateHost.h"
#include "tests/app_controllers/ControllerRig.h"
#include "tests/device/SyncRig.h"

namespace {

// Checks UpdateHost twice: first over a sync rig with services filled in by hand, then with the
// services the controllers' rig supplies. In the first, a lambda hands out a device record and
// another notes what is sent for flashing, so the answers can be traced to the link or to the
// record. In the second, the device arrives through the connect command and the prompts are
// answered from a script. Link and record are set before the host is asked.
TEST(UpdateHost, TheDeviceAsTheFlowsSeeIt) {
    const struct {
        const char* name;
        int connectMode;  // -1: not connected
        uint32_t recordRunMode;
        NewsState::DeviceLink link;
        const char* recordFirmware;  // the record's text: only while it runs its application
    } cases[] = {
        {"no device", -1, 0, NewsState::DeviceLink::Disconnected, ""},
        {"application", 0, 2, NewsState::DeviceLink::Application, "1.16.4"},
        {"bootloader", 1, 1, NewsState::DeviceLink::Bootloader, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        // The run mode is set before connecting, so that the link comes up with the device already
        // in its bootloader.
        if (c.connectMode == 1) rig.device.setRunMode(SimDevice::RUN_BOOTLOADER);
        if (c.connectMode >= 0) {
            ASSERT_EQ(rig.connect(c.connectMode), CONNECT_OK);
        }
        // Without a device the record keeps its defaults, which is the case where the serial must
        // count as not valid.
        VelmoraFinder::Velmora record;
        if (c.connectMode >= 0) {
            record.serialNumber = rig.sync.serialNumber();
            record.runMode = c.recordRunMode;
            // The bootloader case gets this version too, so its empty firmware text can only come
            // from the run mode.
            record.firmwareVersion = SimDevice::packVersion(1, 16, 4);
        }
        std::vector<std::pair<QString, QString>> flashed;
        // The null services matter: without a save question the host answers that quitting may go
        // on, and its telemetry is null. The lambdas hold references to flashed and record, which
        // are declared first and so outlive the host.
        UpdateHost host(rig.sync, {nullptr, nullptr, nullptr,
                                   [&flashed](const VelmoraFinder::Velmora& device, const online_version_t& offer) {
                                       flashed.emplace_back(QString::fromLatin1(device.serialNumber.text()),
                                                            offer.version);
                                   },
                                   [&record] { return record; }, nullptr});
        EXPECT_EQ(host.deviceLink(), c.link);
        EXPECT_EQ(host.deviceFirmwareVersionText(), QString::fromLatin1(c.recordFirmware));
        EXPECT_EQ(host.deviceSerialValid(), c.connectMode >= 0);
        if (c.connectMode == 0) {
            EXPECT_EQ(host.syncFirmwareVersionText(), "1.16.4");
        }
        EXPECT_TRUE(host.maybeSaveForUpdate()) << "nothing to save without a document";
        EXPECT_EQ(host.telemetry(), nullptr);

        online_version_t offer;
        offer.version = QStringLiteral("1.17.0");
        host.performAutomaticFirmwareUpdate(offer);
        // The offer is handed on once in each case, even without a device, together with whatever
        // record the lambda gives.
        ASSERT_EQ(flashed.size(), 1u);
        EXPECT_EQ(flashed[0].first, QString::fromLatin1(record.serialNumber.text()));
        EXPECT_EQ(flashed[0].second, "1.17.0");
    }
}

// The editor's own services: quitting for an update asks as closing the
// window does, and the device is the one the device commands connected.
TEST(UpdateHost, TheEditorsServicesAskBeforeQuittingAndFollowTheConnectedDevice) {
    ControllerRig rig;
    TelemetryController usage;
    UpdateHost host(rig.sync, rig.flows.updateHostServices(usage));
    EXPECT_EQ(host.updateParent(), &rig.parent);
    EXPECT_FALSE(host.deviceSerialValid());
    rig.devices.connectDevice();
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    EXPECT_TRUE(host.deviceSerialValid());
    EXPECT_EQ(host.deviceFirmwareVersionText(), "1.16.4");

    rig.type(QStringLiteral("unsaved"));
    // The answers are used in order: Cancel makes the first question return false, Discard lets
    // the second return true.
    rig.prompt.press(QStringLiteral("&Cancel")).press(QStringLiteral("&Discard"));
    EXPECT_FALSE(host.maybeSaveForUpdate());
    EXPECT_TRUE(host.maybeSaveForUpdate());
    // Two boxes for two calls: the cancelled question did not settle the matter, and the second
    // call asked again.
    ASSERT_EQ(rig.prompt.boxes().size(), 2u);
    EXPECT_EQ(rig.boxTexts()[0], QStringLiteral("Unsaved Changes: Do you want to save the pipeline?"));
    EXPECT_EQ(rig.prompt.boxes()[0].buttonTexts(),
              QStringList({QStringLiteral("&Save to Current Preset 1"), QStringLiteral("Save to &File"),
                           QStringLiteral("Save to &Both"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}));

    // Shown first, since a window that was not visible before would pass the check below without
    // being closed.
    rig.parent.show();
    host.quitForUpdate();
    EXPECT_FALSE(rig.parent.isVisible());
}

}  // namespace
