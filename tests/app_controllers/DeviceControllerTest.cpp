// The device commands without the window: Connect, the synchroniser's
// reports, presets and the settings dialog, over a simulated device in-process
// and the recording prompt.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <vector>

#include "app/DeviceController.h"
#include "app/DeviceSettingsDialogs.h"
#include "app/FirmwareController.h"
#include "app/core/DataFile.h"
#include "device/CommentsBlob.h"
#include "device/DevCom.h"
#include "monitor/EventModel.h"
#include "services/TelemetryEvent.h"
#include "support/core/WebOrigin.h"
#include "tests/app_controllers/ControllerRig.h"
#include "tests/support/FirmwareBytes.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

struct DeviceRig : ControllerRig {
    DeviceRig() {
        QObject::connect(&devices, &DeviceController::presetDownloaded,
                         [this](uint8_t preset) { downloadedPresets.push_back(preset); });
    }
    // A small live pipeline, Input 0 -> Transpose -> Output 0, and a description.
    void fillLive() {
        device.builder().addInput(0).appendTranspose(3).appendOutput(0);
        const std::string text = "Live set";
        device.presetTexts(SimDevice::LIVE_TEXTS).description.assign(text.begin(), text.end());
    }

    // The live pipeline, also as what the device runs again after a restart,
    // and a flash to 1.17.0 in small pages with restarts of 1.5 s.
    void makeFlashable() {
        fillLive();
        device.storePreset(0);
        device.setFlashedFirmwareVersion(1, 17, 0);
        device.setRebootDelayMs(1500);
        device.setValue(SimDevice::VALUE_PAGE_SIZE, 256);
        device.setValue(SimDevice::VALUE_PAGE_LIMIT, 64);
        device.setValue(SimDevice::VALUE_CHUNK_SIZE, 64);
    }

    std::vector<uint8_t> downloadedPresets;
    const VelmoraFinder::Velmora& record() const { return devices.device(); }
};

// Flashing writes backups under the data folder: a throw-away one, set before
// the rig is built.
struct BackupsHome {
    BackupsHome() {
        EXPECT_TRUE(dir.isValid());
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    }
    QTemporaryDir dir;
};

// A device ready to flash, its backups in a folder of their own.
struct FlashRig : BackupsHome, DeviceRig {
    FlashRig() { makeFlashable(); }
};

TEST(DeviceController, ConnectTakesTheLivePresetAndDisconnectAsksFirst) {
    DeviceRig rig;
    rig.fillLive();
    // An unsaved draft: Connect asks before the live preset replaces it.
    rig.emptyDocument();
    rig.type(QStringLiteral("draft"));
    rig.prompt.press(QStringLiteral("&Discard"));
    rig.devices.connectDevice();
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    EXPECT_EQ(rig.record().serialNumber, SerialNumber::fromText("VL-1A2B3C4"));
    EXPECT_TRUE(rig.devices.statusText(rig.sync.status())
                    .endsWith(QStringLiteral(" is in sync, active preset 1. (3 / 255 pipes)")))
        << rig.devices.statusText(rig.sync.status()).toStdString();
    EXPECT_TRUE(rig.state.isUntitled());
    EXPECT_TRUE(rig.state.fileName().startsWith(QStringLiteral("Velmora 20")));
    EXPECT_EQ(rig.editor.toPlainText(), QStringLiteral("Live set"));
    EXPECT_EQ(rig.state.document()->description(), QStringLiteral("Live set"));
    EXPECT_FALSE(rig.mark);
    EXPECT_EQ(rig.downloadedPresets, std::vector<uint8_t>{0});
    EXPECT_EQ(rig.boxTexts(), QStringList(QStringLiteral("Unsaved Changes: Do you want to save the pipeline?")));
    EXPECT_EQ(rig.prompt.boxes()[0].buttonTexts(),
              QStringList({QStringLiteral("Save to &File"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}));
    EXPECT_EQ(rig.connectedFirmware.size(), 1);
    EXPECT_EQ(rig.logged, QStringList{QStringLiteral("connect")});

    // Edited in the window, so on the device too: a cancelled box keeps the link; an answered one closes it.
    rig.type(QStringLiteral("edited"));
    rig.prompt.press(QStringLiteral("&Cancel"));
    rig.devices.connectDevice();
    EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    rig.prompt.press(QStringLiteral("&Discard"));
    rig.devices.connectDevice();
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    const QString disconnecting =
        QStringLiteral("Unsaved Changes: Do you want to store the pipeline to the current preset (1) on Velmora?");
    EXPECT_EQ(rig.boxTexts().mid(1), QStringList({disconnecting, disconnecting}));
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(rig.logged, (QStringList{QStringLiteral("connect"), QStringLiteral("disconnect")}));
}

TEST(DeviceController, IncompatibleDevicesStayDisconnectedWithAWarningOrAnOffer) {
    const struct {
        const char* what;
        uint16_t value;
        uint32_t setting;
        bool offered;
        const char* box;  // null: none
    } cases[] = {
        {"firmware", SimDevice::VALUE_PROTOCOL, 4, false,
         "Incompatible Version: The Editor is incompatible with the Firmware running on the device. "
         "Check for updates at <a href="},
        {"firmware with an update", SimDevice::VALUE_PROTOCOL, 4, true, nullptr},
        {"hardware", SimDevice::VALUE_HARDWARE_VERSION, SimDevice::packVersion(2, 0, 0), false,
         "Incompatible Hardware Version: The Editor is incompatible with the Hardware version of the device. "
         "Check <a href="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        rig.device.setValue(c.value, c.setting);
        rig.updateOffered = c.offered;
        rig.prompt.answerBoxesWith([](const PromptRequest&) { return 0; });
        rig.devices.connectDevice();
        EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
        EXPECT_TRUE(rig.record().description.empty());
        EXPECT_TRUE(rig.connectedFirmware.isEmpty());
        EXPECT_TRUE(rig.downloadedPresets.empty());
        EXPECT_EQ(rig.logged, QStringList{QStringLiteral("connect")});
        const QStringList boxes = rig.boxTexts();
        if (!c.box) {
            EXPECT_TRUE(boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QLatin1String(c.box))) << boxes[0].toStdString();
    }
}

// Firmware 1.17.0 served over HTTPS, for the rig's firmware flows to flash
// from an offer onto its device.
struct FirmwareOffer {
    explicit FirmwareOffer(DeviceRig& rig) : firmware(rig.firmware) {
        server.routes().Get("/velmora/firmware/1.17.0.dfw", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body.toStdString(), "application/octet-stream");
        });
        firmware.setDeviceClock(&rig.clock);
    }
    online_version_t offer() const {
        online_version_t o;
        o.version = QStringLiteral("1.17.0");
        o.url = QString::fromStdString(server.origin()) + QStringLiteral("/velmora/firmware/1.17.0.dfw");
        o.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        return o;
    }

    const QByteArray image = firmwareImage(700);
    const QByteArray body = firmwareFile(1, 0x011002, image);
    HttpsTestServer server;
    FirmwareController& firmware;
};

// Old firmware met on Connect, and the offered update taken: the device comes
// back with the new firmware, and the connect goes on as with a compatible one.
// The flasher's reconnects that fail and are tried again show no box: only the
// update's own progress and result are the user's to see.
TEST(DeviceController, AnOfferedUpdateOnConnectEndsInSyncWithTheDevicesPipeline) {
    for (bool refusedOnce : {false, true}) {
        SCOPED_TRACE(refusedOnce ? "each reconnect refused once" : "every reconnect answered");
        FlashRig rig;
        SimDevice& d = rig.device;
        d.setFirmwareVersion(1, 10, 0);
        // After each restart the flasher's first connect attempt fails as a
        // whole: its first question (a ping, then value 3; the search for the
        // device asks value 1 after its ping) is refused every time it is asked.
        bool restarted = false;
        uint8_t previous = 0;
        if (refusedOnce)
            d.setRequestObserver([&](uint8_t command, const uint8_t* m, size_t n) {
                if (command == DevCom::CMD_REBOOT || command == DevCom::CMD_FLASH_END) restarted = true;
                const bool connecting = previous == DevCom::CMD_PING && command == DevCom::CMD_GET_VALUE && n >= 4 &&
                                        (m[2] << 8 | m[3]) == 3;
                previous = command;
                if (!restarted || !connecting) return;
                d.failCommand(DevCom::CMD_GET_VALUE, 5, VelmoraSync::RETRIES + 1);
                restarted = false;
            });

        FirmwareOffer update(rig);
        ASSERT_TRUE(update.server.start());
        setCaBundlePath(QString::fromStdString(update.server.caBundlePath()));
        const online_version_t offer = update.offer();
        rig.updateOffered = true;
        rig.runOffer = [&] { update.firmware.performAutomaticFirmwareUpdate(rig.record(), offer); };
        testing::internal::CaptureStderr();
        rig.devices.connectDevice();
        testing::internal::GetCapturedStderr();
        setCaBundlePath(QString());

        EXPECT_EQ(rig.offers, 1);
        EXPECT_TRUE(rig.boxTexts().isEmpty()) << rig.boxTexts().join('|').toStdString();
        // Told nobody, but recorded.
        EXPECT_EQ(rig.logged.count(QStringLiteral("sync_error")), refusedOnce ? 2 : 0)
            << rig.logged.join(' ').toStdString();
        EXPECT_EQ(d.flashedImage(), padded(update.image));
        EXPECT_EQ(rig.sync.firmwareVersion(), version_info_t::of(1, 17, 0));
        ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        EXPECT_TRUE(rig.devices.statusText(rig.sync.status())
                        .endsWith(QStringLiteral(" is in sync, active preset 1. (3 / 255 pipes)")))
            << rig.devices.statusText(rig.sync.status()).toStdString();
        const PipelineModel* doc = rig.state.document();
        ASSERT_NE(doc, nullptr);
        for (unsigned id = 0; id < 256; ++id) {
            const engine::pipe_t* p = doc->pipes().pipe(engine::pipe_id_t(id));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(*p, d.pipe(engine::pipe_id_t(id))) << "pipe " << id;
        }
        EXPECT_EQ(rig.editor.toPlainText(), QStringLiteral("Live set"));
        EXPECT_EQ(rig.downloadedPresets, std::vector<uint8_t>{0});
        // The record follows the device, so a later flash or offer finds it.
        EXPECT_EQ(rig.record().serialNumber, SerialNumber::fromText("VL-1A2B3C4"));
        EXPECT_EQ(version_info_t::fromRaw(rig.record().firmwareVersion), version_info_t::of(1, 17, 0));
        EXPECT_EQ(PortRef({rig.record().inApi, rig.record().inPort}), rig.sync.transport().readPort());
    }
}

// A document the device's preset switch left behind: closing the link and
// flashing the device ask what they ask of any document, except that storing
// the window's pipeline into the preset the device now runs is never offered,
// and end with the document mirroring the device again (or no device to mirror).
TEST(DeviceController, DisconnectAndFlashEndADetachment) {
    const QString discard = QStringLiteral("&Discard"), cancel = QStringLiteral("&Cancel");
    const struct {
        const char* what;
        bool flash;
        QStringList questions;  // "title: text" of each box asked
        QStringList buttons;    // the first box's
        const char* status;
    } cases[] = {
        // Only a store was offered to disconnecting: nothing is left to ask.
        {"disconnect", false, {}, {}, "Velmora is not connected."},
        {"flash",
         true,
         {QStringLiteral("Unsaved Changes: Do you want to save the pipeline?")},
         {QStringLiteral("Save to &File"), discard, cancel},
         "is in sync"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlashRig rig;
        SimDevice& d = rig.device;
        rig.devices.connectDevice();
        ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        rig.type(QStringLiteral("kept edits"));
        rig.prompt.press(cancel);
        d.switchPreset(2);
        rig.monitorPass();
        ASSERT_TRUE(rig.mirror.isDetached());
        rig.prompt.asked.clear();
        // The preset the device runs has changes of its own.
        d.setValue(SimDevice::VALUE_MODIFIED, 1);
        rig.sync.refreshValue(SimDevice::VALUE_MODIFIED);
        ASSERT_TRUE(rig.sync.isModified());

        if (!c.questions.isEmpty()) rig.prompt.press(discard);
        if (c.flash) {
            FirmwareOffer update(rig);
            ASSERT_TRUE(update.server.start());
            setCaBundlePath(QString::fromStdString(update.server.caBundlePath()));
            testing::internal::CaptureStderr();
            rig.firmware.performAutomaticFirmwareUpdate(rig.record(), update.offer());
            testing::internal::GetCapturedStderr();
            setCaBundlePath(QString());
            EXPECT_EQ(d.flashedImage(), padded(update.image));
        } else {
            rig.devices.connectDevice();
        }
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_EQ(rig.boxTexts(), c.questions);
        if (!c.buttons.isEmpty()) {
            ASSERT_FALSE(rig.prompt.boxes().empty());
            EXPECT_EQ(rig.prompt.boxes()[0].buttonTexts(), c.buttons);
        }
        EXPECT_FALSE(rig.mirror.isDetached());
        const QString status = rig.devices.statusText(rig.sync.status());
        EXPECT_TRUE(status.contains(QLatin1String(c.status))) << status.toStdString();
        if (!c.flash) continue;
        // Restored and downloaded: the document is what the device runs.
        for (unsigned id = 0; id < 256; ++id)
            ASSERT_EQ(*rig.state.document()->pipes().pipe(engine::pipe_id_t(id)), d.pipe(engine::pipe_id_t(id)))
                << "pipe " << id;
    }
}

// An upgrade that fails once the flasher has connected again (here the backup
// cannot be written) brings nothing of the window's document onto the device:
// mirrored before or detached, the document is detached now, so an edit
// reaches nothing, until Upload puts it on the device whole.
TEST(DeviceController, AFailedUpgradeLeavesTheDocumentDetachedUntilTheUsersAct) {
    for (bool detachedBefore : {false, true}) {
        SCOPED_TRACE(detachedBefore ? "detached before" : "mirrored before");
        FlashRig rig;
        SimDevice& d = rig.device;
        rig.devices.connectDevice();
        ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        rig.type(QStringLiteral("kept edits"));
        if (detachedBefore) {
            rig.prompt.press(QStringLiteral("&Cancel"));
            d.switchPreset(2);
            rig.monitorPass();
            ASSERT_TRUE(rig.mirror.isDetached());
        }
        // Where the backups go is taken by a file.
        const QString backups = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(backups).absolutePath()));
        QFile blocker(backups);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Leaving the preset: the window's edits are let go. The failure: OK.
        rig.prompt.answerBoxesWith([](const PromptRequest& box) {
            for (size_t i = 0; i < box.buttons.size(); ++i)
                if (RecordingPrompt::textOf(box.buttons[i]) == QStringLiteral("&Discard")) return int(i);
            return box.indexOf(PromptButton::Ok);
        });
        FirmwareOffer update(rig);
        ASSERT_TRUE(update.server.start());
        setCaBundlePath(QString::fromStdString(update.server.caBundlePath()));
        rig.firmware.performAutomaticFirmwareUpdate(rig.record(), update.offer());
        setCaBundlePath(QString());
        ASSERT_FALSE(rig.boxTexts().isEmpty());
        EXPECT_TRUE(rig.boxTexts().last().contains(QStringLiteral("couldn't be opened for writing")))
            << rig.boxTexts().last().toStdString();
        ASSERT_TRUE(rig.sync.isConnected());
        EXPECT_TRUE(rig.mirror.isDetached());
        EXPECT_TRUE(rig.devices.statusText(rig.sync.status()).contains(QStringLiteral("not in sync")));

        const auto textWrites = [&d] {
            int n = 0;
            for (const std::string& r : d.requestLog())
                if (r.rfind("WRITE_LONG", 0) == 0 || r.rfind("SET_STRING", 0) == 0) ++n;
            return n;
        };
        PipelineModel& doc = *rig.state.document();
        d.clearReceived();
        ASSERT_TRUE(doc.addComment(doc.cell(0, 0), QStringLiteral("after the upgrade")));
        EXPECT_EQ(textWrites(), 0);

        rig.devices.upload();
        EXPECT_FALSE(rig.mirror.isDetached());
        const std::vector<uint8_t>& blob = d.presetTexts(SimDevice::LIVE_TEXTS).comments;
        EXPECT_EQ(decodeComments(QByteArray(reinterpret_cast<const char*>(blob.data()), int(blob.size())), nullptr),
                  doc.comments());
        EXPECT_EQ(d.value(SimDevice::VALUE_MODIFIED), 1u);
    }
}

TEST(DeviceController, AFailedConnectGivesTheSynchronisersCode) {
    DeviceRig rig;
    rig.device.failCommand(DevCom::CMD_READ_LONG, 9, 1000);  // the default port names, after discovery
    rig.prompt.press(QStringLiteral("OK"));
    rig.devices.connectDevice();
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_TRUE(rig.record().description.empty());
    ASSERT_EQ(rig.boxTexts().size(), 1);
    EXPECT_EQ(rig.boxTexts()[0], QStringLiteral("Error: Connecting to Velmora failed! Error: 9"));
    EXPECT_FALSE(rig.prompt.boxes()[0].unasked) << "the answer to the user's Connect";
    // The link's error while connecting is recorded, but only the failed connect is shown.
    EXPECT_EQ(rig.logged, (QStringList{QStringLiteral("sync_error"), QStringLiteral("connect")}));
}

TEST(DeviceController, SyncErrorsSayWhatWasLostAndAreAlwaysRecorded) {
    const struct {
        const char* what;
        int code;
        bool upgrading;
        int stage;
        bool unsaved;
        PromptRequest::Icon icon;
        const char* box;
    } cases[] = {
        {"timeout, saved", -1, false, 0, false, PromptRequest::Information,
         "Sync Timeout: The connection to Velmora device timed out!"},
        {"timeout, unsaved", -1, false, 0, true, PromptRequest::Information,
         "Sync Timeout: The connection to Velmora device timed out! Save your pipeline before reconnecting!"},
        {"lost, unsaved", 7, false, 0, true, PromptRequest::Critical,
         "Sync Error: Lost connection to Velmora! Sync error 7. Save your pipeline before reconnecting!"},
        {"lost while upgrading", 7, true, 3, true, PromptRequest::Critical,
         "Sync Error: Lost connection to Velmora! Sync error 7. Upgrade stage 3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        rig.emptyDocument();
        if (c.unsaved) rig.type(QStringLiteral("unsaved"));
        rig.prompt.press(QStringLiteral("OK"));
        rig.devices.onSyncErrorOccured(c.code, c.upgrading, c.stage);
        const auto boxes = rig.prompt.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].box.icon, c.icon);
        EXPECT_EQ(rig.boxTexts()[0], QLatin1String(c.box));
        EXPECT_TRUE(boxes[0].unasked) << "the link went while the user worked";
        EXPECT_EQ(rig.logged, QStringList{QStringLiteral("sync_error")});
    }
}

// The offer after a connect runs the event loop: the monitor timer may find
// the device gone while it is open. That is told like any other lost link,
// and the window does not go on to download.
TEST(DeviceController, ALinkLostWhileTheConnectOfferIsOpenIsReported) {
    DeviceRig rig;
    rig.fillLive();
    rig.whileOfferOpen = [&] {
        rig.device.setMuted(true);
        rig.monitorPass();
    };
    rig.prompt.press(QStringLiteral("OK"));
    rig.devices.connectDevice();
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_EQ(rig.boxTexts().join(QLatin1Char('|')).toStdString(),
              "Sync Timeout: The connection to Velmora device timed out!");
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_TRUE(rig.downloadedPresets.empty());
    EXPECT_EQ(rig.logged, (QStringList{QStringLiteral("connect"), QStringLiteral("sync_error")}));
}

// A window with nothing to lose follows a switch without asking: the errors
// of that download come unasked too. Those of a download after the question
// was answered, and of the user's own Download, were asked for, a Download
// right after a follow as well.
TEST(DeviceController, TheErrorsOfAFollowUnaskedComeUnasked) {
    enum Act { FollowUnasked, FollowAnswered, UsersDownload };
    for (const Act act : {FollowUnasked, FollowAnswered, UsersDownload}) {
        SCOPED_TRACE(act == FollowUnasked    ? "followed unasked"
                     : act == FollowAnswered ? "asked whether to follow"
                                             : "the user's Download");
        DeviceRig rig;
        rig.fillLive();
        rig.devices.connectDevice();
        ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        if (act == FollowAnswered) {
            rig.type(QStringLiteral("edited"));
            rig.prompt.press(QStringLiteral("&Discard"));
        }
        rig.prompt.answerBoxesWith([](const PromptRequest&) { return 0; });
        // The device fails every read of a long value from now on.
        rig.device.failCommand(DevCom::CMD_READ_LONG, 9, 1000);
        if (act == UsersDownload) {
            rig.devices.download();
        } else {
            rig.device.switchPreset(2);
            rig.monitorPass();
        }
        EXPECT_EQ(rig.downloadedPresets.size(), 2u);
        const auto expectErrors = [&rig](bool unasked) {
            int errors = 0;
            for (const auto& b : rig.prompt.boxes()) {
                if (b.box.title != QStringLiteral("Error!")) continue;
                ++errors;
                EXPECT_EQ(b.unasked, unasked) << b.box.text.toStdString();
            }
            EXPECT_GT(errors, 0) << rig.boxTexts().join('|').toStdString();
        };
        expectErrors(act == FollowUnasked);
        if (act == UsersDownload) continue;
        rig.prompt.asked.clear();
        rig.devices.download();
        expectErrors(false);
    }
}

TEST(DeviceController, StoreAsksBeforeOverwritingAndLoadBringsTheSlotBack) {
    DeviceRig rig;
    rig.fillLive();
    rig.devices.connectDevice();
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    rig.type(QStringLiteral("Second slot"));
    ASSERT_TRUE(rig.mark);

    // Another slot than the current one asks; No stores nothing.
    rig.prompt.press(QStringLiteral("No"));
    EXPECT_FALSE(rig.devices.deviceSave(1));
    EXPECT_EQ(rig.prompt.boxes().back().box.text,
              QStringLiteral("Do you want to overwrite the preset in slot 2? (Current preset is 1)"));
    EXPECT_FALSE(rig.prompt.boxes().back().unasked) << "the answer to the user's Store";
    EXPECT_EQ(rig.sync.presetMask() & 2u, 0u);
    EXPECT_TRUE(rig.mark);

    rig.prompt.press(QStringLiteral("Yes"));
    EXPECT_TRUE(rig.devices.deviceSave(1));
    EXPECT_NE(rig.sync.presetMask() & 2u, 0u);
    EXPECT_FALSE(rig.mark);
    EXPECT_TRUE(rig.prompt.done());

    // The preset menu: entry 3 is Preset 2 (after Current Preset and a separator).
    std::vector<QString> offered;
    rig.prompt.onMenu([&](QMenu& menu, const QPoint&) {
        for (QAction* a : menu.actions()) offered.push_back(a->text());
        return menu.actions().value(3);
    });
    // Leaving the preset over an edit offers the device's slot and the file.
    rig.type(QStringLiteral("Unsaved"));
    ASSERT_TRUE(rig.mark) << "an edit after a store marks the window again";
    rig.prompt.press(QStringLiteral("&Discard"));
    rig.devices.deviceLoad(255);
    EXPECT_EQ(rig.prompt.boxes().back().buttonTexts(),
              QStringList({QStringLiteral("&Save to Current Preset 1"), QStringLiteral("Save to &File"),
                           QStringLiteral("Save to &Both"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}));
    EXPECT_EQ(offered.front(), QStringLiteral("Load &Current Preset (1)"));
    EXPECT_EQ(rig.sync.currentPreset(), 1);
    EXPECT_EQ(rig.state.document()->description(), QStringLiteral("Second slot"));
    EXPECT_EQ(rig.editor.toPlainText(), QStringLiteral("Second slot"));
    EXPECT_FALSE(rig.mark);
    EXPECT_FALSE(rig.sync.isModified());

    // The device refuses the store: it says so and every mark stays.
    rig.type(QStringLiteral("Not stored"));
    rig.device.failCommand(DevCom::CMD_RUN_ACTION, 5, 1000);
    rig.prompt.answerBoxesWith([](const PromptRequest& box) { return box.indexOf(PromptButton::Ok); });
    EXPECT_FALSE(rig.devices.deviceSave(1));  // the current slot now: no question
    rig.prompt.answerBoxesWith(nullptr);
    rig.device.failCommand(DevCom::CMD_RUN_ACTION, 0, 0);
    EXPECT_TRUE(rig.boxTexts().contains(QStringLiteral("Error!: Saving failed!")))
        << rig.boxTexts().join('\n').toStdString();
    EXPECT_TRUE(rig.mark);
}

TEST(DeviceController, APresetSwitchKeptFromTheDocumentDetachesItUntilUploaded) {
    DeviceRig rig;
    rig.fillLive();
    rig.devices.connectDevice();
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    QSignalSpy refreshes(&rig.devices, &DeviceController::refreshNeeded);

    // The user keeps the window's pipeline: the device's new preset must not receive its edits.
    rig.type(QStringLiteral("kept edits"));
    rig.prompt.press(QStringLiteral("&Cancel"));
    rig.device.switchPreset(2);
    rig.monitorPass();
    EXPECT_EQ(rig.boxTexts(), QStringList(QStringLiteral("Unsaved Changes: Preset got changed externally and there "
                                                         "are unsaved changes in the pipeline, do you want to save "
                                                         "it?")));
    EXPECT_TRUE(rig.mirror.isDetached());
    EXPECT_TRUE(
        rig.devices.statusText(VelmoraSync::SYNCHRONIZED).contains(QStringLiteral("is connected, not in sync")));
    EXPECT_EQ(refreshes.count(), 1);
    rig.device.clearReceived();
    rig.state.document()->setDescription(QStringLiteral("kept"));
    for (const std::string& r : rig.device.requestLog()) EXPECT_NE(r.rfind("SET_PIPE", 0), 0u) << r;

    // Upload makes the device run the window's pipeline: mirrored again.
    rig.devices.upload();
    EXPECT_FALSE(rig.mirror.isDetached());
    EXPECT_TRUE(rig.devices.statusText(VelmoraSync::SYNCHRONIZED).contains(QStringLiteral("is in sync")));

    // Stored there, the window's pipeline is safe: a switch the user follows downloads the new preset.
    EXPECT_TRUE(rig.devices.deviceSave(2));
    rig.device.switchPreset(0);
    rig.monitorPass();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_FALSE(rig.mirror.isDetached());
    EXPECT_EQ(rig.downloadedPresets.size(), 2u);
    EXPECT_EQ(rig.state.document()->description(), QString());  // preset 1's slot was never stored
    EXPECT_FALSE(rig.mark);
}

TEST(DeviceController, SettingsSendOnlyWhatTheDialogChanged) {
    const struct {
        const char* what;
        std::function<int(TheButtonConfigDialog&)> act;
        QStringList sent;  // prefixes of the writes
    } cases[] = {
        {"cancelled", [](TheButtonConfigDialog&) { return int(QDialog::Rejected); }, {}},
        {"unchanged OK",
         [](TheButtonConfigDialog& d) {
             d.okButton()->click();
             return d.result();
         },
         {}},
        {"one port more",
         [](TheButtonConfigDialog& d) {
             d.portBox(1)->setChecked(!d.portBox(1)->isChecked());
             d.okButton()->click();
             return d.result();
         },
         {QStringLiteral("SET_VALUE 23 "), QStringLiteral("RUN_ACTION")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        rig.devices.connectDevice();
        ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        QSignalSpy refreshes(&rig.devices, &DeviceController::refreshNeeded);
        rig.device.clearReceived();
        rig.prompt.onDialog<TheButtonConfigDialog>(c.act);
        rig.devices.configureTheButton();
        QStringList writes;
        for (const std::string& r : rig.device.requestLog()) {
            const QString s = QString::fromStdString(r);
            if (s.startsWith(QStringLiteral("SET_")) || s.startsWith(QStringLiteral("RUN_ACTION")) ||
                s.startsWith(QStringLiteral("WRITE_LONG")))
                writes << s;
        }
        ASSERT_EQ(writes.size(), c.sent.size()) << writes.join('\n').toStdString();
        for (int i = 0; i < writes.size(); ++i) EXPECT_TRUE(writes[i].startsWith(c.sent[i])) << writes[i].toStdString();
        EXPECT_EQ(refreshes.count(), c.sent.isEmpty() ? 0 : 1);
        EXPECT_TRUE(rig.prompt.done());
    }
}

// n bytes as the button dialog's message field takes them.
QString hexBytes(int n) {
    QStringList hex;
    for (int i = 0; i < n; ++i) hex << QStringLiteral("7f");
    return hex.join(' ');
}

// The dialog counts the custom message against the capacity the device
// reports through the synchroniser: the simulator's 24 bytes.
TEST(DeviceController, TheButtonDialogCountsAgainstTheDevicesCapacity) {
    DeviceRig rig;
    rig.devices.connectDevice();
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    QStringList remaining;
    rig.prompt.onDialog<TheButtonConfigDialog>([&](TheButtonConfigDialog& d) {
        for (int n : {0, 1, 24, 25}) {
            d.hexData()->setText(hexBytes(n));
            remaining << d.bytesRemaining()->text();
        }
        return int(QDialog::Rejected);
    });
    rig.devices.configureTheButton();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(remaining.join('|').toStdString(), "24|23|0|The maximum length was exceeded!");
}

// A device that holds a shorter message: the count and the check on OK
// follow its capacity, and a message of exactly that length reaches it.
TEST(DeviceController, TheButtonDialogFollowsAnotherCapacity) {
    DeviceRig rig;
    rig.device.setValue(SimDevice::VALUE_BUTTON_MESSAGE_CAPACITY, 16);
    rig.devices.connectDevice();
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    QStringList remaining;
    bool openAfterTooLong = false;
    rig.prompt
        .onDialog<TheButtonConfigDialog>([&](TheButtonConfigDialog& d) {
            for (int n : {0, 16, 17}) {
                d.hexData()->setText(hexBytes(n));
                remaining << d.bytesRemaining()->text();
            }
            d.okButton()->click();
            openAfterTooLong = d.isVisible();
            d.hexData()->setText(hexBytes(16));
            d.okButton()->click();
            return d.result();
        })
        .press(QStringLiteral("OK"));
    rig.devices.configureTheButton();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(remaining.join('|').toStdString(), "16|0|The maximum length was exceeded!");
    EXPECT_TRUE(openAfterTooLong);
    ASSERT_EQ(rig.prompt.boxes().size(), 1u);
    EXPECT_EQ(rig.prompt.boxes()[0].box.text,
              QStringLiteral("Invalid data in custom message detected! The maximum length was exceeded!"));
    EXPECT_EQ(rig.device.string(SimDevice::STRING_BUTTON_MESSAGE), std::vector<uint8_t>(16, 0x7F));
}

// A flash of a connected device restarts it twice, and each time it comes
// back on other ports: the record takes the ports and the firmware it ends
// with, so the next flash or offer finds it.
TEST(DeviceController, TheRecordFollowsTheDeviceThroughAFlash) {
    FlashRig rig;
    SimDevice& d = rig.device;
    rig.devices.connectDevice();
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    const VelmoraFinder::Velmora before = rig.record();
    ASSERT_NE(version_info_t::fromRaw(before.firmwareVersion), version_info_t::of(1, 17, 0));
    rig.api.setNewIdOnReturn(rig.port);

    FirmwareOffer update(rig);
    ASSERT_TRUE(update.server.start());
    setCaBundlePath(QString::fromStdString(update.server.caBundlePath()));
    testing::internal::CaptureStderr();
    update.firmware.performAutomaticFirmwareUpdate(rig.record(), update.offer());
    testing::internal::GetCapturedStderr();
    setCaBundlePath(QString());

    EXPECT_EQ(d.flashedImage(), padded(update.image));
    ASSERT_NE(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_EQ(rig.record().serialNumber, before.serialNumber);
    EXPECT_EQ(version_info_t::fromRaw(rig.record().firmwareVersion), version_info_t::of(1, 17, 0));
    EXPECT_EQ(PortRef({rig.record().inApi, rig.record().inPort}), rig.sync.transport().readPort());
    EXPECT_EQ(PortRef({rig.record().outApi, rig.record().outPort}), rig.sync.transport().writePort());
    // Its ports before and in the bootloader are gone for good.
    EXPECT_GT(rig.record().inPort, before.inPort + 1);
    EXPECT_FALSE(rig.api.isPresent(before.inPort));
}

// The record follows its own device only: the synchroniser connected to a
// device with another serial number leaves it as it was.
TEST(DeviceController, AnotherDeviceOnTheLinkLeavesTheRecordAsItWas) {
    SimDevice other((engine::registerPipeTypes(), SerialNumber::fromText("VL-5D6E7F8")));
    other.setValue(SimDevice::VALUE_FIRMWARE_VERSION, SimDevice::packVersion(1, 16, 5));
    DeviceRig rig;
    rig.devices.connectDevice();
    ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    const VelmoraFinder::Velmora before = rig.record();
    const uint32_t otherPort = rig.api.addDevice(other);

    rig.sync.disconnectPorts();
    version_info_t hardware{}, firmware{};
    uint32_t runMode = 0;
    ASSERT_EQ(rig.sync.connectPorts(&hardware, &firmware, &runMode, 0, &rig.api, otherPort, &rig.api, otherPort),
              CONNECT_OK);
    ASSERT_EQ(rig.sync.serialNumber(), other.serial());
    const VelmoraFinder::Velmora after = rig.record();
    EXPECT_EQ(after.serialNumber, before.serialNumber);
    EXPECT_EQ(after.inApi, before.inApi);
    EXPECT_EQ(after.inPort, before.inPort);
    EXPECT_EQ(after.outApi, before.outApi);
    EXPECT_EQ(after.outPort, before.outPort);
    EXPECT_EQ(version_info_t::fromRaw(after.firmwareVersion), version_info_t::fromRaw(before.firmwareVersion));
}

}  // namespace
