// The firmware update through the real serial layer: the simulated device on a
// pseudo-terminal behind the libserialport substitute, on the steady clock,
// as the simulator tool serves it to the editor. Flash after flash must find
// the restarted device and end with "Success!".

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "app/core/DataFile.h"
#include "app/core/VelmoraFlasher.h"
#include "device/SerialAPI.h"
#include "device/VelmoraFinder.h"
#include "device/VelmoraSync.h"
#include "engine/PipeRegistry.h"
#include "tests/support/fakeserial/FakeSerial.h"
#include "tests/support/sim/SimDevice.h"
#include "tests/support/sim/SimPtyServer.h"

namespace {

// Runs twenty complete firmware updates in a row against one simulated device that a server puts
// on a pseudo-terminal. The finder, the serial API and the flasher reach it through a registered
// fake port, in real time. Each round scans for the device, sets the version the next flash will
// bring, flashes, checks what the sync reports and disconnects, so state left by one round would
// disturb the next.
constexpr uint32_t PAGE = 256;

// The file is 784 bytes: 20 of header, 64 of payload and 700 of image, which spans three pages of
// 256.
QByteArray firmwareFile() {
    QByteArray out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * i)));
    };
    const int payload = 64, image = 700;
    put32(0x00574644);
    put32(2);
    put32(1);
    put32(uint32_t(payload));
    put32(0x011002);
    for (int i = 0; i < payload + image; ++i) out.append(char(i * 13 + 5));
    return out;
}

class FlasherOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both
            // must be static.
            static int argc = 1;
            static char name[] = "app_core_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        engine::registerPipeTypes();
        ASSERT_TRUE(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        QCoreApplication::setOrganizationName("Dravik");
        QCoreApplication::setApplicationName("Velmora Editor");
        // Ports left registered would make the finder list more than the one device the test
        // expects.
        fakeserial::clearRegisteredPorts();
        fakeserial::setScanDirectory("");

        device.setValue(SimDevice::VALUE_PAGE_SIZE, PAGE);
        device.setValue(SimDevice::VALUE_PAGE_LIMIT, 64);
        device.setValue(SimDevice::VALUE_CHUNK_SIZE, 64);
        // Short, but long enough that the first rescans find nothing.
        device.setRebootDelayMs(200);
        device.setEraseDelayMs(50);
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        // The path comes from the running server, so the port can be registered only after a
        // successful start.
        fakeserial::registerPort({server.path(), device.usbSerial(), true});
        api = std::make_unique<SerialAPI>();
        sync = std::make_unique<VelmoraSync>();
    }
    void TearDown() override {
        // The client side goes before the server. A failed assertion leaves the test before
        // disconnectPorts(), so the port may still be open here.
        sync.reset();
        api.reset();
        server.stop();
        fakeserial::clearRegisteredPorts();
    }

    // The server refers to the device, which is therefore declared first and destroyed after it.
    SimDevice device{SerialNumber::fromText("VL-5A5A5A5")};
    SimPtyServer server{device};
    QTemporaryDir data;
    std::unique_ptr<SerialAPI> api;
    std::unique_ptr<VelmoraSync> sync;
    VelmoraMemoryHandler handler;
};

TEST_F(FlasherOverPty, TwentyFlashesInARowSucceed) {
    const QByteArray file = firmwareFile();
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE(run);
        VelmoraFinder finder(api.get());
        finder.refresh(true);
        ASSERT_EQ(finder.devices().size(), 1u);
        // The flasher gets a pointer to this copy, so it is declared before the flasher and
        // outlives it.
        VelmoraFinder::Velmora record = finder.devices()[0];
        // The patch number follows the round, 1.17.1 up to 1.17.20, so the version check below
        // cannot pass on what an earlier flash left.
        server.with([run](SimDevice& d, SimLink&) { d.setFlashedFirmwareVersion(1, 17, unsigned(run)); });

        VelmoraFlasher flasher(sync.get(), api.get(), &handler);
        flasher.setFirmware(file);
        flasher.setDevice(&record);
        testing::internal::CaptureStderr();
        flasher.flash();
        testing::internal::GetCapturedStderr();
        // Stops at the first failed round, since later ones would start from a device in an
        // unknown state.
        ASSERT_EQ(flasher.error(), 0) << flasher.statusText().toStdString();
        EXPECT_EQ(flasher.statusText(), "Success!");
        EXPECT_EQ(sync->firmwareVersion(), version_info_t::of(1, 17, unsigned(run)));
        // Releases the port so that the next round's scan and flash start without an open
        // connection.
        sync->disconnectPorts();
    }
}

}  // namespace
