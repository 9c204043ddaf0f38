// The firmware flows without the window: a simulated device on a driven clock,
// the recording prompt, a plain memory handler for backup and restore, and the
// loopback server for the offered download.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include "app/FirmwareController.h"
#include "app/core/DataFile.h"
#include "device/DevCom.h"
#include "support/core/WebOrigin.h"
#include "tests/app_controllers/TestFiles.h"
#include "tests/device/PresetContent.h"
#include "tests/device/SyncRig.h"
#include "tests/support/FirmwareBytes.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

constexpr uint32_t PAGE = 256;

// The argument 700 is not a multiple of PAGE (2 * 256 = 512 leaves 188), so the tests compare what
// the device holds with padded(image()) and not with these bytes directly.
QByteArray image() { return firmwareImage(700); }

class FirmwareControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid() && data.isValid());
        // QStandardPaths resolves its data location through this variable on Linux, so backups go
        // to a temporary directory of this test and backups() counts no file of the user or of
        // another test.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        SimDevice& d = rig.device;
        // The slot is selected before it is filled and stored after, so the device holds real
        // content for the backup and restore comparison.
        d.switchPreset(0);
        fillSmallPreset(d, 1);
        d.storePreset(0);
        d.setValue(SimDevice::VALUE_PAGE_SIZE, PAGE);
        d.setValue(SimDevice::VALUE_PAGE_LIMIT, 64);
        d.setValue(SimDevice::VALUE_CHUNK_SIZE, 64);
        d.setRebootDelayMs(1500);
        // This is set on the device and not read from the firmware file. The first test expects
        // 1.17.0 after its flash, so change the two together.
        d.setFlashedFirmwareVersion(1, 17, 0);
        // Every box that reaches this handler is recorded before it is answered, with OK where the
        // box offers it and the first button otherwise. Tests read boxes to see which errors were
        // shown.
        prompt.answerBoxesWith([this](const PromptRequest& r) {
            boxes << r.title + ": " + r.text;
            return r.indexOf(PromptButton::Ok) >= 0 ? r.indexOf(PromptButton::Ok) : 0;
        });
        // Controller and simulated device share one clock, so the 1500 ms reboot delay counts on
        // the time the controller waits by.
        firmware.setDeviceClock(&rig.clock);
    }
    // Connected in regular mode (synchronised) or in the bootloader, with the record the flasher reconnects by.
    void connect(bool bootloader = false) {
        // The run mode has to be set before connecting. Only a regular-mode device is synchronized
        // afterwards.
        if (bootloader) rig.device.setRunMode(SimDevice::RUN_BOOTLOADER);
        ASSERT_EQ(rig.connect(bootloader ? 1 : 0), CONNECT_OK);
        if (!bootloader) rig.synchronize();
        VelmoraFinder finder(&rig.api, &rig.clock);
        finder.refresh(true);
        // A failed ASSERT here leaves connect() only, and the calling test goes on. The check
        // still keeps the next line from indexing an empty list.
        ASSERT_EQ(finder.devices().size(), 1u);
        record = finder.devices()[0];
    }
    QString file(const char* name, const QByteArray& bytes) { return writeFile(QDir(dir.path()), name, bytes); }
    QStringList backups() const {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation))
            .entryList({"Velmora Backup *.vld"}, QDir::Files);
    }

    // Firmware files written by the tests go to dir and the application's data to data, so the two
    // never mix in backups().
    QTemporaryDir dir, data;
    SyncRig rig;
    RecordingPrompt prompt;
    VelmoraMemoryHandler memory;
    // Filled by connect(). The controller's callback returns it at the time of the call, so the
    // later value is seen although the controller is built first.
    VelmoraFinder::Velmora record;
    QStringList boxes;
    QStringList logged;
    // The answer to the controller's question whether the current document may be left; false
    // makes the flow stop before the flash.
    bool leave = true;
    int leaveAsked = 0;
    // Declared last because it is built from rig, memory and prompt and its callbacks use the
    // members above. Members are destroyed in reverse order, so it also goes first.
    FirmwareController firmware{
        rig.sync,
        &rig.api,
        memory,
        prompt,
        nullptr,
        {[this] {
             ++leaveAsked;
             return leave;
         },
         [this](TelemetryEvent e) { logged << e.name(); }, [this] { return record; }, [] { return 96.0; }}};
};

TEST_F(FirmwareControllerTest, ARegularModeDeviceIsBackedUpFlashedAndRestored) {
    connect();
    // Taken before the flash and compared byte for byte with the memory read afterwards, which
    // shows that the restore put back what the backup took.
    const QByteArray before = bytesOf(rig.sync.readMemory());
    prompt.choose(file("new.dfw", firmwareFile(1, 0x011002, image())));
    // Text the flow writes to stderr is captured and dropped; the matching GetCapturedStderr call
    // ends the capture.
    testing::internal::CaptureStderr();
    firmware.flashFirmwareEx();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    ASSERT_EQ(prompt.only(RecordingPrompt::Asked::File).size(), 1u);
    EXPECT_EQ(prompt.only(RecordingPrompt::Asked::File)[0].file.filter, "Velmora Firmware (*.dfw)");
    EXPECT_EQ(leaveAsked, 1);
    EXPECT_EQ(rig.device.flashedImage(), padded(image()));
    EXPECT_EQ(rig.sync.firmwareVersion(), version_info_t::of(1, 17, 0));
    EXPECT_EQ(bytesOf(rig.sync.readMemory()), before);
    // The backup file stays on disk after a successful restore.
    EXPECT_EQ(backups().size(), 1);
    EXPECT_EQ(logged, QStringList({"fw_up_start", "fw_up_done"}));
}

TEST_F(FirmwareControllerTest, ADeviceInItsBootloaderIsErasedAndFlashedAfterTheWarning) {
    connect(true);
    // Refusing the warning must end the command before the file chooser opens.
    prompt.press("No");
    firmware.flashFirmwareEx();
    EXPECT_TRUE(prompt.only(RecordingPrompt::Asked::File).empty());

    prompt.press("Yes").choose(file("new.dfw", firmwareFile(1, 0x011002, image())));
    firmware.flashFirmwareEx();
    EXPECT_TRUE(prompt.done());
    EXPECT_EQ(rig.device.flashedImage(), padded(image()));
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(leaveAsked, 0) << "a bootloader holds no preset";
    // The log covers both runs, so a single start and done pair also shows that the refused run
    // logged nothing.
    EXPECT_EQ(logged, QStringList({"fw_up_start", "fw_up_done"}));
    QStringList shown;
    for (const RecordingPrompt::Asked& a : prompt.only(RecordingPrompt::Asked::Progress)) shown << a.label;
    EXPECT_EQ(shown, QStringList({"Erasing...", "Flashing..."}));
}

// The flashing dialog's close button (the erase has none) stops the transfer.
TEST_F(FirmwareControllerTest, ClosingTheFlashingDialogStopsTheFlash) {
    connect(true);
    // The two progress handlers are used in the order they are queued, the erase first and the
    // flash second. Each must call proceed() for the work to go on.
    prompt.onProgress<QProgressDialog>([](QProgressDialog& erasing, const RecordingPrompt::Proceed& proceed) {
        EXPECT_EQ(erasing.labelText(), "Erasing...");
        EXPECT_FALSE(erasing.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(testsupport::screenshot(&erasing, QStringLiteral("firmware-erasing")));
        proceed();
    });
    prompt.onProgress<QProgressDialog>([this](QProgressDialog& flashing, const RecordingPrompt::Proceed& proceed) {
        EXPECT_EQ(flashing.labelText(), "Flashing...");
        EXPECT_TRUE(flashing.windowFlags() & Qt::WindowCloseButtonHint);
        // Closed as the device takes the first block.
        rig.device.setRequestObserver([&flashing](uint8_t command, const uint8_t*, size_t) {
            if (command != DevCom::CMD_FLASH_BEGIN) return;
            EXPECT_TRUE(testsupport::screenshot(&flashing, QStringLiteral("firmware-flashing")));
            // Closing the native window takes the path of the window's own close button. The
            // handle exists only once the dialog has a native window, which it has by the time the
            // transfer runs.
            flashing.windowHandle()->close();
        });
        proceed();
        // The observer holds a reference to this dialog, so it is removed before the handler
        // returns.
        rig.device.setRequestObserver(nullptr);
    });
    // Enters below the menu command, so neither the warning nor the file chooser has to be
    // answered here.
    firmware.flashFileInBootloader(file("new.dfw", firmwareFile(1, 0x011002, image())));
    EXPECT_TRUE(prompt.done());
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith("Error: Unexpected error occured while flashing the firmware, code "))
        << boxes[0].toStdString();
    EXPECT_NE(rig.device.flashedImage(), padded(image()));
    // The done event is logged although the transfer was stopped, so it marks the end of the
    // attempt and not its success.
    EXPECT_EQ(logged, QStringList({"fw_up_start", "fw_up_done"}));
}

// Ways the commands stop before anything is erased.
TEST_F(FirmwareControllerTest, RefusalsFlashNothing) {
    const QByteArray firmware1 = firmwareFile(1, 0x011002, image());
    // All rows share one device. The unconnected row must stay first, because connect() runs once
    // at the first row that needs it and is not undone. Rows that stop before a file is chosen log
    // nothing; the others log a start without a done.
    const struct {
        const char* name;
        bool connected;
        bool bootloaderOnly;  // flashFirmware, else flashFirmwareEx
        QByteArray bytes;
        bool leave;
        const char* box;  // null: no box
        QStringList logged;
    } cases[] = {
        {"not connected", false, false, firmware1, true, nullptr, {}},
        {"regular mode",
         true,
         true,
         firmware1,
         true,
         "Warning!: No connected device in bootloader mode was found!",
         {}},
        {"other device",
         true,
         false,
         firmwareFile(2, 0x011002, image()),
         true,
         "Error: File %1 contains firmware for some other Dravik device than Velmora.",
         {"fw_up_start"}},
        {"not a firmware file",
         true,
         false,
         QByteArray("Velmora Backup, not firmware"),
         true,
         "Error: File %1 is not a firmware file!",
         {"fw_up_start"}},
        {"unsaved changes kept", true, false, firmware1, false, nullptr, {"fw_up_start"}},
    };
    bool connected = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connected && !connected) {
            connect();
            connected = true;
        }
        boxes.clear();
        logged.clear();
        leave = c.leave;
        const QString path = file("refused.dfw", c.bytes);
        // The path is captured by value, and the handler is set anew for each row.
        prompt.answerFilesWith([path](const FileRequest&) { return path; });
        c.bootloaderOnly ? firmware.flashFirmware() : firmware.flashFirmwareEx();
        // The %1 in a row's text stands for the path in native separators, as the box shows it.
        EXPECT_EQ(boxes,
                  c.box ? QStringList(QString::fromLatin1(c.box).arg(QDir::toNativeSeparators(path))) : QStringList());
        EXPECT_EQ(logged, c.logged);
        EXPECT_TRUE(rig.device.flashedImage().empty());
        EXPECT_TRUE(backups().isEmpty());
    }
}

// The offered update: fetched from the loopback server, checked against its digest.
TEST_F(FirmwareControllerTest, TheOfferedFirmwareIsFlashedOnlyWhenItsDigestMatches) {
    const QByteArray body = firmwareFile(1, 0x011002, image());
    HttpsTestServer server;
    server.routes().Get("/velmora/firmware/1.17.0.dfw", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body.toStdString(), "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    setCaBundlePath(QString::fromStdString(server.caBundlePath()));
    connect();
    online_version_t offer;
    offer.version = "1.17.0";
    offer.url = QString::fromStdString(server.origin()) + "/velmora/firmware/1.17.0.dfw";
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());

    // The same digest in upper case is refused, so the comparison is case-sensitive: "ab" does not
    // match "AB".
    offer.sha256 = digest.toUpper();
    firmware.performAutomaticFirmwareUpdate(record, offer);
    EXPECT_EQ(boxes, QStringList("Error!: Firmware validity check failed with error 1!"));
    EXPECT_TRUE(rig.device.flashedImage().empty());

    boxes.clear();
    logged.clear();
    offer.sha256 = digest;
    testing::internal::CaptureStderr();
    firmware.performAutomaticFirmwareUpdate(record, offer);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_EQ(rig.device.flashedImage(), padded(image()));
    EXPECT_EQ(logged, QStringList({"fw_up_start", "fw_up_done"}));
    // The counter is not reset between the attempts: one question each, so the attempt with the
    // refused digest had asked as well.
    EXPECT_EQ(leaveAsked, 2);
    setCaBundlePath(QString());
}

// The offered download keeps to the firmware's bounds, 8 MiB and 300 s: an
// answer of exactly 8 MiB is taken whole (and then checked), a byte more or
// a trickle past the deadline fails as a download, and nothing is flashed.
TEST_F(FirmwareControllerTest, TheOfferedDownloadKeepsToItsCapAndDeadline) {
    // Kept before the loop replaces the limits, so that each row can start from the program's own
    // values.
    const WebLimits program = firmware.downloadLimits();
    EXPECT_EQ(program.maxBody, 8 << 20);
    EXPECT_EQ(program.deadlineMs, 300000);
    HttpsTestServer server;
    auto& r = server.routes();
    r.Get("/exact.dfw", [&server](const httplib::Request&, httplib::Response& res) { server.large(res, 8u << 20); });
    r.Get("/over.dfw",
          [&server](const httplib::Request&, httplib::Response& res) { server.large(res, (8u << 20) + 1); });
    // A byte every 20 ms passes every read time-out; all of it is there 4 s on.
    r.Get("/trickle.dfw", [&server](const httplib::Request&, httplib::Response& res) {
        server.trickle(res, std::chrono::milliseconds(20), 200);
    });
    ASSERT_TRUE(server.start());
    setCaBundlePath(QString::fromStdString(server.caBundlePath()));
    connect();
    // The last row keeps the size cap and shortens the deadline to 700 ms. At one byte per 20 ms
    // about 35 of the 200 bytes have arrived by then, so only the deadline can end it.
    const struct {
        const char* path;
        WebLimits limits;
        const char* box;
    } cases[] = {
        {"/exact.dfw", program, "Error!: Firmware validity check failed with error 1!"},
        {"/over.dfw", program, "Error!: Firmware download failed with error 4!"},
        {"/trickle.dfw", {program.maxBody, 700}, "Error!: Firmware download failed with error 4!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        boxes.clear();
        firmware.setDownloadLimits(c.limits);
        online_version_t offer;
        offer.version = "1.17.0";
        offer.url = QString::fromStdString(server.origin()) + c.path;
        offer.sha256 = QString(64, '0');
        firmware.performAutomaticFirmwareUpdate(record, offer);
        // The validity error in the first row shows that the download itself was accepted, since
        // the check runs on a finished body. The other rows fail earlier, as downloads.
        EXPECT_EQ(boxes.join('|').toStdString(), c.box);
        EXPECT_TRUE(rig.device.flashedImage().empty());
    }
    setCaBundlePath(QString());
}

}  // namespace
