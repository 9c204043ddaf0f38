#pragma once
// The main window's news state, update check and update offers: the accepted
// news (cached or built in), the silent check after start-up and the one the
// user asks for, the What's New window with its offers, the news message, the
// changelog once per editor version, and the firmware offer for a connected
// device. The window answers IUpdateFlowsHost and forwards its slots here.

#include <QObject>
#include <QPointer>
#include <QString>

#include "services/WhatsNew.h"
#include "support/core/OnlineVersion.h"
#include "support/core/WebOrigin.h"

class EditorTelemetry;
class IPrompt;
class QAction;
class QWidget;

// What the flows need of the main window.
class IUpdateFlowsHost {
public:
    virtual ~IUpdateFlowsHost() = default;
    // Parent of the dialogs and message boxes.
    virtual QWidget* updateParent() = 0;
    // The unsaved-changes prompt before the editor quits for its update; false: cancelled.
    virtual bool maybeSaveForUpdate() = 0;
    // Closes the window for the editor's update; the flows' quittingForUpdate
    // is set by then, so the close asks nothing more.
    virtual void quitForUpdate() = 0;
    // The automatic firmware update of the device record with the offered firmware.
    virtual void performAutomaticFirmwareUpdate(const online_version_t& firmware) = 0;
    // The synchroniser's state: disconnected, in its bootloader, or running its application.
    virtual NewsState::DeviceLink deviceLink() const = 0;
    // The version text of the synchroniser's firmware version (meaningful while connected).
    virtual QString syncFirmwareVersionText() const = 0;
    // The firmware version text of the window's device record when it runs its
    // application firmware, else empty.
    virtual QString deviceFirmwareVersionText() const = 0;
    // The device record's serial number is valid.
    virtual bool deviceSerialValid() const = 0;
    // May be null.
    virtual EditorTelemetry* telemetry() const = 0;
};

class UpdateFlows : public QObject {
    Q_OBJECT
public:
    // prompt: shows the boxes and runs the What's New window; news: the
    // built-in copy and key (defaults: the program's own).
    UpdateFlows(IUpdateFlowsHost& host, IPrompt& prompt, NewsState news = NewsState(), QObject* parent = nullptr);

    // Connects the four menu actions; any may be null. latestMessage is shown
    // only while the message is active; automaticCheck is checked by the flag.
    void attachActions(QAction* whatsNew, QAction* latestMessage, QAction* checkNow, QAction* automaticCheck);

    // At construction of the window, before telemetry opens.
    void loadNewsState();
    // Once the event loop runs: the silent check when automatic, else (or when it
    // offered nothing) the changelog of a new editor version.
    void runStartupCheck();
    // Whether something was shown or the user cancelled.
    bool checkForUpdates(bool silent);
    bool offerUpdate(const QString& current, UpdateKind kind, bool silent, bool required);
    bool shouldShowLatestMessage() const { return news_.shouldShowLatestMessage(); }
    // After connecting: the connected device's firmware version text.
    void saveVersionState(const QString& firmwareVersion);

    // The news download's size cap and overall deadline (default: the news limits).
    void setNewsLimits(const WebLimits& limits) { newsLimits_ = limits; }
    const WebLimits& newsLimits() const { return newsLimits_; }

    const NewsState& news() const { return news_; }
    const online_version_t& onlineVersion(UpdateKind kind) const { return news_.online(kind); }
    bool automaticUpdateCheck() const { return automaticCheck_; }
    // The user chose to install a new editor: the window closes without the unsaved-changes prompt.
    bool quittingForUpdate() const { return quittingForUpdate_; }

public slots:
    void checkForUpdates();
    void showWhatsNew(int scenario, bool required);
    void showWhatsNewFromMenu();
    void showLatestMessage();
    void onAutomaticUpdateCheckChanged();
    // The firmware offer for the connected device (silent, not required).
    void checkFirmwareForUpdates();
    void checkFirmwareForUpdates(const QString& firmwareVersion, NewsState::DeviceLink link);

private:
    // unasked: shown of the program's own accord, not at the user's act.
    void openWhatsNew(int scenario, bool required, bool unasked);
    void showNewsMessage(bool unasked);
    void updateMessageAction();
    void showCheckFailure(const QString& text);

    IUpdateFlowsHost& host_;
    IPrompt& prompt_;
    NewsState news_;
    bool automaticCheck_ = true;
    bool quittingForUpdate_ = false;
    WebLimits newsLimits_ = kNewsLimits;
    QPointer<QAction> latestMessageAction_;
    QPointer<QAction> automaticCheckAction_;
};
