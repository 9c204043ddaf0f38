#pragma once
// The news window: the changelog with its editor and firmware filters and the
// update offer a newer version makes, or, in message mode, the news message.
// The caller builds it on its stack, calls buildChangelog or showMessage, runs
// it through the prompt and acts on the result: 0 closed, 1 OK, 4 download the
// editor, 5 update the firmware.

#include <QDialog>
#include <QString>

#include <rapidjson/document.h>

#include "services/NewsDocument.h"

class EditorTelemetry;
class IPrompt;
class LHDescriptionBrowser;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

class WhatsNewDialog : public QDialog {
    Q_OBJECT
public:
    struct Form {
        QVBoxLayout* verticalLayout = nullptr;
        LHDescriptionBrowser* browser = nullptr;
        QLabel* infoLabel = nullptr;
        QHBoxLayout* hboxLayout = nullptr;
        QLabel* lblShow = nullptr;
        QCheckBox* cbEditor = nullptr;
        QCheckBox* cbFirmware = nullptr;
        QSpacerItem* spacer = nullptr;
        QPushButton* btnAction = nullptr;
        QPushButton* btnOk = nullptr;
    };

    // telemetry: not owned, may be null.
    WhatsNewDialog(QWidget* parent, EditorTelemetry* telemetry);
    ~WhatsNewDialog() override;

    // Tells the address of a link no browser could open; null: nobody does.
    // Links within the page move the page; links to local files and the
    // program's resources do nothing; every other link goes to the browser.
    void setPrompt(IPrompt* prompt);

    // deviceFirmware: the connected device's firmware version text, empty
    // without a device running its application firmware. Always true.
    bool buildChangelog(const rapidjson::Value& document, const news_latest_t& latest, bool usingBuiltIn,
                        const QString& deviceFirmware, int scenario, bool required);
    // Always true.
    bool showMessage(const QString& html, const QString& title);

    void done(int result) override;

    const Form& form() const { return form_; }
    const QString& changelogHtml() const { return changelogHtml_; }

public slots:
    void onFiltersChanged(int state);

private:
    void setupForm();
    void refresh(const QString& html);

    QString changelogHtml_;
    Form form_;
    EditorTelemetry* telemetry_;
};
