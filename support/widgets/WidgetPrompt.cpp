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

// Where the keyboard goes once what the user did not ask for has closed, while
// no window of the program has taken it yet: a box shown straight after
// another (the start-up check's progress, then its news, then its offer)
// finds no active window, and must give the keyboard back where the first found it.
struct KeyboardHome {
    QPointer<QWidget> window;
    QPointer<QWidget> widget;
};

KeyboardHome& pendingHome() {
    static KeyboardHome home;
    static const bool watching = [] {
        // Once a window of the program has the keyboard again, that is where the next box finds it.
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* window) {
            if (window) home = KeyboardHome();
        });
        return true;
    }();
    (void)watching;
    return home;
}

// For a short while after the keyboard was given back to a window, the window
// system's late word on the box that closed (its focus, given and taken in the
// same instant) can leave the toolkit believing that no window has the
// keyboard while the X server has given it to that window: the toolkit is
// then told again.
class KeyboardSettle : public QObject {
public:
    explicit KeyboardSettle(QWidget* window) : QObject(qApp), window_(window) {
        static QPointer<KeyboardSettle> current;
        delete current.data();
        current = this;
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!window_ || ++ticks_ > 40) {
                deleteLater();
                return;
            }
            if (keyboardOutOfStep(window_)) repeatFocusIn(window_);
        });
        timer_.start();
    }

private:
    QPointer<QWidget> window_;
    QTimer timer_;
    int ticks_ = 0;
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
    explicit FocusReturn(QWidget& box)
        : box_(&box),
          parent_(box.parentWidget()),
          window_(QApplication::activeWindow()),
          widget_(QApplication::focusWidget()) {
        if (!window_) {
            // Shown while nothing had the keyboard: straight after another box
            // closed, where that one found it; at the start, nowhere yet.
            const KeyboardHome& home = pendingHome();
            window_ = home.window;
            widget_ = home.widget;
        }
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
        new KeyboardSettle(window);
        pendingHome() = KeyboardHome{window, widget ? widget : window->focusWidget()};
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
    // Whether a window of the program (the box included) has the keyboard: as
    // the toolkit sees it, unless the X server has it on another program's window.
    static bool programHasKeyboard() {
        if (windowSystemFocusElsewhere()) return false;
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
