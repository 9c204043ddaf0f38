#include "support/widgets/NormalGeometry.h"

#include <QtWidgets/private/qwidget_p.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "support/widgets/ToolkitX.h"

// The toolkit's per-window private data is written below as this release lays
// it out; the configure step refuses any other.
#if QT_VERSION != QT_VERSION_CHECK(5, 15, 8)
#error "NormalGeometry.cpp writes QTLWExtra::normalGeometry as Qt 5.15.8 lays it out"
#endif

namespace {

// The toolkit's own connection and its atoms.
xcb_connection_t* connection() { return toolkitConnection(); }
xcb_atom_t atom(xcb_connection_t* c, const char* name) { return internAtom(c, name); }

// The window's state property and the states in it that hold the window's
// geometry for the window manager's (one X server for the process's life).
struct StateAtoms {
    explicit StateAtoms(xcb_connection_t* c)
        : property(atom(c, "_NET_WM_STATE")),
          held{atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"), atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
               atom(c, "_NET_WM_STATE_FULLSCREEN")} {}
    xcb_atom_t property;
    xcb_atom_t held[3];
};

const StateAtoms& stateAtoms(xcb_connection_t* c) {
    static const StateAtoms atoms(c);
    return atoms;
}

// Whether the X server has `window` maximized or full screen now (false where
// no window manager says so).
bool systemHoldsMaximized(xcb_connection_t* c, xcb_window_t window) {
    const StateAtoms& a = stateAtoms(c);
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, a.property, XCB_ATOM_ATOM, 0, 64), nullptr);
    bool maximized = false;
    if (r) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        const int n = xcb_get_property_value_length(r) / 4;
        maximized = std::any_of(atoms, atoms + n, [&a](xcb_atom_t s) {
            return s != XCB_ATOM_NONE && std::find(std::begin(a.held), std::end(a.held), s) != std::end(a.held);
        });
    }
    std::free(r);
    return maximized;
}

// As a window is maximized, the toolkit takes the geometry it last heard for
// the normal one. Heard while the X server already had the window maximized,
// that geometry is a step of the window manager's maximizing: the last one
// heard while the window was not maximized is put in its place. The server's
// word is heard as its state property changes (the toolkit's windows listen
// for property changes), read once as a native window is first seen, and
// never asked at a move or resize (a round trip per step of a drag).
class NormalGeometryKeeper : public QObject, public QAbstractNativeEventFilter {
public:
    static constexpr const char* name = "velmora-normal-geometry";
    explicit NormalGeometryKeeper(QWidget& window) : QObject(&window), window_(window) {
        setObjectName(QLatin1String(name));
        window.installEventFilter(this);
        if (connection()) qApp->installNativeEventFilter(this);
    }
    ~NormalGeometryKeeper() override {
        if (connection() && qApp) qApp->removeNativeEventFilter(this);
    }
    NormalGeometryKeeper(const NormalGeometryKeeper&) = delete;
    NormalGeometryKeeper& operator=(const NormalGeometryKeeper&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t" || native_ == XCB_WINDOW_NONE) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
        xcb_connection_t* c = connection();
        if (c && p->window == native_ && p->atom == stateAtoms(c).property)
            systemMaximized_ = p->state == XCB_PROPERTY_NEW_VALUE && systemHoldsMaximized(c, native_);
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        const bool held = window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize: {
            if (held) return false;
            follow();
            if (window_.isVisible() && systemMaximized_) {
                late_ = window_.geometry();
            } else {
                kept_ = window_.geometry();
                late_ = QRect();
            }
            return false;
        }
        case QEvent::WindowStateChange: {
            QTLWExtra* top = QWidgetPrivate::get(&window_)->maybeTopData();
            if (held && top && late_.isValid() && kept_.isValid() && top->normalGeometry == late_)
                top->normalGeometry = kept_;
            late_ = QRect();
            return false;
        }
        default:
            return false;
        }
    }

private:
    // The window's state read once for each native window it has: its changes are heard from then on.
    void follow() {
        xcb_connection_t* c = connection();
        const QWindow* handle = window_.windowHandle();
        const xcb_window_t native =
            c && handle && handle->handle() ? xcb_window_t(handle->winId()) : xcb_window_t(XCB_WINDOW_NONE);
        if (native == native_) return;
        native_ = native;
        systemMaximized_ = native != XCB_WINDOW_NONE && systemHoldsMaximized(c, native);
    }

    QWidget& window_;
    xcb_window_t native_ = XCB_WINDOW_NONE;
    bool systemMaximized_ = false;  // as the window's state property last said
    QRect kept_;                    // heard while the window was not maximized
    QRect late_;                    // heard since, while the X server had it maximized
};

}  // namespace

void keepNormalGeometry(QWidget& window) {
    if (!window.findChild<QObject*>(QLatin1String(NormalGeometryKeeper::name), Qt::FindDirectChildrenOnly))
        new NormalGeometryKeeper(window);
}
