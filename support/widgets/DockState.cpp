#include "support/widgets/DockState.h"

#include <QDockWidget>
#include <QEvent>
#include <QList>
#include <QMainWindow>
#include <QPointer>

namespace {

// Shows the held docks once their window has been shown (a queued call: its
// native window is mapped when the show event has been handled).
class DocksAfterWindow : public QObject {
public:
    DocksAfterWindow(QMainWindow* window, QList<QPointer<QDockWidget>> docks)
        : QObject(window), window_(window), docks_(std::move(docks)) {
        setObjectName(QStringLiteral("velmora_docks_after_window"));
        window->installEventFilter(this);
    }
    ~DocksAfterWindow() override { release(false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    release(true);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void release(bool show) {
        for (const QPointer<QDockWidget>& dock : docks_) {
            if (!dock || !dock->testAttribute(Qt::WA_DontShowOnScreen)) continue;
            // Shown while held, it has no native window on the screen yet: shown again, it gets one.
            const bool shown = dock->isFloating() && !dock->isHidden();
            if (shown && show) dock->hide();
            dock->setAttribute(Qt::WA_DontShowOnScreen, false);
            if (shown && show) dock->show();
        }
        docks_.clear();
    }

    QMainWindow* window_;
    QList<QPointer<QDockWidget>> docks_;
};

}  // namespace

bool restoreDockState(QMainWindow* window, const QByteArray& state, int version) {
    if (window->isVisible()) return window->restoreState(state, version);
    for (QObject* earlier :
         window->findChildren<QObject*>(QStringLiteral("velmora_docks_after_window"), Qt::FindDirectChildrenOnly))
        delete earlier;
    // Held off the screen while the state shows them; the docked ones come with their window.
    QList<QPointer<QDockWidget>> held;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
        if (dock->testAttribute(Qt::WA_DontShowOnScreen)) continue;
        dock->setAttribute(Qt::WA_DontShowOnScreen);
        held << dock;
    }
    const bool restored = window->restoreState(state, version);
    QList<QPointer<QDockWidget>> floating;
    for (const QPointer<QDockWidget>& dock : held) {
        if (dock->isFloating() && !dock->isHidden())
            floating << dock;
        else
            dock->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    if (!floating.isEmpty()) new DocksAfterWindow(window, floating);
    return restored;
}
