#include "app/EditorApp.h"

#include <QCursor>
#include <QDrag>
#include <QEvent>
#include <QStandardPaths>

#include <csignal>

#include "app/velmora_editor.h"
#include "engine/PipeRegistry.h"
#include "pipeline/view/PipeIcons.h"
#include "pipeline/view/PipelineView.h"
#include "properties/ParamValues.h"
#include "support/core/EditorResources.h"
#include "support/core/Scale.h"
#include "support/widgets/MainWindowRef.h"
#include "velmora/Version.h"

EditorApp::EditorApp(int& argc, char** argv) : QApplication(argc, argv) {
    initEditorResources();
    arrowIcon();  // loaded once, while the application exists
}

void EditorApp::setMainWindow(velmora_editor* window) {
    window_ = window;
    ::setMainWindow(window);
}

QIcon EditorApp::arrowIcon() { return ::arrowIcon(); }

bool EditorApp::notify(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::DeferredDelete && window_ && receiver->inherits("QDrag")) {
        auto* drag = static_cast<QDrag*>(receiver);
        if (QObject* target = drag->target()) {
            if (target->isWidgetType()) static_cast<QWidget*>(target)->setFocus(Qt::OtherFocusReason);
        } else if (PipelineView* grid = window_->form().pipelineView) {
            // Only the window's grid hears that its own drag ended nowhere (a
            // pipe dragged off it is deleted); a drag out of another grid,
            // the insert preview's, ends with nothing done.
            grid->finishDrag(drag, QGuiApplication::queryKeyboardModifiers(), QApplication::widgetAt(QCursor::pos()));
        }
    }
    return QApplication::notify(receiver, event);
}

void EditorApp::_runUpdateCheck() {
    if (window_) window_->runStartupCheck();
}

int MyProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case QStyle::PM_ToolBarFrameWidth:
        return 1;
    case QStyle::PM_ToolBarItemSpacing:
        return 0;
    case QStyle::PM_ToolBarItemMargin:
        return 2;
    case QStyle::PM_FocusFrameVMargin:
    case QStyle::PM_FocusFrameHMargin:
        return -1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void setUpProcess() {
#ifdef SIGPIPE
    // A peer that hung up (a server, or a request's own deadline closing the
    // socket) makes the next write fail with EPIPE instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    engine::registerPipeTypes();
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    registerParamValueTypes();
    registerIntegerValueConverter();
}

void keepIconDrawingsBetweenRuns() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty()) PipeIconCache::instance().setDiskCacheDirectory(cache + QStringLiteral("/pipe-icons"));
}

void setUpApplication(EditorApp& app) {
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Editor"));
    QCoreApplication::setOrganizationName(QStringLiteral("Dravik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(velmora::VERSION_TEXT));
    loadCaptionFont();
    app.setStyle(new MyProxyStyle());
}
