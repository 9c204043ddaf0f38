// Flash Firmware in the real window against the simulated device: the full
// update of a device in regular mode (backup, flash, restore) behind
// "Firmware Upgrade...", a file flashed into a device already in its
// bootloader, and the refusals on the way.
#include <gtest/gtest.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "support/core/Settings.h"
#include "support/core/WebOrigin.h"
#include "support/widgets/Widgets.h"
#include "tests/app/MemoryWindowRig.h"
#include "tests/support/FirmwareBytes.h"
#include "tests/support/Screenshot.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

// The page size given to the simulated device.
constexpr uint32_t PAGE = 256;

// 1500 bytes fill five pages of 256 and 220 bytes of a sixth, so the last page is partial and the
// flashed result has to be compared with padded(image()).
QByteArray image() { return firmwareImage(1500); }

using testsupport::screenshotPath;

class FirmwareWindow : public ::testing::Test {
protected:
    // QStandardPaths builds the data location from XDG_DATA_HOME when asked, so pointing it at a
    // temporary directory makes each test start without backups.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        SimDevice& d = rig.device;
        d.setValue(SimDevice::VALUE_PAGE_SIZE, PAGE);
        d.setValue(SimDevice::VALUE_PAGE_LIMIT, 64);
        d.setValue(SimDevice::VALUE_CHUNK_SIZE, 64);
        d.setRebootDelayMs(1500);
        d.setEraseDelayMs(1200);
        // The version the device reports after an update is set here and does not come from the
        // file, so the tests can expect 1.17.0 whatever file they flash.
        d.setFlashedFirmwareVersion(1, 17, 0);
    }
    // The QFile closes when the function returns, so the bytes are on disk before the window opens
    // the path.
    QString writeFile(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        return path;
    }
    // Looks in the same location that SetUp redirected. A directory that does not exist yet lists
    // as empty, so this also works before the first backup.
    QStringList backups() const {
        const QString where = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
        return QDir(where).entryList({"Velmora Backup *.vld"}, QDir::Files);
    }

    // Declared before the rig and therefore destroyed after it: the directories exist as long as
    // the window that uses them.
    QTemporaryDir dir, data;
    WindowRig rig;
};

TEST_F(FirmwareWindow, ARegularModeDeviceIsBackedUpFlashedAndRestored) {
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    velmora_editor& w = *rig.window;
    w.show();
    // The finder works on the rig's own API and clock, so the record it yields describes the
    // simulated device that the window is connected to.
    VelmoraFinder finder(&rig.api, &rig.clock);
    finder.refresh(true);
    ASSERT_EQ(finder.devices().size(), 1u);
    w.setDeviceRecord(finder.devices()[0]);
    ASSERT_TRUE(w.form().actionFlashFirmware->isEnabled());
    // Taken before the flash and compared twice below: with the backup file and with the device
    // after the restore.
    const QByteArray before = memoryBytes(rig.deviceMemory());

    // The dialog as the flash goes on: its texts, and one picture past the erase.
    QStringList labels;
    int maximum = 0;
    bool pictured = false;
    rig.prompt.onProgress<BProgressDialog>([&](BProgressDialog& dialog, const RecordingPrompt::Proceed& proceed) {
        expectCentredOver(dialog, w);
        // Connected before proceed(), because the update runs inside that call and its signals
        // would otherwise be missed. The dialog is the context object, so the connection ends with
        // it.
        QObject::connect(&w.sync(), &VelmoraSync::progressChanged, &dialog, [&] {
            // Progress arrives many times under one label; only a change of label is recorded.
            if (labels.isEmpty() || labels.back() != dialog.labelText()) labels << dialog.labelText();
            if (dialog.labelText() == "Flashing firmware...") maximum = dialog.maximum();
            // The flash counts to 1000, so a value above 600 is well inside it. The flag takes the
            // result of save(), so a failed save is tried again at the next signal.
            if (!pictured && dialog.labelText() == "Flashing firmware..." && dialog.value() > 600) {
                EXPECT_EQ(dialog.windowTitle(), "Firmware Upgrade...");
                EXPECT_GE(dialog.minimumWidth(), 300);
                pictured = dialog.grab().save(screenshotPath("firmware_upgrade_mid_flash"));
            }
        });
        proceed();
    });

    // The second number is the lowest editor version allowed, one byte per part: 0x011002 reads as
    // 1.16.2.
    const QByteArray firmware = firmwareFile(1, 0x011002, image());
    rig.choose(writeFile("new.dfw", firmware));
    // What the update writes to stderr is caught and dropped. GoogleTest allows one capture at a
    // time, so each start needs its matching GetCapturedStderr().
    testing::internal::CaptureStderr();
    w.form().actionFlashFirmware->trigger();
    testing::internal::GetCapturedStderr();

    // A successful update raises no message box, so the texts of unexpected ones are printed as
    // the reason.
    EXPECT_TRUE(rig.boxes.seen.empty()) << rig.boxes.texts().join("|").toStdString();
    ASSERT_EQ(rig.asked.size(), 1u);
    EXPECT_EQ(rig.asked[0].second, "Velmora Firmware (*.dfw)");
    EXPECT_TRUE(pictured);
    EXPECT_EQ(maximum, 1000);
    EXPECT_TRUE(labels.contains("Erasing firmware...")) << labels.join("|").toStdString();
    // The flash holds whole pages, hence the padded image.
    EXPECT_EQ(rig.device.flashedImage(), padded(image()));
    // The device must have left its bootloader again, and the window must be connected to it with
    // the new version.
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_RUN_MODE), uint32_t(SimDevice::RUN_APPLICATION));
    EXPECT_TRUE(w.sync().isConnected());
    EXPECT_EQ(w.sync().firmwareVersion(), version_info_t::of(1, 17, 0));

    // The backup holds what the device had, and the device has it again.
    const QStringList saved = backups();
    ASSERT_EQ(saved.size(), 1);
    QFile backup(QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).filePath(saved[0]));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    VelmoraMemoryHandler h;
    EXPECT_EQ(memoryBytes(h.loadMemory(&backup)), before);
    EXPECT_EQ(memoryBytes(rig.deviceMemory()), before);
    EXPECT_FALSE(w.isWindowModified());
    // The update's usage records: versions before and after, the file by name.
    const std::vector<QJsonObject> records = rig.telemetry();
    const QStringList names = recordNames(records);
    ASSERT_TRUE(names.contains("fw_up_start") && names.contains("fw_up_done")) << names.join(',').toStdString();
    // Both names are known to be present here, so neither index is -1 and the comparison is about
    // their order.
    EXPECT_LT(names.indexOf("fw_up_start"), names.indexOf("fw_up_done"));
    const QJsonObject start = recordOf(records, "fw_up_start");
    // An update from a file is marked with t = 1 and "offline" in place of an offered version; the
    // automatic update below records 0 and the version. The serial number appears only as a hash.
    EXPECT_EQ(start.value("t").toInt(), 1);
    EXPECT_EQ(start.value("ov").toString(), "offline");
    EXPECT_EQ(start.value("fn").toString(), "new.dfw");
    EXPECT_EQ(start.value("sn").toString(), hashSerial("VL-1A2B3C4"));
    const QJsonObject done = recordOf(records, "fw_up_done");
    EXPECT_EQ(done.value("t").toInt(), 1);
    EXPECT_EQ(done.value("sw").toString(), "1.17.0");
    EXPECT_NE(start.value("sw"), done.value("sw"));
    // The default of -1 keeps a missing field from passing as the expected 0.
    EXPECT_EQ(done.value("lc").toInt(-1), 0);
}

// The backup is written before the device is sent to its bootloader, so it remains although the
// device is never found again and nothing is flashed.
TEST_F(FirmwareWindow, AFailedUpdateShowsItsStatusAndCodeAndKeepsTheBackup) {
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    VelmoraFinder finder(&rig.api, &rig.clock);
    finder.refresh(true);
    rig.window->setDeviceRecord(finder.devices()[0]);
    rig.device.setRebootDelayMs(10 * 60 * 1000);  // never back within the search
    rig.choose(writeFile("new.dfw", firmwareFile(1, 0x010000, image())));
    testing::internal::CaptureStderr();
    rig.window->flashFirmwareEx();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(rig.boxes.seen.size(), 1u);
    EXPECT_EQ(rig.boxes.seen[0].first, "Error!");
    EXPECT_EQ(rig.boxes.seen[0].second, "Failed locating the Velmora in bootloader mode!<br/><br/>Error code: 4");
    EXPECT_EQ(backups().size(), 1);
    EXPECT_TRUE(rig.device.flashedImage().empty());
}

// Files this device or this editor must not take: refused with their message
// (or silently when they are no firmware file), nothing erased.
TEST_F(FirmwareWindow, RefusedFilesFlashNothing) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* text;  // %1 the path
    };
    // Each row fails one check: device type 2 instead of 1, a minimum editor of 0x011003, which is
    // 1.16.3, and a file cut to 20 bytes. The first test's file asks for 1.16.2 and is taken, so
    // the running editor lies between the two.
    const Case cases[] = {
        {"other.dfw", firmwareFile(2, 0, image()),
         "File %1 contains firmware for some other Dravik device than Velmora."},
        {"newer.dfw", firmwareFile(1, 0x011003, image()),
         "File %1 requires editor to be at least version 1.16.3! Check for Editor updates on "},
        {"short.dfw", firmwareFile(1, 0, QByteArray()).left(20), "File %1 is not a firmware file!"},
    };
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig is shared by all rows, so the boxes of the previous row are cleared before the
        // count of one is checked.
        rig.boxes.seen.clear();
        const QString path = writeFile(c.name, c.bytes);
        rig.choose(path);
        rig.window->flashFirmwareEx();
        ASSERT_EQ(rig.boxes.seen.size(), 1u);
        EXPECT_EQ(rig.boxes.seen[0].first, "Error");
        // Only the beginning is compared, since the text about the editor version goes on after
        // the part given here. The path appears with native separators.
        EXPECT_TRUE(rig.boxes.seen[0].second.startsWith(QString(c.text).arg(QDir::toNativeSeparators(path))))
            << rig.boxes.seen[0].second.toStdString();
        EXPECT_TRUE(backups().isEmpty());
        // Still synchronized: the file is judged before the device is backed up or leaves regular
        // mode.
        EXPECT_EQ(rig.window->sync().status(), VelmoraSync::SYNCHRONIZED);
    }
    // The bootloader-only command refuses a device in regular mode outright.
    rig.boxes.seen.clear();
    // Unlike flashFirmwareEx(), which handles both modes, this command needs a device that is
    // already in its bootloader.
    rig.window->flashFirmware();
    ASSERT_EQ(rig.boxes.seen.size(), 1u);
    EXPECT_EQ(rig.boxes.seen[0].first, "Warning!");
    EXPECT_EQ(rig.boxes.seen[0].second, "No connected device in bootloader mode was found!");
    EXPECT_TRUE(rig.device.flashedImage().empty());
}

TEST_F(FirmwareWindow, ADeviceInItsBootloaderIsErasedAndFlashedAfterTheWarning) {
    // Set before connecting, so the window comes up in the BOOTLOADER state and there is nothing
    // to synchronize.
    rig.device.setRunMode(SimDevice::RUN_BOOTLOADER);
    ASSERT_EQ(rig.connect(1), CONNECT_OK);
    ASSERT_EQ(rig.window->sync().status(), VelmoraSync::BOOTLOADER);
    rig.choose(writeFile("new.dfw", firmwareFile(1, 0, image())));

    // No: nothing is asked or flashed.
    rig.boxes.answers = {PromptButton::No};
    rig.window->flashFirmwareEx();
    ASSERT_EQ(rig.boxes.seen.size(), 1u);
    EXPECT_EQ(rig.boxes.seen[0].first, "Warning");
    // The warning comes before the file dialog. The file chosen above is therefore still unused
    // and serves the second run.
    EXPECT_TRUE(rig.asked.empty());

    rig.boxes.seen.clear();
    rig.boxes.answers = {PromptButton::Yes};
    rig.window->flashFirmwareEx();
    EXPECT_EQ(rig.boxes.seen.size(), 1u) << rig.boxes.texts().join("|").toStdString();
    EXPECT_EQ(rig.device.flashedImage(), padded(image()));
    // Starting from the bootloader, the update writes no backup, unlike the one from regular mode.
    EXPECT_TRUE(backups().isEmpty());
}

}  // namespace

// The offered update: downloaded from the maker's origin (the loopback server,
// trusted through the window's settings), checked against its digest, flashed.
class AutomaticUpdate : public ::testing::Test {
protected:
    // The order matters: the server must run before its CA bundle path goes into the settings, and
    // the settings must be written before the window is made. That is why the rig is a pointer
    // created here and not a plain member.
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        server.routes().Get("/velmora/firmware/1.17.0.dfw", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body.toStdString(), "application/octet-stream");
        });
        // The handler runs on a server thread, so it queues the callback to the GUI thread and
        // then sends its data slowly, leaving the download unfinished when the cancel arrives. The
        // queued call holds its own copy of the shared pointer and stays valid even if it runs
        // late.
        server.routes().Get("/velmora/firmware/slow.dfw", [this](const httplib::Request&, httplib::Response& res) {
            // The GUI thread hears that the download has begun.
            QMetaObject::invokeMethod(
                qApp,
                [begun = begun] {
                    // The function is taken out before it is called, so it runs at most once, and
                    // an empty *begun afterwards proves that the download had begun.
                    if (const std::function<void()> act = std::exchange(*begun, nullptr)) act();
                },
                Qt::QueuedConnection);
            server.trickle(res, std::chrono::milliseconds(20), 100000, "application/octet-stream");
        });
        ASSERT_TRUE(server.start());
        {
            auto settings = makeSettings();
            settings->setValue("web/ca_bundle", QString::fromStdString(server.caBundlePath()));
        }
        rig = std::make_unique<WindowRig>();
        SimDevice& d = rig->device;
        d.setValue(SimDevice::VALUE_PAGE_SIZE, PAGE);
        d.setValue(SimDevice::VALUE_PAGE_LIMIT, 64);
        d.setValue(SimDevice::VALUE_CHUNK_SIZE, 64);
        d.setFlashedFirmwareVersion(1, 17, 0);
        ASSERT_EQ(rig->connect(), CONNECT_OK);
        rig->synchronize();
        VelmoraFinder finder(&rig->api, &rig->clock);
        finder.refresh(true);
        ASSERT_EQ(finder.devices().size(), 1u);
        record = finder.devices()[0];
        offer.version = "1.17.0";
        offer.url = QString::fromStdString(server.origin()) + "/velmora/firmware/1.17.0.dfw";
        // toHex() gives lower-case digits, the form that the check expects.
        offer.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    }
    // The window goes first, then the CA bundle is withdrawn from the settings and from the
    // running process, so that the next test does not inherit this server's certificates.
    void TearDown() override {
        rig.reset();
        auto settings = makeSettings();
        settings->remove("web/ca_bundle");
        setCaBundlePath(QString());
    }
    // Returns when the update has ended, so the callers can check its outcome right away.
    void update(const online_version_t& version) {
        testing::internal::CaptureStderr();
        rig->window->performAutomaticFirmwareUpdate(record, version);
        testing::internal::GetCapturedStderr();
    }

    QTemporaryDir data;
    HttpsTestServer server;
    QByteArray body = firmwareFile(1, 0x011002, image());
    std::unique_ptr<WindowRig> rig;
    VelmoraFinder::Velmora record;
    online_version_t offer;
    // Run on the GUI thread once the slow download has begun.
    std::shared_ptr<std::function<void()>> begun = std::make_shared<std::function<void()>>();
};

TEST_F(AutomaticUpdate, TheOfferedFirmwareIsDownloadedCheckedAndFlashed) {
    update(offer);
    EXPECT_TRUE(rig->boxes.seen.empty()) << rig->boxes.texts().join("|").toStdString();
    EXPECT_EQ(rig->device.flashedImage(), padded(image()));
    // One request: the file is fetched once and flashed from that download.
    EXPECT_EQ(server.requestCount("/velmora/firmware/1.17.0.dfw"), 1u);
    const std::vector<QJsonObject> records = rig->telemetry();
    const QJsonObject start = recordOf(records, "fw_up_start");
    EXPECT_EQ(start.value("t").toInt(-1), 0);
    EXPECT_EQ(start.value("ov").toString(), "1.17.0");
    // The file field holds the whole URL here, where the update from a file records just the file
    // name.
    EXPECT_EQ(start.value("fn").toString(), offer.url);
    const QJsonObject done = recordOf(records, "fw_up_done");
    EXPECT_EQ(done.value("t").toInt(-1), 0);
    EXPECT_EQ(done.value("st").toInt(), 2) << "the flashing step was reached";
    EXPECT_EQ(done.value("er").toInt(-1), 0);
    EXPECT_EQ(done.value("sw").toString(), "1.17.0");
}

// The first row asks for a path without a route and gets 404. The second downloads the right
// bytes, but the digest is compared with its case, so upper-case digits do not match. The third is
// closed by the user midway.
TEST_F(AutomaticUpdate, AFailedDownloadAWrongDigestOrACancelFlashNothing) {
    struct Case {
        const char* name;
        QString url;
        QString sha256;
        bool cancel;
        const char* text;
    };
    const QString origin = QString::fromStdString(server.origin());
    const Case cases[] = {
        {"missing", origin + "/velmora/firmware/none.dfw", offer.sha256, false,
         "Firmware download failed with error 404!"},
        {"upper-case digest", offer.url, offer.sha256.toUpper(), false, "Firmware validity check failed with error 1!"},
        {"cancelled", origin + "/velmora/firmware/slow.dfw", offer.sha256, true,
         "Firmware download failed with error 7!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig->boxes.seen.clear();
        online_version_t version = offer;
        version.url = c.url;
        version.sha256 = c.sha256;
        if (c.cancel) {
            // The user closes the dialog once the download has begun.
            rig->prompt.onProgress<BProgressDialog>(
                [this](BProgressDialog& dialog, const RecordingPrompt::Proceed& proceed) {
                    *begun = [&dialog] {
                        // Closing the native window takes the path of a user's click on the close
                        // button. This only requests the cancel: the dialog stays until the
                        // download has ended.
                        dialog.windowHandle()->close();
                        EXPECT_TRUE(dialog.isVisible()) << "open until the download has answered";
                    };
                    proceed();
                    // proceed() returns after the download, so a function still waiting here would
                    // mean that the cancel never happened. It refers to the dialog and is
                    // therefore dropped before the dialog goes.
                    EXPECT_FALSE(*begun) << "closed while downloading";
                    *begun = nullptr;
                });
        }
        update(version);
        ASSERT_EQ(rig->boxes.seen.size(), 1u) << rig->boxes.texts().join("|").toStdString();
        EXPECT_EQ(rig->boxes.seen[0].first, "Error!");
        EXPECT_EQ(rig->boxes.seen[0].second, c.text);
        EXPECT_TRUE(rig->device.flashedImage().empty());
        // The download and its check come before anything is done to the device, so a failure
        // leaves it connected and synchronized.
        EXPECT_EQ(rig->window->sync().status(), VelmoraSync::SYNCHRONIZED);
    }
}

// Cancelling the unsaved-changes prompt ends the command at once: nothing is
// fetched, and no download is left behind to wait for.
TEST_F(AutomaticUpdate, ACancelledUnsavedChangesPromptFetchesNothing) {
    // Typing into the editor marks the window as modified, which is what brings up the prompt.
    rig->window->form().edit->insertPlainText("Not saved");
    ASSERT_TRUE(rig->window->isWindowModified());
    rig->boxes.answers = {PromptButton::Cancel};
    update(offer);
    ASSERT_EQ(rig->boxes.seen.size(), 1u);
    EXPECT_EQ(rig->boxes.seen[0].first, "Unsaved Changes");
    // Counted without a path, so a request for any address would show. The unsaved text is kept as
    // well.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(rig->device.flashedImage().empty());
    EXPECT_TRUE(rig->window->isWindowModified());
}
