#include "support/widgets/WindowSystemFocus.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// A connection of its own to the program's X server, made on first use and
// kept for the process: the toolkit's own is not reachable without its private headers.
xcb_connection_t* connection() {
    static xcb_connection_t* const c = [] {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return static_cast<xcb_connection_t*>(nullptr);
        xcb_connection_t* made = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(made)) {
            xcb_disconnect(made);
            return static_cast<xcb_connection_t*>(nullptr);
        }
        return made;
    }();
    return c;
}

xcb_window_t nativeOf(const QWidget* window) {
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && handle->handle() ? xcb_window_t(handle->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

// The window a window manager names as its own on a screen's root (where it
// keeps the keyboard while no window has it); none without a manager.
xcb_window_t managersOwn(xcb_connection_t* c, xcb_window_t root) {
    static const xcb_atom_t check = [c] {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }();
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const xcb_window_t own = r && xcb_get_property_value_length(r) == 4
                                 ? *static_cast<const xcb_window_t*>(xcb_get_property_value(r))
                                 : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return own;
}

// The window the X server sends the keys to: none, its root, or a window
// (neither the root nor the window manager's own, which holds it while no window has it).
xcb_window_t systemFocus(xcb_connection_t* c) {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    if (focus == XCB_INPUT_FOCUS_POINTER_ROOT) return XCB_WINDOW_NONE;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == focus || managersOwn(c, it.data->root) == focus) return XCB_WINDOW_NONE;
    return focus;
}

}  // namespace

bool windowSystemKnown() { return connection() != nullptr; }

SystemKeyboard systemKeyboard() {
    SystemKeyboard keyboard;
    xcb_connection_t* c = connection();
    const xcb_window_t focus = c ? systemFocus(c) : xcb_window_t(XCB_WINDOW_NONE);
    if (focus == XCB_WINDOW_NONE) return keyboard;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (nativeOf(w) == focus) keyboard.window = w;
    if (keyboard.window) return keyboard;
    // Every window a client makes carries that client's part of the id: what
    // is neither the program's nor the window manager's (which holds the
    // keyboard for a moment as a window goes) is another program's.
    const uint32_t client = ~xcb_get_setup(c)->resource_id_mask;
    const auto sameClient = [client, focus](xcb_window_t w) {
        return w != XCB_WINDOW_NONE && (w & client) == (focus & client);
    };
    keyboard.elsewhere =
        std::none_of(windows.begin(), windows.end(), [&](const QWidget* w) { return sameClient(nativeOf(w)); });
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (sameClient(managersOwn(c, it.data->root))) keyboard.elsewhere = false;
    return keyboard;
}

bool toolkitNamesNoWindow() {
    const QWindow* focus = QGuiApplication::focusWindow();
    return !focus || !focus->isVisible();
}

void repeatFocusIn(const QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t native = nativeOf(window);
    if (!c || native == XCB_WINDOW_NONE) return;
    // An X event is 32 bytes on the wire, whatever its own struct holds.
    union {
        xcb_focus_in_event_t focusIn;
        char wire[32];
    } e;
    std::memset(&e, 0, sizeof e);
    e.focusIn.response_type = XCB_FOCUS_IN;
    e.focusIn.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    e.focusIn.event = native;
    e.focusIn.mode = XCB_NOTIFY_MODE_NORMAL;
    // No event mask: to the client that made the window (this program) alone.
    xcb_send_event(c, 0, native, 0, e.wire);
    xcb_flush(c);
}

namespace {

// Checks soon after the toolkit's focus went to no shown window, and a few
// times more as the window system's late word comes in.
class InStep : public QObject {
public:
    explicit InStep(QCoreApplication* app) : QObject(app) {
        app->installEventFilter(this);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &InStep::check);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            if (!focus || !focus->isVisible()) {
                checks_ = 0;
                timer_.start(kPauses[0]);
            }
        });
    }

protected:
    // A key the X server sent to a window is proof that the window has the
    // keyboard: where the toolkit names no window as active by then, it would
    // take that key for no shortcut, so it is told at once.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !event->spontaneous()) return false;
        const QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible()) return false;
        QWidget* window = nullptr;
        if (watched->isWidgetType())
            window = static_cast<QWidget*>(watched)->window();
        else if (auto* handle = qobject_cast<QWindow*>(watched))
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == handle) window = w;
        if (window && window->isVisible() && systemKeyboard().window == window) {
            QApplication::setActiveWindow(window);
            repeatFocusIn(window);
        }
        return false;
    }

private:
    static constexpr int kPauses[] = {30, 60, 120, 250, 500, 1000};

    void check() {
        if (!toolkitNamesNoWindow()) return;
        QWidget* window = systemKeyboard().window;
        if (window && window->isVisible()) repeatFocusIn(window);
        if (++checks_ >= int(std::size(kPauses))) return;
        timer_.start(kPauses[checks_]);
    }

    QTimer timer_;
    int checks_ = 0;
};

}  // namespace

void keepToolkitInStep() {
    static QPointer<InStep> watching;
    if (watching || !windowSystemKnown() || !QCoreApplication::instance()) return;
    watching = new InStep(QCoreApplication::instance());
}
