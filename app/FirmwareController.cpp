/*
 * Runs the three routes that put new firmware on a device, each inside a modal progress dialog.
 * The bootloader route erases and flashes through the synchroniser directly, while the full update
 * hands the firmware to a VelmoraFlasher, and the offered update puts a FirmwareDownload in front
 * of that flasher. Dialogs and workers are locals joined by signals, so each route blocks until
 * its dialog has closed and only then reads the outcome. A start and a done record surround the
 * work, with first argument 2 for the bootloader, 1 for a chosen file in regular mode and 0 for an
 * offered update.
 */
#include "app/FirmwareController.h"

#include <QFileInfo>
#include <QIcon>
#include <QProgressDialog>
#include <QScopedValueRollback>

#include "app/core/FirmwareDownload.h"
#include "app/core/FirmwareFile.h"
#include "app/core/VelmoraFlasher.h"
#include "device/VelmoraSync.h"
#include "support/core/DeviceVersion.h"
#include "support/core/Prompt.h"
#include "support/core/VersionTime.h"
#include "support/widgets/Widgets.h"

namespace {
// CustomizeWindowHint drops the default title bar buttons, so a dialog with these flags has a
// title but no close button.
const Qt::WindowFlags kNoButtons = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;

// Refusals of a firmware file as boxes over the window.
class BoxErrors : public IErrorSink {
public:
    BoxErrors(IPrompt& prompt, QWidget* parent) : prompt_(prompt), parent_(parent) {}
    void showError(const QString& title, const QString& text) override { prompt_.critical(parent_, title, text); }

private:
    IPrompt& prompt_;
    QWidget* parent_;
};

// Passing null removes the button, but closing a QProgressDialog still emits canceled, so the
// callers' cancel connections keep their use. The range of 0 to 100 holds until a worker reports
// its own maximum.
void withoutCancelButton(QProgressDialog& dialog) {
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    dialog.setCancelButton(nullptr);
    dialog.setRange(0, 100);
}

// The device transfer's own progress on a plain dialog; a cancel asks the synchroniser to stop.
void followTransfer(QProgressDialog& dialog, VelmoraSync& sync) {
    // The connections end with the dialog, so the erase dialog no longer follows the synchroniser
    // when the flash dialog takes over.
    withoutCancelButton(dialog);
    QObject::connect(&sync, &VelmoraSync::progressChanged, &dialog, &QProgressDialog::setValue);
    QObject::connect(&sync, &VelmoraSync::maximumChanged, &dialog, &QProgressDialog::setMaximum);
    QObject::connect(&dialog, &QProgressDialog::canceled, &sync, &VelmoraSync::cancel);
}
}  // namespace

FirmwareController::FirmwareController(VelmoraSync& sync, ICommAPI* comm, IVelmoraMemoryHandler& memory,
                                       IPrompt& prompt, QWidget* parent, Services services)
    : sync_(sync), comm_(comm), memory_(memory), prompt_(prompt), parent_(parent), services_(std::move(services)) {}

QIcon FirmwareController::icon() const { return parent_ ? parent_->windowIcon() : QIcon(); }

// 96 is the fallback when no DPI service was given.
double FirmwareController::dpi() const { return services_.dpi ? services_.dpi() : 96.0; }

void FirmwareController::log(TelemetryEvent event) {
    if (services_.log) services_.log(event);
}

// Reads the synchroniser at the moment of the call, so the same method gives the state before a
// flash for the start record and the state after it for the done record.
DeviceTexts FirmwareController::syncDeviceTexts() const {
    const version_info_t hw = sync_.hardwareVersion();
    const version_info_t sw = sync_.firmwareVersion();
    return {QString::fromLatin1(sync_.serialNumber().text()), hardwareVersionText(hw.major, hw.minor),
            versionText(sw.major, sw.minor, sw.patch)};
}

QString FirmwareController::chooseFirmwareFile() {
    const QString filter = QStringLiteral("Velmora Firmware (*.dfw)");
    return prompt_.openFileName(parent_, QStringLiteral("Open"), QString(), filter);
}

void FirmwareController::flashFirmware() {
    // Checked before the file dialog, so nobody picks a file that cannot be used.
    if (sync_.status() != VelmoraSync::BOOTLOADER) {
        prompt_.critical(parent_, QStringLiteral("Warning!"),
                         QStringLiteral("No connected device in bootloader mode was found!"));
        return;
    }
    const QString path = chooseFirmwareFile();
    if (!path.isEmpty()) flashFileInBootloader(path);
}

bool FirmwareController::eraseWithProgress() {
    QProgressDialog dialog(QStringLiteral("Erasing..."), QStringLiteral("Cancel"), 0, 100, parent_, kNoButtons);
    followTransfer(dialog, sync_);
    bool erased = false;
    // The work writes to a local by reference and the result is read right after, so showProgress
    // has to finish the work before it returns.
    prompt_.showProgress(dialog, [&] { erased = sync_.eraseFirmware(); });
    if (!erased)
        prompt_.critical(parent_, QStringLiteral("Error"),
                         QStringLiteral("Unexpected error occured while erasing the flash!"));
    return erased;
}

void FirmwareController::flashFileInBootloader(const QString& path) {
    BoxErrors errors(prompt_, parent_);
    const QByteArray firmware = readFirmwareFile(&errors, path);
    // An empty array means the file was refused; the reader reports the reason through the error
    // sink, and nothing has been recorded or erased yet.
    if (firmware.isEmpty()) return;
    const QString fileName = QFileInfo(path).fileName();
    log(fwUpStartEvent(2, syncDeviceTexts(), QStringLiteral("offline"), fileName));
    // A failed erase has already shown its own box, so the flash is skipped without another
    // message. The done record below is still written.
    if (eraseWithProgress()) {
        // Unlike the erase, this dialog has a close button; closing it emits canceled, which asks
        // the synchroniser to stop.
        QProgressDialog dialog(QStringLiteral("Flashing..."), QStringLiteral("Cancel"), 0, 100, parent_,
                               kNoButtons | Qt::WindowCloseButtonHint);
        followTransfer(dialog, sync_);
        bool flashed = false;
        prompt_.showProgress(dialog, [&] {
            flashed =
                sync_.flashFirmware(reinterpret_cast<const uint8_t*>(firmware.constData()), uint32_t(firmware.size()));
        });
        if (!flashed)
            prompt_.critical(parent_, QStringLiteral("Error"),
                             QStringLiteral("Unexpected error occured while flashing the firmware, code %1, stage %2!")
                                 .arg(sync_.recordedCode())
                                 .arg(sync_.stage()));
    }
    log(fwUpDoneEvent(2, syncDeviceTexts(), sync_.stage(), sync_.recordedCode(), QStringLiteral("no-flasher"), 0));
}

namespace {
// "Firmware Upgrade...": a bar the flasher moves, closed only by the flow itself.
void setUpUpgradeDialog(BProgressDialog& dialog, const QString& label, const QIcon& icon, double dpi) {
    withoutCancelButton(dialog);
    dialog.setLabelText(label);
    dialog.setWindowIcon(icon);
    dialog.setWindowTitle(QStringLiteral("Firmware Upgrade..."));
    // 3.125 inches wide: 300 pixels at 96 DPI, 450 at 144.
    dialog.setMinimumWidth(int(dpi * 3.125));
    // By default a QProgressDialog resets and hides when its value reaches the maximum. One bar
    // serves several phases here, so filling it must not end the dialog.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
}

// The dialog is accepted when the flasher finishes, whether or not it succeeded, so callers read
// flasher.error() afterwards and not the dialog's result.
void followFlasher(BProgressDialog& dialog, VelmoraFlasher& flasher) {
    QObject::connect(&flasher, &VelmoraFlasher::progressChanged, &dialog, &QProgressDialog::setValue);
    QObject::connect(&flasher, &VelmoraFlasher::maximumChanged, &dialog, &QProgressDialog::setMaximum);
    QObject::connect(&flasher, &VelmoraFlasher::statusTextChanged, &dialog, &QProgressDialog::setLabelText);
    QObject::connect(&flasher, &VelmoraFlasher::finished, &dialog, &QDialog::accept);
}
}  // namespace

// A disconnected device ends the call silently, and one in its bootloader goes to flashFirmware()
// after a warning. Otherwise the full update runs here with the memory handler, which the
// bootloader route does not use.
void FirmwareController::flashFirmwareEx() {
    const VelmoraSync::Status status = sync_.status();
    if (status == VelmoraSync::DISCONNECTED) return;
    if (status == VelmoraSync::BOOTLOADER) {
        if (prompt_.question(
                parent_, PromptRequest::Information, QStringLiteral("Warning"),
                QStringLiteral(
                    "Starting memory flash operation while Velmora is in bootloader mode will not save its "
                    "memory contents automatically. Do you want to continue? Otherwise, please turn Velmora "
                    "off and back on, connect to it and start firmware upgrade while it is in regular mode."),
                {PromptButton::Yes, PromptButton::No}) != PromptButton::Yes)
            return;
        flashFirmware();
        return;
    }

    const QString path = chooseFirmwareFile();
    if (path.isEmpty()) return;
    log(fwUpStartEvent(1, syncDeviceTexts(), QStringLiteral("offline"), QFileInfo(path).fileName()));
    BoxErrors errors(prompt_, parent_);
    const QByteArray firmware = readFirmwareFile(&errors, path);
    if (firmware.isEmpty()) return;
    // Asked only after the file has been read, so an unusable file never raises the question about
    // unsaved changes. A false answer leaves the device untouched.
    if (services_.leavePreset && !services_.leavePreset()) return;

    // Declared before the flasher, so it is destroyed after it and the flasher's signals always
    // have a living dialog.
    BProgressDialog dialog(parent_, kNoButtons);
    setUpUpgradeDialog(dialog, QStringLiteral("Reading firmware file..."), icon(), dpi());
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, &QDialog::reject);
    VelmoraFlasher flasher(&sync_, comm_, &memory_, clock_);
    followFlasher(dialog, flasher);
    // Queued, so the flash starts once the dialog is on screen; once only,
    // however often the dialog is shown again.
    bool started = false;
    QObject::connect(
        &dialog, &BProgressDialog::shown, &flasher,
        [&flasher, &started] {
            if (started) return;
            started = true;
            flasher.flash();
        },
        Qt::QueuedConnection);
    // The firmware and the device must be set before runProgress, because the queued flash starts
    // inside its event loop. The flasher receives the address of a local record, which lives until
    // this method returns.
    flasher.setFirmware(firmware);
    const VelmoraFinder::Velmora device = services_.deviceRecord ? services_.deviceRecord() : VelmoraFinder::Velmora();
    flasher.setDevice(&device);
    prompt_.runProgress(dialog);
    log(fwUpDoneEvent(1, syncDeviceTexts(), sync_.stage(), sync_.recordedCode(), flasher.statusText(),
                      flasher.error()));
    if (flasher.error() != 0)
        prompt_.critical(parent_, QStringLiteral("Error!"),
                         QStringLiteral("%1<br/><br/>Error code: %2").arg(flasher.statusText()).arg(flasher.error()));
}

void FirmwareController::performAutomaticFirmwareUpdate(const VelmoraFinder::Velmora& device,
                                                        const online_version_t& version) {
    if (services_.leavePreset && !services_.leavePreset()) return;
    // Set only after the save question was answered, and restored on every way out, so
    // isUpdating() is true exactly while the offered update runs.
    const QScopedValueRollback<bool> updating(updating_, true);
    // The versions come from the offered device's record, not from the synchroniser's present
    // state.
    const version_info_t hw = version_info_t::fromRaw(device.hardwareVersion);
    const version_info_t sw = version_info_t::fromRaw(device.firmwareVersion);
    log(fwUpStartEvent(0,
                       {QString::fromLatin1(device.serialNumber.text()), hardwareVersionText(hw.major, hw.minor),
                        versionText(sw.major, sw.minor, sw.patch)},
                       version.version, version.url));

    BProgressDialog dialog(parent_, kNoButtons);
    setUpUpgradeDialog(dialog, QStringLiteral("Downloading firmware..."), icon(), dpi());
    VelmoraFlasher flasher(&sync_, comm_, &memory_, clock_);
    followFlasher(dialog, flasher);
    // Declared after the flasher it points to, so it is destroyed first.
    FirmwareDownload download(&flasher, version, device, downloadLimits_);
    // The dialog closes when the download has settled: rejected (a failure,
    // a wrong digest, a cancel) or accepted by the flasher's end. A cancel
    // only asks the download to stop, so its outcome is known when the dialog
    // closes, the message names it and nothing flashes later.
    connect(&download, &FirmwareDownload::rejected, &dialog, &QDialog::reject);
    connect(&dialog, &QProgressDialog::canceled, &download, &FirmwareDownload::cancel);
    // The same bar shows the download first and the flasher's progress after it.
    connect(&download.task(), &WebGetTask::progressMaximumChanged, &dialog, &QProgressDialog::setMaximum);
    connect(&download.task(), &WebGetTask::progressChanged, &dialog, &QProgressDialog::setValue);
    download.start();
    prompt_.runProgress(dialog);

    const int error = download.error();
    DeviceTexts after = syncDeviceTexts();
    // The serial number is taken from the record, so the start and done records name the same
    // device even if the synchroniser has no device at the end.
    after.serial = QString::fromLatin1(device.serialNumber.text());
    log(fwUpDoneEvent(0, after, download.step(), error, flasher.statusText(), flasher.error()));
    if (error == 0) return;
    QString text;
    // The step tells where the error arose: 0 in the download, 1 in the validity check, anything
    // later in the flasher, whose own text and code are then shown.
    switch (download.step()) {
    case 0:
        text = QStringLiteral("Firmware download failed with error %1!").arg(error);
        break;
    case 1:
        text = QStringLiteral("Firmware validity check failed with error %1!").arg(error);
        break;
    default:
        text = QStringLiteral("%1<br/><br/>Error code: %2").arg(flasher.statusText()).arg(flasher.error());
        break;
    }
    prompt_.critical(parent_, QStringLiteral("Error!"), text);
}
