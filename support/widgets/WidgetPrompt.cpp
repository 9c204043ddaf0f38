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
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <memory>

#include "support/core/OpenUrl.h"
#include "support/widgets/MainWindowRef.h"
#include "support/widgets/WindowSystemFocus.h"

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
            if (watched == &box_) {
                shown_ = true;
                if (!rested()) quiet_.start();
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            // Gone (its loop not yet left): the keys are for what is behind it.
            if (rested() || gone()) return false;
            quiet_.start();
            // An accepted override keeps the key from being taken for a shortcut (a mnemonic).
            event->accept();
            return true;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return !rested() && !gone();
        default:
            return false;
        }
    }

private:
    bool rested() {
        if (!resting_ && quiet_.elapsed() >= keyQuietMs()) resting_ = true;
        return resting_;
    }

    bool gone() const { return shown_ && !box_.isVisible(); }

    QWidget& box_;
    QElapsedTimer quiet_;
    bool resting_ = false;
    bool shown_ = false;
};

// The keyboard on its way back to the window and widget that had it, from the
// moment a box the user did not ask for closed until it is there for good,
// the user acts, or the user has gone to another program. A box shown
// meanwhile (the start-up check's progress, then its news, then its offer)
// finds it here: the window the toolkit or the window manager made active in
// between is not where the user was.
//
// On X the window system has the last word, and it comes late: the window
// manager gives the keyboard to the box's parent as the box goes (after the
// request for the window that had it), or the toolkit, which saw the box's
// focus given and taken in one instant, believes that no window has the
// keyboard while the X server has given it to the window, which then takes no
// shortcut. So the request is made again once the manager is done, and the
// toolkit is told again where the X server has the keyboard.
class KeyboardReturn : public QObject {
public:
    KeyboardReturn(QWidget* window, QWidget* widget) : QObject(qApp), window_(window), widget_(widget) {
        delete current().data();
        current() = this;
        qApp->installEventFilter(this);
        age_.start();
        if (windowSystemKnown()) {
            timer_.setInterval(20);
            connect(&timer_, &QTimer::timeout, this, &KeyboardReturn::check);
        } else {
            // Elsewhere the toolkit's word is the window system's: there once it says so.
            connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
                if (focus && window_ && focus == window_->windowHandle()) end();
            });
            timer_.setSingleShot(true);
            timer_.setInterval(2000);
            connect(&timer_, &QTimer::timeout, this, &KeyboardReturn::end);
        }
        timer_.start();
    }
    ~KeyboardReturn() override {
        // Also deleted with the application, which is past taking filters off by then.
        if (app_) app_->removeEventFilter(this);
    }
    KeyboardReturn(const KeyboardReturn&) = delete;
    KeyboardReturn& operator=(const KeyboardReturn&) = delete;

    // The one on its way, if any; a box that comes takes it over.
    static QPointer<KeyboardReturn>& current() {
        static QPointer<KeyboardReturn> on;
        return on;
    }
    QWidget* window() const { return window_; }
    QWidget* widget() const { return widget_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A click chooses a window: from there on it is the user's to decide.
        if (event->type() == QEvent::MouseButtonPress && event->spontaneous()) end();
        return false;
    }

private:
    void check() {
        const SystemKeyboard keyboard = systemKeyboard();
        if (!window_ || !window_->isVisible() || age_.elapsed() > 2000 || keyboard.elsewhere ||
            QApplication::activeModalWidget()) {
            end();
            return;
        }
        if (keyboard.window == window_) {
            if (toolkitNamesNoWindow()) repeatFocusIn(window_);
            if (there_ < 0) there_ = age_.elapsed();
            // There for good once nothing came to move it for a while.
            if (age_.elapsed() - there_ >= 300) end();
            return;
        }
        there_ = -1;
        // The window manager moved it on after the request (to the box's
        // parent, as the box went): asked again, now that it is done.
        if (age_.elapsed() - asked_ >= 100) {
            asked_ = age_.elapsed();
            window_->activateWindow();
        }
    }
    void end() {
        timer_.stop();
        if (current() == this) current() = nullptr;
        deleteLater();
    }

    QPointer<QCoreApplication> app_ = QCoreApplication::instance();
    QPointer<QWidget> window_;
    QPointer<QWidget> widget_;
    QTimer timer_;
    QElapsedTimer age_;
    qint64 there_ = -1;
    qint64 asked_ = 0;
};

// Gives the keyboard back, once what the user did not ask for has closed
// (whatever the answer), to the window and the widget that had it when it
// came, a floating dock included: the toolkit would activate the box's
// parent, or nothing at all, and the user's next keys would go where they
// cannot see them or nowhere. Only when the program had the keyboard as the
// box closed (the box itself or another of its windows): it never takes the
// keyboard from another program the user went to meanwhile.
class FocusReturn : public QObject {
public:
    explicit FocusReturn(QWidget& box) : box_(&box), parent_(box.parentWidget()) {
        keepToolkitInStep();
        KeyboardReturn* back = KeyboardReturn::current();
        if (back && back->window() && back->window()->isVisible()) {
            // Straight after another box: where that one found the keyboard.
            window_ = back->window();
            widget_ = back->widget();
        } else if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) {
            window_ = active;
            widget_ = QApplication::focusWidget();
        } else if (QWidget* window = systemKeyboard().window; window && window->isVisible()) {
            // The toolkit lost track of where the X server has the keyboard.
            window_ = window;
            widget_ = window->focusWidget();
        }
        delete back;
        box.installEventFilter(this);
    }
    ~FocusReturn() override {
        if (box_) box_->removeEventFilter(this);
        if (!closedActive_) return;
        QWidget* window = home();
        if (!window) return;
        QWidget* widget = widget_ && widget_->window() == window && widget_->isVisible() && widget_->isEnabled()
                              ? widget_.data()
                              : nullptr;
        if (widget) widget->setFocus(Qt::ActiveWindowFocusReason);
        window->activateWindow();
        new KeyboardReturn(window, widget ? widget : window->focusWidget());
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // What had the keyboard as the box closed, before the window system moves it on.
        if (watched == box_ && event->type() == QEvent::Hide) closedActive_ = programHasKeyboard();
        return false;
    }

private:
    // Whether the program (the box included) has the keyboard as the box goes.
    // On X the server tells: unless another program's window has it (the box
    // that had it may have just given it up, to no window). Elsewhere the toolkit.
    static bool programHasKeyboard() {
        if (windowSystemKnown()) return !systemKeyboard().elsewhere;
        if (QApplication::activeWindow()) return true;
        // A window being hidden is no longer the widgets' active one, but still has the keyboard.
        const QWindow* focus = QGuiApplication::focusWindow();
        if (!focus) return false;
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [focus](const QWidget* w) { return w->windowHandle() == focus; });
    }

    // The window to give the keyboard to: the one that had it, or, where the
    // widget that had it now shows in another (a dock re-docked), that one;
    // when it went, the box's parent window, or the main window.
    QWidget* home() const {
        if (widget_ && widget_->isVisible() && widget_->isEnabled() && widget_->window() != box_)
            return widget_->window();
        if (window_ && window_->isVisible() && window_ != box_) return window_;
        QWidget* parent = parent_ ? parent_->window() : nullptr;
        if (parent && parent->isVisible()) return parent;
        QWidget* main = mainWindow();
        return main && main->isVisible() ? main : nullptr;
    }

    QPointer<QWidget> box_;
    QPointer<QWidget> parent_;
    QPointer<QWidget> window_;
    QPointer<QWidget> widget_;
    bool closedActive_ = false;
};

// Around a box, dialog or window the user did not ask for, from before it
// shows until it has closed.
class UnaskedGuard {
public:
    explicit UnaskedGuard(QWidget& shown) : focus_(shown), keys_(shown) {}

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
