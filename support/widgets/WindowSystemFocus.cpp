#include "support/widgets/WindowSystemFocus.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

}  // namespace

bool windowSystemFocusIsOn(const QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t native = nativeOf(window);
    if (!c || native == XCB_WINDOW_NONE) return false;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool on = reply && reply->focus == native;
    std::free(reply);
    return on;
}

bool windowSystemFocusElsewhere() {
    xcb_connection_t* c = connection();
    if (!c) return false;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    if (focus == XCB_WINDOW_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == focus) return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::none_of(windows.begin(), windows.end(), [focus](const QWidget* w) { return nativeOf(w) == focus; });
}

bool keyboardOutOfStep(const QWidget* window) {
    if (!window || !window->isVisible()) return false;
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible()) return false;
    return windowSystemFocusIsOn(window);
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
