/*
 * Picks the window that new boxes and dialogs open over, then leaves the showing to the inner
 * prompt. Requests are copied with their parent replaced; live widgets are moved under the chosen
 * window while they run and then moved back. Menus pass straight through.
 */
#include "support/widgets/WindowPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>

#include "support/widgets/MainWindowRef.h"

namespace {

// Whether `window` is `ancestor` or a window opened over it, at any depth.
bool isWithin(const QWidget* window, const QWidget* ancestor) {
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

// Runs `show` with `widget` parented as parentFor answers, and gives it its
// own parent back afterwards (when it is still there to take it).
template <typename Show>
auto overInputHolder(QWidget& widget, Show show) {
    // Guarded, because the parent may be deleted while show() runs.
    QPointer<QWidget> own = widget.parentWidget();
    QWidget* holder = WindowPrompt::parentFor(own);
    // A widget that is itself the active modal window must not become its own parent.
    const bool moved = holder && holder != own && holder != &widget;
    // Without the flags, setParent() would turn the dialog into an embedded child.
    if (moved) widget.setParent(holder, widget.windowFlags());
    struct Restore {
        QWidget& widget;
        QPointer<QWidget>& own;
        bool moved;
        // Runs once show() has its result, or has thrown. A widget that came without a parent
        // stays under the holder.
        ~Restore() {
            if (moved && own) widget.setParent(own, widget.windowFlags());
        }
    } restore{widget, own, moved};
    return show();
}

}  // namespace

QWidget* WindowPrompt::parentFor(QWidget* requested) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!requested) return modal ? modal : mainWindow();
    if (!modal) return requested;
    QWidget* window = requested->window();
    // Asked by the modal window itself, or by one opened over it.
    if (isWithin(window, modal)) return requested;
    // A window-modal window blocks only the windows it was opened over. With such a dialog open
    // over the main window, a request from the main window goes to the dialog, while one from an
    // unrelated top-level window keeps its parent.
    const bool blocks = modal->windowModality() == Qt::ApplicationModal ||
                        (modal->windowModality() == Qt::WindowModal && isWithin(modal, window));
    return blocks ? modal : requested;
}

int WindowPrompt::ask(const PromptRequest& request) {
    PromptRequest over = request;
    over.parent = parentFor(request.parent);
    return inner_.ask(over);
}

QString WindowPrompt::chooseFile(const FileRequest& request) {
    FileRequest over = request;
    over.parent = parentFor(request.parent);
    return inner_.chooseFile(over);
}

int WindowPrompt::run(QDialog& dialog, bool unasked) {
    return overInputHolder(dialog, [&] { return inner_.run(dialog, unasked); });
}

void WindowPrompt::runWindow(QWidget& window, bool unasked) {
    overInputHolder(window, [&] {
        inner_.runWindow(window, unasked);
        return 0;
    });
}

int WindowPrompt::runProgress(QProgressDialog& dialog, bool unasked) {
    return overInputHolder(dialog, [&] { return inner_.runProgress(dialog, unasked); });
}

void WindowPrompt::showProgress(QProgressDialog& dialog, const std::function<void()>& work) {
    overInputHolder(dialog, [&] {
        inner_.showProgress(dialog, work);
        return 0;
    });
}

QAction* WindowPrompt::runMenu(QMenu& menu, const QPoint& at) { return inner_.runMenu(menu, at); }
