#include "support/widgets/WindowSystemFocus.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "support/widgets/ToolkitX.h"

namespace {

// The toolkit's own connection and its atoms.
xcb_connection_t* connection() { return toolkitConnection(); }
xcb_atom_t atom(xcb_connection_t* c, const char* name) { return internAtom(c, name); }

// The atom of the request to activate a window (one X server for the
// process's life).
xcb_atom_t activeWindowAtom(xcb_connection_t* c) {
    static const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    return active;
}

xcb_window_t nativeOf(const QWidget* window) {
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && handle->handle() ? xcb_window_t(handle->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

QWidget* topLevelOf(xcb_window_t native) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto it = std::find_if(windows.begin(), windows.end(), [native](const QWidget* w) {
        return native != XCB_WINDOW_NONE && nativeOf(w) == native;
    });
    return it == windows.end() ? nullptr : *it;
}

// The window a window manager names as its own on a screen's root (where it
// keeps the keyboard while no window has it); none without a manager.
xcb_window_t managersOwn(xcb_connection_t* c, xcb_window_t root) {
    static const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const xcb_window_t own = r && xcb_get_property_value_length(r) == 4
                                 ? *static_cast<const xcb_window_t*>(xcb_get_property_value(r))
                                 : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return own;
}

// The window the X server sends the keys to: a window other than a root, or none.
xcb_window_t systemFocus(xcb_connection_t* c) {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    if (focus == XCB_INPUT_FOCUS_POINTER_ROOT) return XCB_WINDOW_NONE;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == focus) return XCB_WINDOW_NONE;
    return focus;
}

// Marks the word to the toolkit alone that one of its windows has the
// keyboard (sent to that window, which the window manager does not hear).
constexpr uint32_t kToolkitOnly = 0x564c4d4bu;

// A request to activate `native`, as an X event goes on the wire (32 bytes,
// whatever its own struct holds).
union ActivationMessage {
    ActivationMessage(xcb_window_t native, xcb_atom_t active) : wire{} {
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = native;
        message.type = active;
    }
    xcb_client_message_event_t message;
    char wire[32];
};

// Tells the toolkit that the X server has the keyboard on `native`, as the
// toolkit hears its own activation requests.
void tellToolkit(xcb_connection_t* c, xcb_window_t native, xcb_atom_t active) {
    ActivationMessage e(native, active);
    e.message.data.data32[3] = kToolkitOnly;
    xcb_send_event(c, 0, native, XCB_EVENT_MASK_NO_EVENT, e.wire);
    xcb_flush(c);
}

// Hears the X server's events before the toolkit does, while anyone listens:
// it drops the program's own activation requests for the windows that asked
// not to hear them, and tells the watches of focus changes.
class Hearing : public QAbstractNativeEventFilter {
public:
    static Hearing& instance() {
        static Hearing hearing;
        return hearing;
    }
    void mute(QWidget& window) {
        if (std::find(muted_.begin(), muted_.end(), &window) != muted_.end()) return;
        muted_.emplace_back(&window);
        QObject::connect(&window, &QObject::destroyed, [this, w = &window] {
            muted_.erase(std::remove(muted_.begin(), muted_.end(), w), muted_.end());
            update();
        });
        update();
    }
    void add(SystemFocusWatch* watch) {
        watches_.push_back(watch);
        update();
    }
    void remove(SystemFocusWatch* watch) {
        watches_.erase(std::remove(watches_.begin(), watches_.end(), watch), watches_.end());
        update();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* m = static_cast<const xcb_client_message_event_t*>(message);
            return m->type == activeWindowAtom(connection()) && m->data.data32[3] != kToolkitOnly &&
                   std::any_of(muted_.begin(), muted_.end(),
                               [m](const QWidget* w) { return nativeOf(w) == m->window; });
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto* f = static_cast<const xcb_focus_in_event_t*>(message);
            // The pointer's own focus moves no keyboard, nor does a grab's end.
            if (f->detail == XCB_NOTIFY_DETAIL_POINTER || f->mode == XCB_NOTIFY_MODE_UNGRAB) return false;
            QWidget* window = topLevelOf(f->event);
            if (!window) return false;
            const bool in = (event->response_type & 0x7f) == XCB_FOCUS_IN;
            if (in && f->mode == XCB_NOTIFY_MODE_GRAB) return false;
            // A watch told may end, and with it others: told from a copy.
            const std::vector<SystemFocusWatch*> watches = watches_;
            for (SystemFocusWatch* watch : watches) {
                if (std::find(watches_.begin(), watches_.end(), watch) == watches_.end()) continue;
                if (f->mode == XCB_NOTIFY_MODE_GRAB)
                    watch->grabbed();
                else if (in)
                    watch->gained(window);
                else
                    watch->lost(window);
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    // Installed while anyone listens, and only then.
    void update() {
        const bool wanted = !muted_.empty() || !watches_.empty();
        if (wanted == installed_ || !qApp) return;
        if (wanted)
            qApp->installNativeEventFilter(this);
        else
            qApp->removeNativeEventFilter(this);
        installed_ = wanted;
    }

    std::vector<QWidget*> muted_;
    std::vector<SystemFocusWatch*> watches_;
    bool installed_ = false;
};

}  // namespace

bool windowSystemKnown() { return connection() != nullptr; }

SystemKeyboard systemKeyboard() {
    SystemKeyboard keyboard;
    xcb_connection_t* c = connection();
    const xcb_window_t focus = c ? systemFocus(c) : xcb_window_t(XCB_WINDOW_NONE);
    if (focus == XCB_WINDOW_NONE) return keyboard;
    keyboard.window = topLevelOf(focus);
    if (keyboard.window) return keyboard;
    // Every window a client makes carries that client's part of the id: what
    // is neither the program's nor the window manager's (which holds the
    // keyboard for a moment as a window goes) is another program's.
    const uint32_t client = ~xcb_get_setup(c)->resource_id_mask;
    const auto sameClient = [client, focus](xcb_window_t w) {
        return w != XCB_WINDOW_NONE && (w & client) == (focus & client);
    };
    const QWidgetList windows = QApplication::topLevelWidgets();
    keyboard.elsewhere =
        std::none_of(windows.begin(), windows.end(), [&](const QWidget* w) { return sameClient(nativeOf(w)); });
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (sameClient(managersOwn(c, it.data->root))) keyboard.elsewhere = false;
    return keyboard;
}

void hearNoOwnActivation(QWidget& window) {
    if (windowSystemKnown()) Hearing::instance().mute(window);
}

void askForKeyboard(QWidget& window) {
    xcb_connection_t* c = connection();
    const xcb_window_t native = nativeOf(&window);
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    const xcb_window_t root = c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : xcb_window_t(XCB_NONE);
    const xcb_atom_t active = c ? activeWindowAtom(c) : xcb_atom_t(XCB_ATOM_NONE);
    bool managerTakesIt = false;
    if (c && native != XCB_WINDOW_NONE) {
        const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
        if (r) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            managerTakesIt = std::find(atoms, atoms + xcb_get_property_value_length(r) / 4, active) !=
                             atoms + xcb_get_property_value_length(r) / 4;
        }
        std::free(r);
    }
    // Where the X server has the keyboard there already, no focus event will
    // come: the toolkit is told (even of a window whose own requests it does
    // not hear), else it goes on naming the window it took for active before,
    // one the keyboard left while a box blocked this one, say.
    const bool there = c && native != XCB_WINDOW_NONE && systemFocus(c) == native;
    if (!managerTakesIt) {
        handle->requestActivate();
        if (there) tellToolkit(c, native, active);
        return;
    }
    ActivationMessage e(native, active);
    e.message.data.data32[0] = 1;  // from an application
    e.message.data.data32[1] = QX11Info::appTime();
    e.message.data.data32[2] = nativeOf(QApplication::activeWindow());
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, e.wire);
    if (there) tellToolkit(c, native, active);
    xcb_flush(c);
}

bool systemButtonDown() {
    xcb_connection_t* c = connection();
    if (!c) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const bool down = r && (r->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
    std::free(r);
    return down;
}

SystemFocusWatch::SystemFocusWatch(std::function<void(QWidget*)> gained, std::function<void(QWidget*)> lost,
                                   std::function<void()> grabbed, QObject* parent)
    : QObject(parent), gained_(std::move(gained)), lost_(std::move(lost)), grabbed_(std::move(grabbed)) {
    if (windowSystemKnown()) Hearing::instance().add(this);
}

SystemFocusWatch::~SystemFocusWatch() { Hearing::instance().remove(this); }
