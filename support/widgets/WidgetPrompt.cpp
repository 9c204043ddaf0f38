#include "support/widgets/WidgetPrompt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

#include <memory>

#include "support/core/OpenUrl.h"

namespace {

// Holds every key of the program off a box (or dialog, or window) the user
// did not ask for until it has shown for keyQuietMs() with none pressed; each
// key pressed meanwhile starts that time again. The keys are dropped: they
// reach nothing behind the box and answer nothing in it. The mouse is never
// held off.
class KeyGuard : public QObject {
public:
    explicit KeyGuard(QWidget& box) : box_(box) {
        quiet_.start();
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~KeyGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == &box_ && !rested()) quiet_.start();
            return false;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            if (rested()) return false;
            quiet_.start();
            // An accepted override keeps the key from being taken for a shortcut (a mnemonic).
            event->accept();
            return true;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return !rested();
        default:
            return false;
        }
    }

private:
    bool rested() {
        if (!resting_ && quiet_.elapsed() >= keyQuietMs()) resting_ = true;
        return resting_;
    }

    QWidget& box_;
    QElapsedTimer quiet_;
    bool resting_ = false;
};

// Gives the keyboard back, once what the user did not ask for has closed
// (whatever the answer), to the window and the widget that had it when it
// came, a floating dock included, when they are still there: the toolkit
// would activate the box's parent, and the user's next keys would go where
// they cannot see them.
class FocusReturn {
public:
    FocusReturn() : window_(QApplication::activeWindow()), widget_(QApplication::focusWidget()) {}
    ~FocusReturn() {
        if (!window_ || !window_->isVisible()) return;
        if (widget_ && widget_->window() == window_ && widget_->isVisible() && widget_->isEnabled())
            widget_->setFocus(Qt::ActiveWindowFocusReason);
        window_->activateWindow();
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> widget_;
};

// Around a box, dialog or window the user did not ask for, from before it
// shows until it has closed.
class UnaskedGuard {
public:
    explicit UnaskedGuard(QWidget& shown) : keys_(shown) {}

private:
    FocusReturn focus_;  // first: taken before anything shows, given back last
    KeyGuard keys_;
};

std::unique_ptr<UnaskedGuard> guardIf(bool unasked, QWidget& shown) {
    return unasked ? std::make_unique<UnaskedGuard>(shown) : nullptr;
}

}  // namespace

std::vector<QAbstractButton*> WidgetPrompt::compose(QMessageBox& box, const PromptRequest& request) {
    box.setIcon(QMessageBox::Icon(request.icon));
    box.setWindowTitle(request.title);
    box.setText(request.text);
    box.setTextFormat(request.format);
    if (request.linksOpen)
        box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    else if (request.selectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    std::vector<QAbstractButton*> added;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        const PromptButton& b = request.buttons[i];
        QPushButton* button = b.standard != PromptButton::NoStandard
                                  ? box.addButton(QMessageBox::StandardButton(b.standard))
                                  : box.addButton(b.text, QMessageBox::ButtonRole(b.role));
        if (int(i) == request.defaultButton) box.setDefaultButton(button);
        if (int(i) == request.escapeButton) box.setEscapeButton(button);
        added.push_back(button);
    }
    return added;
}

void WidgetPrompt::openLinksTelling(QMessageBox& box, IPrompt* teller) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label) return;
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, &box,
                     [&box, teller](const QString& link) { openUrlOrTell(teller, &box, QUrl(link)); });
}

int WidgetPrompt::ask(const PromptRequest& request) {
    if (request.kind == PromptRequest::About) {
        // The toolkit's about box, built as it builds it, but for its links.
        QMessageBox box(QMessageBox::Information, request.title, request.text, QMessageBox::Ok, request.parent);
        const QIcon icon = box.windowIcon();
        box.setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
        openLinksTelling(box, this);
        box.exec();
        return 0;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::NoButton, request.parent);
    const std::vector<QAbstractButton*> buttons = compose(box, request);
    openLinksTelling(box, this);
    const std::unique_ptr<UnaskedGuard> guard = guardIf(request.unasked, box);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == box.clickedButton()) return int(i);
    return -1;
}

QImage WidgetPrompt::picture(const PromptRequest& request) {
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::NoButton, request.parent);
    compose(box, request);
    box.show();
    const QImage image = box.grab().toImage();
    box.hide();
    return image;
}

QString WidgetPrompt::chooseFile(const FileRequest& request) {
    if (request.defaultSuffix.isEmpty())
        return request.save
                   ? QFileDialog::getSaveFileName(request.parent, request.caption, request.startPath, request.filter)
                   : QFileDialog::getOpenFileName(request.parent, request.caption, request.startPath, request.filter);
    // The toolkit's functions take no default suffix: their dialog, built as they build it.
    QFileDialog dialog(request.parent, request.caption, request.startPath, request.filter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

int WidgetPrompt::run(QDialog& dialog, bool unasked) {
    const std::unique_ptr<UnaskedGuard> guard = guardIf(unasked, dialog);
    return dialog.exec();
}

void WidgetPrompt::runWindow(QWidget& window, bool unasked) {
    const std::unique_ptr<UnaskedGuard> guard = guardIf(unasked, window);
    window.show();
    // Block on events rather than spin: an open window keeps no core busy.
    while (window.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int WidgetPrompt::runProgress(QProgressDialog& dialog, bool unasked) {
    const std::unique_ptr<UnaskedGuard> guard = guardIf(unasked, dialog);
    return dialog.exec();
}

void WidgetPrompt::showProgress(QProgressDialog& dialog, const std::function<void()>& work) {
    dialog.show();
    work();
    dialog.close();
}

QAction* WidgetPrompt::runMenu(QMenu& menu, const QPoint& at) { return menu.exec(at); }
