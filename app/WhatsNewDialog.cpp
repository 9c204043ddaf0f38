/*
 * Shows in one browser widget either the changelog, with two filter boxes and perhaps an update
 * offer, or a finished news message. buildChangelog() renders the text once into changelogHtml_,
 * and the boxes only filter that stored text again through refresh(). The OK button, the offer's
 * button and the window's close button all end in done(), which saves the geometry and passes on
 * the result. An offer's result is not 0, so the caller can tell it from the 0 of a plain close.
 */
#include "app/WhatsNewDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <string>

#include "services/EditorTelemetry.h"
#include "services/WhatsNew.h"
#include "sharing/browser/LHDescriptionBrowser.h"
#include "support/core/Markdown.h"
#include "support/core/Settings.h"

namespace {

const char* const kGeometryKey = "whatsnew/geometry";

// The news is signed: its links go to the opener, which tells any address it
// cannot open, all but local files and the program's own resources.
bool opensNewsLink(const QUrl& url) {
    // A link without a scheme passes too, since an empty string equals neither name.
    const QString scheme = url.scheme().toLower();
    return scheme != QLatin1String("file") && scheme != QLatin1String("qrc");
}

}  // namespace

WhatsNewDialog::WhatsNewDialog(QWidget* parent, EditorTelemetry* telemetry)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      telemetry_(telemetry) {
    setupForm();
    // Both belong to an offer and stay hidden unless buildChangelog() finds one.
    form_.btnAction->hide();
    form_.infoLabel->hide();
    setWindowModality(Qt::WindowModal);
    connect(form_.cbEditor, &QCheckBox::stateChanged, this, &WhatsNewDialog::onFiltersChanged);
    connect(form_.cbFirmware, &QCheckBox::stateChanged, this, &WhatsNewDialog::onFiltersChanged);

    const QVariant geometry = makeSettings()->value(QLatin1String(kGeometryKey));
    if (geometry.isValid()) {
        restoreGeometry(geometry.toByteArray());
    } else if (parent != nullptr) {
        const QRect area = parent->geometry();
        const QSize size(int(area.width() * 0.4), int(area.height() * 0.5));
        setGeometry(QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                          size.width(), size.height()));
    }
}

WhatsNewDialog::~WhatsNewDialog() = default;

void WhatsNewDialog::setPrompt(IPrompt* prompt) {
    // The function holds the bare pointer, so the prompt must stay valid as long as the browser
    // may ask for it.
    form_.browser->setPrompt([prompt] { return prompt; });
}

void WhatsNewDialog::setupForm() {
    setObjectName(QStringLiteral("WhatsNewDialog"));
    resize(1025, 660);
    setWindowTitle(tr("What's New?"));

    form_.verticalLayout = new QVBoxLayout(this);
    form_.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    auto* browser = new LHDescriptionBrowser(this);
    browser->setObjectName(QStringLiteral("browser"));
    browser->setMinimumSize(0, 0);
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    browser->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    browser->setExternalLinkRule(opensNewsLink);
    form_.browser = browser;
    form_.verticalLayout->addWidget(browser);

    form_.infoLabel = new QLabel(this);
    form_.infoLabel->setObjectName(QStringLiteral("infoLabel"));
    form_.infoLabel->setWordWrap(true);
    form_.infoLabel->setText(
        tr("A firmware upgrade is <b>required</b>! The memory contents of Velmora will be automatically backed up "
           "and restored after upgrade."));
    form_.verticalLayout->addWidget(form_.infoLabel);

    form_.hboxLayout = new QHBoxLayout();
    form_.hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    form_.hboxLayout->setSpacing(6);
    form_.hboxLayout->setContentsMargins(0, 0, 0, 0);
    form_.verticalLayout->addLayout(form_.hboxLayout);

    form_.lblShow = new QLabel(tr("Show:"), this);
    form_.lblShow->setObjectName(QStringLiteral("lblShow"));
    form_.hboxLayout->addWidget(form_.lblShow);
    form_.cbEditor = new QCheckBox(tr("&Editor Changelog"), this);
    form_.cbEditor->setObjectName(QStringLiteral("cbEditor"));
    form_.cbEditor->setChecked(true);
    form_.lblShow->setBuddy(form_.cbEditor);
    form_.hboxLayout->addWidget(form_.cbEditor);
    form_.cbFirmware = new QCheckBox(tr("&Firmware Changelog"), this);
    form_.cbFirmware->setObjectName(QStringLiteral("cbFirmware"));
    form_.cbFirmware->setChecked(true);
    form_.hboxLayout->addWidget(form_.cbFirmware);
    form_.spacer = new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum);
    form_.hboxLayout->addItem(form_.spacer);
    form_.btnAction = new QPushButton(tr("Download"), this);
    form_.btnAction->setObjectName(QStringLiteral("btnAction"));
    form_.hboxLayout->addWidget(form_.btnAction);
    form_.btnOk = new QPushButton(tr("OK"), this);
    form_.btnOk->setObjectName(QStringLiteral("btnOk"));
    form_.hboxLayout->addWidget(form_.btnOk);
    // reject() calls the virtual done() with 0, so OK also passes through the override below.
    connect(form_.btnOk, &QPushButton::clicked, this, &QDialog::reject);
}

bool WhatsNewDialog::buildChangelog(const rapidjson::Value& document, const news_latest_t& latest, bool usingBuiltIn,
                                    const QString& deviceFirmware, int scenario, bool required) {
    // The leading :: is needed: without it the name would mean this method instead of the free
    // function.
    const Changelog log = ::buildChangelog(document, latest, usingBuiltIn, QString::fromLatin1(kEditorVersionText),
                                           deviceFirmware, required);
    const ChangelogOffer& offer = log.offer;
    if (offer.result != 0) {
        // The text serves as the lookup key at run time; tr() returns it unchanged when there is
        // no translation for it.
        setWindowTitle(tr(offer.windowTitle.toUtf8().constData()));
        // Unticking runs onFiltersChanged() at once, while changelogHtml_ still has its earlier
        // content. The refresh() at the end replaces that page.
        if (offer.uncheckEditor) form_.cbEditor->setChecked(false);
        form_.infoLabel->setText(offer.infoText);
        form_.btnAction->setText(tr(offer.actionText.toUtf8().constData()));
        // Copied into the lambda, because log is gone by the time the button is clicked. Each call
        // with an offer adds one more connection, so build the changelog once per dialog.
        const int result = offer.result;
        connect(form_.btnAction, &QPushButton::clicked, this, [this, result] { done(result); });
        form_.btnAction->show();
        form_.infoLabel->show();
    }
    // Runs with or without an offer, so okText has to be filled in both cases.
    form_.btnOk->setText(tr(offer.okText.toUtf8().constData()));

    if (telemetry_ != nullptr) {
        // Logged when the page is built, not when the window appears. It reports log.required, the
        // outcome of the build, rather than the argument.
        TelemetryEvent event = wnShownEvent(scenario, QString::fromStdString(latest.editorVersion),
                                            QString::fromStdString(latest.firmwareVersion), log.editorNewer,
                                            log.firmwareNewer, log.required);
        telemetry_->logEvent(event);
    }

    std::string html;
    renderMarkdown(html, log.markdown.toStdString());
    changelogHtml_ = QString::fromStdString(html);
    refresh(changelogHtml_);
    return true;
}

// Shows the HTML as given, without the changelog filter. Hiding the boxes also keeps the user from
// toggling one, which would replace the message with changelogHtml_.
bool WhatsNewDialog::showMessage(const QString& html, const QString& title) {
    setWindowTitle(messageWindowTitle(title));
    form_.browser->setHtml(html);
    form_.lblShow->hide();
    form_.btnAction->hide();
    form_.cbEditor->hide();
    form_.cbFirmware->hide();
    form_.infoLabel->hide();
    return true;
}

void WhatsNewDialog::onFiltersChanged(int state) {
    if (state == Qt::PartiallyChecked) return;
    refresh(changelogHtml_);
}

// Reads both boxes afresh, so it does not matter which one changed. After an offer that unticked
// the editor box, the page is built with false for the editor and true for the firmware.
void WhatsNewDialog::refresh(const QString& html) {
    form_.browser->setHtml(changelogPage(html, form_.cbEditor->isChecked(), form_.cbFirmware->isChecked()));
}

void WhatsNewDialog::done(int result) {
    if (telemetry_ != nullptr) {
        TelemetryEvent event = wnClosedEvent();
        telemetry_->logEvent(event);
    }
    // Saved before QDialog::done() hides the window. Changelog and message share the one key, so
    // each opens where the last of either was closed.
    makeSettings()->setValue(QLatin1String(kGeometryKey), saveGeometry());
    QDialog::done(result);
}
