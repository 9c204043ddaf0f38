// The automatic firmware update: the offered file fetched from the loopback
// HTTPS server, checked against its digest and flashed onto the simulated
// device; a failed download or a wrong digest flashes nothing.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/core/DataFile.h"
#include "app/core/FirmwareDownload.h"
#include "app/core/VelmoraFlasher.h"
#include "support/core/WebOrigin.h"
#include "tests/device/SyncRig.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

// Takes an offered firmware file from HTTPS download to flash: the fixture serves a small
// generated file, puts its URL and digest in an offer, and gives the offer to a download flow that
// hands over to a shared flasher. run() starts a flow and waits until it ends, after which the
// tests read its step, its error and the device's flash. The file is a 20-byte little-endian
// header, 8 payload bytes and a 700-byte image, so the image starts at offset 28.
QByteArray firmwareFile() {
    QByteArray out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * i)));
    };
    put32(0x00574644);
    put32(2);
    put32(1);
    put32(8);
    put32(0x011002);
    out.append("PAYLOAD!");
    for (int i = 0; i < 700; ++i) out.append(char(i * 13));
    return out;
}

class FirmwareDownloadFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        // Qt derives the data location from this variable, so files written there land in the
        // temporary directory.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        rig = std::make_unique<SyncRig>();
        QCoreApplication::setApplicationName("Velmora Editor");
        QCoreApplication::setOrganizationName("Dravik");
        rig->device.setValue(SimDevice::VALUE_PAGE_SIZE, 256);
        rig->device.setValue(SimDevice::VALUE_PAGE_LIMIT, 64);
        rig->device.setValue(SimDevice::VALUE_CHUNK_SIZE, 64);
        VelmoraFinder finder(&rig->api, &rig->clock);
        finder.refresh(true);
        ASSERT_EQ(finder.devices().size(), 1u);
        record = finder.devices()[0];
        flasher = std::make_unique<VelmoraFlasher>(&rig->sync, &rig->api, &handler, &rig->clock);

        server.routes().Get("/velmora/firmware/1.17.0.dfw", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body.toStdString(), "application/octet-stream");
        });
        ASSERT_TRUE(server.start());
        setCaBundlePath(QString::fromStdString(server.caBundlePath()));
        offer.version = "1.17.0";
        offer.url = QString::fromStdString(server.origin()) + "/velmora/firmware/1.17.0.dfw";
        // toHex() gives lower-case digits, and the comparison is case-sensitive, as the upper-case
        // case below shows.
        offer.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    }
    // The bundle path is set through a free function and outlives the fixture, so it is cleared
    // for the tests that follow.
    void TearDown() override { setCaBundlePath(QString()); }

    // Runs the flow until the dialog would close: rejected, or the flasher finished.
    void run(FirmwareDownload& flow) {
        bool closed = false;
        QObject::connect(&flow, &FirmwareDownload::rejected, [&closed] { closed = true; });
        QObject::connect(flasher.get(), &VelmoraFlasher::finished, [&closed] { closed = true; });
        testing::internal::CaptureStderr();
        // The signals are connected before this call, so an ending reported from inside it counts
        // too.
        flow.start();
        EXPECT_TRUE(QTest::qWaitFor([&closed] { return closed; }, 20000));
        testing::internal::GetCapturedStderr();
    }

    QTemporaryDir data;
    std::unique_ptr<SyncRig> rig;
    VelmoraFinder::Velmora record;
    VelmoraMemoryHandler handler;
    HttpsTestServer server;
    QByteArray body = firmwareFile();
    online_version_t offer;
    // Declared last so that it is destroyed first, while the rig and the handler it points to
    // still exist.
    std::unique_ptr<VelmoraFlasher> flasher;
};

TEST_F(FirmwareDownloadFlow, TheOfferedFirmwareIsFetchedCheckedAndFlashed) {
    FirmwareDownload flow(flasher.get(), offer, record);
    run(flow);
    EXPECT_EQ(flow.step(), 2);
    EXPECT_EQ(flow.error(), 0) << flasher->statusText().toStdString();
    const std::vector<uint8_t> image(body.begin() + 28, body.end());
    std::vector<uint8_t> flashed = rig->device.flashedImage();
    // The image is flashed in 256-byte pages, so 700 bytes occupy 768; the cut drops the padding
    // of the last page.
    flashed.resize(image.size());
    EXPECT_EQ(flashed, image);
}

TEST_F(FirmwareDownloadFlow, AWrongDigestOrAFailedDownloadFlashesNothing) {
    struct Case {
        const char* name;
        QString url;
        QString sha256;
        int step, error;
    };
    const QString origin = QString::fromStdString(server.origin());
    // The step tells where the flow stopped: 0 with the HTTP status while fetching, 1 with error 1
    // at the digest check. The path 9.9.9 has no route, hence 404.
    const Case cases[] = {
        {"other digest", offer.url, QString(64, QLatin1Char('0')), 1, 1},
        {"upper-case digest", offer.url, offer.sha256.toUpper(), 1, 1},
        {"missing file", origin + "/velmora/firmware/9.9.9.dfw", offer.sha256, 0, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        online_version_t o = offer;
        o.url = c.url;
        o.sha256 = c.sha256;
        FirmwareDownload flow(flasher.get(), o, record);
        run(flow);
        EXPECT_EQ(flow.step(), c.step);
        EXPECT_EQ(flow.error(), c.error);
        // The cases share one device, so a flash by an earlier case would show up here as well.
        EXPECT_TRUE(rig->device.flashedImage().empty());
    }

    FirmwareDownload cancelled(flasher.get(), offer, record);
    // Cancelling before the start must still let run() see the flow close, with the download step
    // reporting the cancellation.
    cancelled.cancel();
    run(cancelled);
    EXPECT_EQ(cancelled.step(), 0);
    EXPECT_EQ(cancelled.error(), WebGetTask::RESULT_CANCELLED);
}

}  // namespace
