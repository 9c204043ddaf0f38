// Window state across runs, zoom and the screen's DPI.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QToolBar>
#include <QToolTip>
#include <QWindow>

#include <array>
#include <optional>

#include "app/velmora_editor.h"
#include "monitor/EventMonitor.h"
#include "pipeline/view/PipelineView.h"
#include "properties/ParamValues.h"
#include "properties/PropertiesColumns.h"
#include "sharing/browser/LoomhallBrowser.h"
#include "support/core/Scale.h"
#include "support/core/Settings.h"
#include "support/core/ShowTooltips.h"
#include "support/widgets/DockState.h"
#include "support/widgets/NormalGeometry.h"
#include "support/widgets/ScreenFit.h"

namespace {
int pipesDockWidth(double s, bool withScrollBar) {
    QStyle* st = QApplication::style();
    const double w = (withScrollBar ? 2 : 1) * (s * 64 + 4) + st->pixelMetric(QStyle::PM_ScrollBarExtent) +
                     st->pixelMetric(QStyle::PM_LayoutLeftMargin) + st->pixelMetric(QStyle::PM_LayoutRightMargin);
    return int(w);
}
}  // namespace

void velmora_editor::loadSettings() {
    keepNormalGeometry(*this);
    auto settings = makeSettings();
    // The docks as the form placed them: where the first-run layout starts from.
    if (formLayout_.isEmpty()) formLayout_ = saveState(0);
    if (settings->contains(QStringLiteral("initialRunComplete"))) {
        settings->beginGroup(QStringLiteral("mainwindow"));
        const bool geometry =
            restoreGeometry(settings->value(QStringLiteral("geometry"), saveGeometry()).toByteArray());
        const bool restored =
            restoreDockState(this, settings->value(QStringLiteral("savestate"), saveState(0)).toByteArray(), 0);
        placeRestored(this, geometry, settings->value(QStringLiteral("maximized"), isMaximized()).toBool(),
                      settings->value(QStringLiteral("pos")), settings->value(QStringLiteral("size")));
        zoom(settings->value(QStringLiteral("zoom"), 100u).toUInt());
        setNoteValueDisplay(int(settings->value(QStringLiteral("note_style"), 2u).toUInt()));
        const bool tips = settings->value(QStringLiteral("showTooltips"), true).toBool();
        setShowTooltips(tips);
        ui_.actionShowTooltips->setChecked(tips);
        settings->endGroup();

        QHeaderView* header = ui_.properties->header();
        settings->beginGroup(QStringLiteral("propertieswindow"));
        // A width saved comes back as saved; where none is, the current one is fitted.
        const auto saved = [&](const QString& key) {
            return settings->contains(key) ? std::optional<int>(settings->value(key).toInt()) : std::nullopt;
        };
        const std::optional<int> nameWidth = saved(QStringLiteral("nameWidth"));
        const std::optional<int> valueWidth = saved(QStringLiteral("valueWidth"));
        settings->endGroup();

        ui_.loomhallBrowser->loadSettings(settings.get());
        ui_.eventMonitor->loadSettings(settings.get());
        setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
        setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
        setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
        setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
        // Widths too small to be the user's (the header would widen them to its
        // least section size and hide that) give the design widths.
        const auto tooSmall = [](const std::optional<int>& width) { return width && *width < 4; };
        if (tooSmall(nameWidth) || tooSmall(valueWidth) || (header->count() > 2 && ui_.properties->columnWidth(2) <= 3))
            resetPropertiesColumns();
        else
            propertiesColumns_->restore(nameWidth.value_or(-1), valueWidth.value_or(-1));
        // A state that does not apply, or squeezes a dock below what it needs
        // (saved by another build or at another zoom), gives the first-run layout.
        if (!restored || squeezesADock()) layOutFirstRun(QGuiApplication::primaryScreen()->availableGeometry());
        return;
    }

    layOutFirstRun(QGuiApplication::primaryScreen()->availableGeometry());
    zoom(100);
    setNoteValueDisplay(NoteValue::MIDDLE_C4);
    setShowTooltips(true);
    ui_.actionShowTooltips->setChecked(true);
}

bool velmora_editor::squeezesADock() {
    layout()->activate();
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        if (!dock->isVisibleTo(this) || dock->isFloating()) continue;
        // A dock behind another's tab waits off the window.
        if (!tabifiedDockWidgets(dock).isEmpty() && !dock->geometry().intersects(rect())) continue;
        // The layout keeps a dock's minimum by running it past the window's
        // edge: what counts is the part the window shows.
        const QSize shown = dock->geometry().intersected(rect()).size();
        const QSize least = dock->minimumSize().expandedTo(dock->minimumSizeHint());
        if (shown.width() < least.width() || shown.height() < least.height()) return true;
    }
    return false;
}

void velmora_editor::layOutFirstRun(const QRect& avail) {
    // Docks held off the screen for a restored layout come back docked with it.
    if (!formLayout_.isEmpty()) restoreDockState(this, formLayout_, 0);
    // The properties pane over the description and the help: side by side the
    // three leave no room for the pane's columns and the patch search line.
    splitDockWidget(ui_.propertiesDockWidget, ui_.descriptionDockWidget, Qt::Vertical);
    splitDockWidget(ui_.descriptionDockWidget, ui_.contextHelpDockWidget, Qt::Horizontal);
    // The monitor behind the patch browser: below the pane it leaves a small screen no height.
    tabifyDockWidget(ui_.loomhallBrowserWidget, ui_.eventMonitorWidget);
    ui_.loomhallBrowserWidget->raise();
    const float share = 0.8f;
    // Never below what the docks need: a small screen gets a larger share.
    const QSize sz = QSize(int(avail.width() * share), int(avail.height() * share))
                         .expandedTo(minimumSizeHint())
                         .boundedTo(avail.size());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, sz, avail));
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    const int w = ui_.descriptionDockWidget->minimumWidth();
    const int p = pipesDockWidth(scaleFactor(this), true);
    resizeDocks({ui_.propertiesDockWidget, ui_.descriptionDockWidget, ui_.contextHelpDockWidget, ui_.pipesDockWidget},
                {ui_.propertiesDockWidget->minimumWidth(), w, w, p}, Qt::Horizontal);
    // The grid and the pane's rows take the height the docks below them can spare.
    resizeDocks({ui_.propertiesDockWidget, ui_.descriptionDockWidget, ui_.loomhallBrowserWidget},
                {sz.height(), ui_.descriptionDockWidget->minimumSizeHint().height(),
                 ui_.loomhallBrowserWidget->minimumSizeHint().height()},
                Qt::Vertical);
}

void velmora_editor::saveSettings() {
    auto settings = makeSettings();
    settings->setValue(QStringLiteral("initialRunComplete"), true);
    settings->beginGroup(QStringLiteral("mainwindow"));
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("savestate"), saveState(0));
    settings->setValue(QStringLiteral("maximized"), isMaximized());
    if (!isMaximized()) {
        settings->setValue(QStringLiteral("pos"), pos());
        settings->setValue(QStringLiteral("size"), size());
    }
    settings->setValue(QStringLiteral("zoom"), zoomPct_);
    settings->setValue(QStringLiteral("note_style"), unsigned(NoteValue::globalDisplayStyle()));
    settings->setValue(QStringLiteral("showTooltips"), showTooltips());
    settings->endGroup();
    settings->beginGroup(QStringLiteral("propertieswindow"));
    settings->setValue(QStringLiteral("nameWidth"), ui_.properties->columnWidth(0));
    settings->setValue(QStringLiteral("valueWidth"), ui_.properties->columnWidth(1));
    settings->endGroup();
    ui_.loomhallBrowser->saveSettings(settings.get());
    ui_.eventMonitor->saveSettings(settings.get());
}

void velmora_editor::zoom(uint32_t pct) {
    if (zoomAction_) zoomAction_->setChecked(false);
    QAction* action = nullptr;
    switch (pct) {
    case 50:
        action = ui_.action50;
        break;
    case 75:
        action = ui_.action75;
        break;
    case 125:
        action = ui_.action125;
        break;
    case 150:
        action = ui_.action150;
        break;
    case 175:
        action = ui_.action175;
        break;
    case 200:
        action = ui_.action200;
        break;
    default:
        pct = 100;
        action = ui_.action100;
        break;
    }
    action->setChecked(true);
    zoomAction_ = action;
    zoomPct_ = pct;
    setZoomScale(double(pct) / 100.0 / 96.0);
    setDpi(logicalDpi());
}

void velmora_editor::applyToolBarIconSize(VelmoraSync::Status status) {
    const double s = scaleFactor();
    const bool narrow = status == VelmoraSync::CONNECTED || status == VelmoraSync::SYNCHRONIZING ||
                        status == VelmoraSync::SYNCHRONIZED || status == VelmoraSync::BOOTLOADER;
    ui_.toolBar->setIconSize(QSize(int((narrow ? 32 : 103) * s), int(32 * s)));
}

void velmora_editor::setDpi(double dpi) {
    dpi_ = dpi;
    setMainWindowDpi(dpi);
    const double s = scaleFactor();
    ui_.pipelineView->updateCellSize();
    // One rule for the tool-bar icons, the status slot's.
    applyToolBarIconSize(sync_.status());
    ui_.pipesDockWidget->setMinimumWidth(pipesDockWidth(s, false));
    const int t = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent) - 2;
    for (QLayout* l :
         {static_cast<QLayout*>(ui_.verticalLayoutPipes), static_cast<QLayout*>(ui_.verticalLayoutProperties),
          static_cast<QLayout*>(ui_.verticalLayoutDescription), static_cast<QLayout*>(ui_.verticalLayoutHelp),
          static_cast<QLayout*>(ui_.verticalLayoutLoomhall), static_cast<QLayout*>(ui_.verticalLayoutEventMonitor)})
        l->setContentsMargins(0, t, 0, 0);
    emit dpiChanged(dpi);
}

void velmora_editor::trackScreen() {
    QWindow* native = windowHandle();
    if (!native) return;
    connect(native, &QWindow::screenChanged, this, &velmora_editor::onScreenChanged, Qt::UniqueConnection);
    onScreenChanged(native->screen());
}

void velmora_editor::onScreenChanged(QScreen* screen) {
    // Only the current screen's DPI changes matter: drop the one we left.
    if (screenDpiConnection_) disconnect(screenDpiConnection_);
    trackedScreen_ = screen;
    if (!screen) return;
    screenDpiConnection_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, &velmora_editor::setDpi);
    setDpi(screen->logicalDotsPerInch());
}

void velmora_editor::toggleShowTooltips() {
    const bool on = !showTooltips();
    setShowTooltips(on);
    ui_.actionShowTooltips->setChecked(on);
    QToolTip::hideText();
}

void velmora_editor::setNoteValueDisplay(int style) {
    QAction* action = ui_.actionMiddleC_C4;
    switch (style) {
    case NoteValue::NOTE_NUMBER:
        action = ui_.actionNoteNumber;
        break;
    case NoteValue::MIDDLE_C5:
        action = ui_.actionMiddleC_C5;
        break;
    case NoteValue::MIDDLE_C3:
        action = ui_.actionMiddleC_C3;
        break;
    default:
        style = NoteValue::MIDDLE_C4;
        break;
    }
    if (noteAction_) noteAction_->setChecked(false);
    action->setChecked(true);
    noteAction_ = action;
    NoteValue::setGlobalDisplayStyle(style);
    if (ui_.properties->model()) emit ui_.properties->model()->layoutChanged();
    emit noteDisplayChanged(style);
}

std::array<int, 3> velmora_editor::propertiesColumnWidths() const { return propertiesColumns_->designWidths(); }

int velmora_editor::propertiesPaneWidth() const { return propertiesColumns_->paneWidth(); }

void velmora_editor::resetPropertiesColumns() { propertiesColumns_->reset(); }
