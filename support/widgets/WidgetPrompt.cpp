#include "support/widgets/WidgetPrompt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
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
#include "support/widgets/WindowPrompt.h"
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

// While another program has the keyboard, a box the user did not ask for
// waits unshown, and the program asks for the user's attention. Shown then,
// the window manager would keep it behind that program, and the user, back by
// a click on the main window, would find the keys going to a blocked window.
// It shows as any box once the user is back in the program: one of its
// windows has the keyboard, or takes a click or a key. What brought the user
// back answers nothing: the click presses nothing and the keys go nowhere
// until the box shows. A dialog done with meanwhile (a progress whose work
// ended) never shows.
class AwayHold : public QObject {
public:
    explicit AwayHold(QWidget& box) : box_(&box) {
        if (!windowSystemKnown() || !systemKeyboard().elsewhere) return;
        QWidget* parent = box.parentWidget() ? box.parentWidget()->window() : mainWindow();
        if (parent && parent->isVisible()) QApplication::alert(parent);
        holding_ = true;
        modalBefore_ = QApplication::activeModalWidget();
        QEventLoop loop;
        loop_ = &loop;
        qApp->installEventFilter(this);
        SystemFocusWatch watch([this](QWidget*) { back(); }, [](QWidget*) {}, [] {});
        connect(qApp, &QGuiApplication::focusWindowChanged, &loop, [this](QWindow* focus) {
            if (focus) back();
        });
        if (auto* dialog = qobject_cast<QDialog*>(&box))
            connect(dialog, &QDialog::finished, &loop, [this] {
                done_ = true;
                back();
            });
        // A progress shows by itself once its minimum duration is past: not
        // while the user is away (shown, it would take the keyboard from them).
        const QList<QTimer*> timers = box.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        for (QTimer* timer : timers) timer->stop();
        loop.exec();
        loop_ = nullptr;
    }
    ~AwayHold() override {
        if (holding_ && qApp) qApp->removeEventFilter(this);
    }
    AwayHold(const AwayHold&) = delete;
    AwayHold& operator=(const AwayHold&) = delete;

    // Whether the box was done with while it waited, and so is not to show.
    bool done() const { return done_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::Show) {
            // Shown: from here on it blocks what it blocks.
            holding_ = false;
            qApp->removeEventFilter(this);
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            if (!event->spontaneous() || toBoxShownSince(watched)) return false;
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
                event->type() == QEvent::KeyPress)
                back();
            return true;
        default:
            return false;
        }
    }

private:
    void back() {
        back_ = true;
        if (loop_) loop_->quit();
    }

    // Once the user is back, another box that came meanwhile (shown first, as
    // it came last) takes its own input: this one shows after it.
    bool toBoxShownSince(QObject* watched) const {
        QWidget* modal = QApplication::activeModalWidget();
        if (!back_ || !modal || modal == modalBefore_ || !modal->isVisible()) return false;
        if (watched->isWidgetType()) return static_cast<QWidget*>(watched)->window() == modal;
        return watched == modal->windowHandle();
    }

    QPointer<QWidget> box_;
    QPointer<QWidget> modalBefore_;
    QEventLoop* loop_ = nullptr;
    bool back_ = false;
    bool holding_ = false;
    bool done_ = false;
};

// The keyboard on its way back to the window and widget that had it, from the
// moment a box the user did not ask for closed until the user acts (a key, a
// click, a key of the window manager's), the keyboard goes to a window other
// than the box's parent, or a short while has passed. A box shown meanwhile
// (the start-up check's progress, then its news, then its offer) finds it
// here: the window the toolkit or the window manager made active in between
// is not where the user was.
//
// On X the window manager may give the keyboard to the box's parent as the box
// goes, after the request for the window that had it: that move, and only that
// one, is undone, as the X server's focus events tell of it.
class KeyboardReturn : public QObject {
public:
    KeyboardReturn(QWidget* window, QWidget* widget, QWidget* boxParent)
        : QObject(qApp), window_(window), widget_(widget), boxParent_(boxParent) {
        delete current().data();
        current() = this;
        qApp->installEventFilter(this);
        limit_.setSingleShot(true);
        connect(&limit_, &QTimer::timeout, this, &KeyboardReturn::end);
        limit_.start(kLimitMs);
        if (windowSystemKnown()) {
            watch_ = new SystemFocusWatch([this](QWidget* w) { gained(w); }, [this](QWidget*) { lost(); },
                                          [this] { end(); }, this);
        } else {
            // Elsewhere the toolkit's word is the window system's: there once it says so.
            connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
                if (focus && window_ && focus == window_->windowHandle()) end();
            });
        }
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
        // A key or a click is the user's choice: from there on it is theirs.
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) && event->spontaneous())
            end();
        return false;
    }

private:
    static constexpr int kLimitMs = 2000;

    void gained(QWidget* w) {
        if (w == window_) {
            // Once the toolkit has heard of it: where it still names another
            // window (it took this one for blocked as the keyboard came), it is told.
            QTimer::singleShot(0, this, [this] {
                if (window_ && systemKeyboard().window == window_ && QApplication::activeWindow() != window_)
                    askForKeyboard(*window_);
            });
            return;
        }
        // The window manager's move to the box's parent as the box went. A
        // click there is the user's: the manager gives the keyboard on a
        // click before the program hears of the click itself.
        if (w && w == boxParent_ && window_ && window_->isVisible() && !systemButtonDown()) {
            askForKeyboard(*window_);
            return;
        }
        end();
    }
    // Gone to another program: it stays there.
    void lost() {
        if (systemKeyboard().elsewhere) end();
    }
    void end() {
        limit_.stop();
        delete watch_.data();
        if (current() == this) current() = nullptr;
        deleteLater();
    }

    QPointer<QCoreApplication> app_ = QCoreApplication::instance();
    QPointer<QWidget> window_;
    QPointer<QWidget> widget_;
    QPointer<QWidget> boxParent_;
    QPointer<SystemFocusWatch> watch_;
    QTimer limit_;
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
        KeyboardReturn* back = KeyboardReturn::current();
        if (back && back->window() && back->window()->isVisible()) {
            // Straight after another box: where that one found the keyboard.
            window_ = back->window();
            widget_ = back->widget();
        } else if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) {
            window_ = active;
            widget_ = QApplication::focusWidget();
        } else if (QWidget* window = systemKeyboard().window; window && window->isVisible()) {
            // The toolkit has yet to hear where the X server has the keyboard.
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
        askForKeyboard(*window);
        QWidget* parent = parent_ ? parent_->window() : nullptr;
        new KeyboardReturn(window, widget ? widget : window->focusWidget(), parent);
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_ || event->type() != QEvent::Show) return false;
        // What had the keyboard as the box goes: asked as its window is about
        // to be hidden, before the window manager, which gives the keyboard to
        // a window of its choice in its place, hears of it.
        box_->removeEventFilter(this);
        if (QWindow* handle = box_->windowHandle())
            connect(handle, &QWindow::visibleChanged, this, [this](bool visible) {
                if (!visible) closedActive_ = programHasKeyboard();
            });
        return false;
    }

private:
    // Whether the program (the box included) has the keyboard as the box goes.
    // On X the server tells: unless another program's window has it.
    // Elsewhere the toolkit.
    static bool programHasKeyboard() {
        if (windowSystemKnown()) return !systemKeyboard().elsewhere;
        if (QApplication::activeWindow()) return true;
        const QWindow* focus = QGuiApplication::focusWindow();
        if (!focus) return false;
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [focus](const QWidget* w) { return w->windowHandle() == focus; });
    }

    // The window to give the keyboard to: the one that had it, or, where the
    // widget that had it now shows in another (a dock re-docked), that one;
    // when it went, the box's parent window, or the main window. Where a
    // modal window (a dialog, the insert preview) blocks that window, the
    // modal window: the user is there, and the toolkit would take keys given
    // to a blocked window for that window's and lose them.
    QWidget* home() const {
        QWidget* window = nullptr;
        QWidget* parent = parent_ ? parent_->window() : nullptr;
        QWidget* main = mainWindow();
        if (widget_ && widget_->isVisible() && widget_->isEnabled() && widget_->window() != box_)
            window = widget_->window();
        else if (window_ && window_->isVisible() && window_ != box_)
            window = window_;
        else if (parent && parent->isVisible())
            window = parent;
        else if (main && main->isVisible())
            window = main;
        return window ? WindowPrompt::parentFor(window)->window() : nullptr;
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
    explicit UnaskedGuard(QWidget& shown) : away_(shown), focus_(shown), keys_(shown) {}

    // Whether it is to show: not where it was done with while the user was away.
    bool shows() const { return !away_.done(); }

private:
    AwayHold away_;      // first: the user back in the program before anything is taken
    FocusReturn focus_;  // taken before it shows, given back last
    KeyGuard keys_;
};

// Every box, dialog or window the prompt shows: the toolkit hears no request
// of its own to activate it (see hearNoOwnActivation); one the user did not
// ask for is guarded too.
std::unique_ptr<UnaskedGuard> guardIf(bool unasked, QWidget& shown) {
    hearNoOwnActivation(shown);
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
        hearNoOwnActivation(box);
        box.exec();
        return 0;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::NoButton, request.parent);
    const std::vector<QAbstractButton*> buttons = compose(box, request);
    openLinksTelling(box, this);
    const std::unique_ptr<UnaskedGuard> guard = guardIf(request.unasked, box);
    if (!guard || guard->shows()) box.exec();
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
    return !guard || guard->shows() ? dialog.exec() : dialog.result();
}

void WidgetPrompt::runWindow(QWidget& window, bool unasked) {
    const std::unique_ptr<UnaskedGuard> guard = guardIf(unasked, window);
    window.show();
    // Block on events rather than spin: an open window keeps no core busy.
    while (window.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int WidgetPrompt::runProgress(QProgressDialog& dialog, bool unasked) {
    const std::unique_ptr<UnaskedGuard> guard = guardIf(unasked, dialog);
    return !guard || guard->shows() ? dialog.exec() : dialog.result();
}

void WidgetPrompt::showProgress(QProgressDialog& dialog, const std::function<void()>& work) {
    hearNoOwnActivation(dialog);
    dialog.show();
    work();
    dialog.close();
}

QAction* WidgetPrompt::runMenu(QMenu& menu, const QPoint& at) { return menu.exec(at); }
