#pragma once
// Tests under a window manager that frames its windows, as a desktop's does:
// openbox, started on the test's own X display, and an X client of the test's
// own that types as a keyboard types (XTEST: the keys go where the X server's
// focus is), reads where the server's focus is, reads the windows the manager
// manages, and makes a window of another program.
//
// The ctest entries that run them set VELMORA_TEST_WINDOW_MANAGER=openbox; the
// test program's main then starts openbox before its application, and the
// tests skip elsewhere (offscreen, or an X display of someone else's).
//
//   class UnderWindowManager : public testsupport::UnderWindowManagerTest { ... };

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"

namespace testsupport {

// The key that types keysym (unshifted) on the server's keyboard; 0 for none.
inline xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    xcb_keycode_t code = 0;
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !code; ++k)
            if (syms[k * map->keysyms_per_keycode] == keysym) code = xcb_keycode_t(setup->min_keycode + k);
    }
    std::free(map);
    return code;
}

// The display the tests run on: the program's own, which its -display
// argument names where DISPLAY names another (see ForeignDisplay).
inline const char* testDisplay() {
    static const QByteArray display = qgetenv("VELMORA_TEST_DISPLAY");
    return display.isEmpty() ? nullptr : display.constData();
}

// An X client of the test's own on the program's display.
class XClient {
public:
    XClient() : c_(xcb_connect(testDisplay(), &screenNumber_)) {
        if (connected()) {
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
            for (int i = 0; i < screenNumber_ && it.rem; ++i) xcb_screen_next(&it);
            root_ = it.data->root;
        }
    }
    ~XClient() {
        for (xcb_window_t w : made_) xcb_destroy_window(c_, w);
        xcb_disconnect(c_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return xcb_connection_has_error(c_) == 0; }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    // A property of 32-bit values (windows, cardinals).
    std::vector<uint32_t> values(xcb_window_t w, const char* property, xcb_atom_t type) {
        std::vector<uint32_t> out;
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(property), type, 0, 4096), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }
    QString title(xcb_window_t w) {
        QString out;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024), nullptr);
        if (r)
            out = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                    xcb_get_property_value_length(r));
        std::free(r);
        return out;
    }

    // The window the X server sends the keys to.
    xcb_window_t inputFocus() {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t w = r ? r->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(r);
        return w;
    }
    // The window the manager says is active.
    xcb_window_t activeWindow() {
        const auto v = values(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return v.empty() ? xcb_window_t(XCB_WINDOW_NONE) : v[0];
    }
    // The windows the manager manages of one process, newest last.
    std::vector<xcb_window_t> windowsOf(qint64 pid) {
        std::vector<xcb_window_t> out;
        for (uint32_t w : values(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            const auto p = values(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (!p.empty() && qint64(p[0]) == pid) out.push_back(w);
        }
        return out;
    }
    // A window's place on the screen, and its frame's (the manager's window around it).
    QRect geometryOf(xcb_window_t w) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        const QRect r = g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
        std::free(g);
        std::free(t);
        return r;
    }

    // A key (with Control where asked) typed as the keyboard types it.
    void type(xcb_keysym_t keysym, bool control = false) {
        const xcb_keycode_t code = keycodeOf(c_, keysym), ctrl = keycodeOf(c_, 0xffe3 /* Control_L */);
        if (control) fake(XCB_KEY_PRESS, ctrl);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        if (control) fake(XCB_KEY_RELEASE, ctrl);
        sync();
    }
    void typeText(const char* latin) {
        for (const char* p = latin; *p; ++p) type(xcb_keysym_t(static_cast<unsigned char>(*p)));
    }

    // A window of another program, mapped, given the focus through the manager as a click would.
    xcb_window_t makeWindow(const QRect& r, const char* name) {
        const xcb_window_t w = xcb_generate_id(c_);
        const uint32_t mask[] = {XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                          uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, mask);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            uint32_t(std::strlen(name)), name);
        xcb_map_window(c_, w);
        made_.push_back(w);
        sync();
        return w;
    }
    void activate(xcb_window_t w) {
        clientMessage(w, "_NET_ACTIVE_WINDOW", {2 /* from a pager, as the user's own act */, XCB_CURRENT_TIME, 0});
    }
    // Asks the window's program to close it, as its close button does.
    void close(xcb_window_t w) {
        xcb_client_message_event_t e;
        std::memset(&e, 0, sizeof e);
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("WM_PROTOCOLS");
        e.data.data32[0] = atom("WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        sync();
    }

    // Once the server has answered, it has carried out everything sent before.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // The window manager manages it: it put a frame around it, and it shows.
    bool managed(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool shows = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shows && values(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 4;
    }
    // The windows the manager manages, bottom first.
    std::vector<xcb_window_t> stacking() {
        const auto v = values(root_, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        return std::vector<xcb_window_t>(v.begin(), v.end());
    }
    // Whether the manager stacks `upper` above `lower`.
    bool above(xcb_window_t upper, xcb_window_t lower) {
        const auto order = stacking();
        const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }
    // Whether the window's _NET_WM_STATE holds the state named.
    bool hasState(xcb_window_t w, const char* state) {
        const auto states = values(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }
    // The window's _NET_WM_WINDOW_TYPE, e.g. "_NET_WM_WINDOW_TYPE_NORMAL" (its first).
    bool hasType(xcb_window_t w, const char* type) {
        const auto types = values(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
        return !types.empty() && types.front() == atom(type);
    }
    // Gives the keyboard to a window (or XCB_INPUT_FOCUS_POINTER_ROOT, XCB_NONE) as a program may.
    void setInputFocus(xcb_window_t w) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        sync();
    }
    // A key pressed, or let go, alone (a modifier held across other input).
    void keyDown(xcb_keysym_t keysym) {
        fake(XCB_KEY_PRESS, keycodeOf(c_, keysym));
        sync();
    }
    void keyUp(xcb_keysym_t keysym) {
        fake(XCB_KEY_RELEASE, keycodeOf(c_, keysym));
        sync();
    }
    // The pointer moved to a point of the screen, and its left button pressed or released there.
    void pointerTo(const QPoint& at) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(at.x()), int16_t(at.y()), 0);
        sync();
    }
    void press() { button(XCB_BUTTON_PRESS); }
    void release() { button(XCB_BUTTON_RELEASE); }
    // A click of the left button at a place on the screen, as the mouse makes it.
    void click(const QPoint& at) {
        pointerTo(at);
        press();
        release();
    }
    // A click that holds the button a moment, as a hand does, while the program
    // goes on (where a press starts a drag, the drag's loop waits for the release).
    void slowClick(const QPoint& at) {
        pointerTo(at);
        press();
        QTest::qWait(80);
        release();
    }
    // Asks the manager to maximize a window or to give it back its size, as a
    // double click on its title bar does.
    void maximize(xcb_window_t w, bool on) {
        clientMessage(w, "_NET_WM_STATE",
                      {on ? 1u : 0u, atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2});
    }
    // A panel along a side of the screen (a dock window that reserves its
    // strip, as a desktop's task bar does): `strut` is left, right, top, bottom.
    xcb_window_t makePanel(const QRect& r, const std::vector<uint32_t>& strut) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                          uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
        // The partial strut: the four widths, then where along each side it reaches.
        std::vector<uint32_t> partial = strut;
        partial.resize(4);
        const uint32_t along[8] = {uint32_t(r.top()),  uint32_t(r.bottom()), uint32_t(r.top()),  uint32_t(r.bottom()),
                                   uint32_t(r.left()), uint32_t(r.right()),  uint32_t(r.left()), uint32_t(r.right())};
        partial.insert(partial.end(), along, along + 8);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                            uint32_t(partial.size()), partial.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            partial.data());
        xcb_map_window(c_, w);
        made_.push_back(w);
        sync();
        return w;
    }
    // Asks for a window at another place (the manager moves it as its frame's corner).
    void moveWindow(xcb_window_t w, const QPoint& to) {
        const uint32_t at[] = {uint32_t(to.x()), uint32_t(to.y())};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        sync();
    }
    // Takes a window of the client's own away again.
    void destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        for (auto it = made_.begin(); it != made_.end();) it = *it == w ? made_.erase(it) : it + 1;
        sync();
    }
    // The window w lies in: the window manager's frame, for a window it manages.
    xcb_window_t parentOf(xcb_window_t w) {
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        const xcb_window_t parent = r ? r->parent : xcb_window_t(XCB_WINDOW_NONE);
        std::free(r);
        return parent;
    }

private:
    void clientMessage(xcb_window_t w, const char* type, std::vector<uint32_t> data) {
        xcb_client_message_event_t e;
        std::memset(&e, 0, sizeof e);
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom(type);
        for (size_t i = 0; i < data.size() && i < 5; ++i) e.data.data32[i] = data[i];
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        sync();
    }
    void fake(uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(c_, type, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
    void button(uint8_t type) {
        xcb_test_fake_input(c_, type, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        sync();
    }
    int screenNumber_ = 0;
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::vector<xcb_window_t> made_;
};

// openbox on the test's display, for the whole test program. It starts before
// the program's QApplication (GuiTestMain calls startForProgram): the toolkit
// reads which window-manager features there are as it connects, and one that
// found none (no _NET_ACTIVE_WINDOW, no _NET_FRAME_EXTENTS) would activate and
// measure its windows otherwise than the editor does under a desktop.
class WindowManager {
public:
    // Why the tests under a window manager cannot run here; null where they can.
    static const char* unavailable() {
        if (!asked()) return "not the run under a window manager";
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return "not on an X server";
        return instance().running_ ? nullptr : "openbox did not start before the application";
    }
    // Starts it where the run under a window manager is asked for; false where
    // it should have started and did not (the reason goes to stderr).
    static bool startForProgram() {
        if (!asked()) return true;
        WindowManager& wm = instance();
        if (!wm.running_) wm.run();
        if (!wm.running_) std::fprintf(stderr, "openbox did not start: %s\n", wm.why_.c_str());
        return wm.running_;
    }
    // The size of the frame it puts around a window: left, top, right, bottom.
    static QMargins frameOf(xcb_window_t w) {
        XClient x;
        return frameOf(x, w);
    }
    static QMargins frameOf(XClient& x, xcb_window_t w) {
        const auto v = x.values(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        return v.size() == 4 ? QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])) : QMargins();
    }

private:
    static bool asked() {
        return qgetenv("VELMORA_TEST_WINDOW_MANAGER") == "openbox" && qgetenv("QT_QPA_PLATFORM") == "xcb";
    }
    static WindowManager& instance() {
        static WindowManager wm;
        return wm;
    }
    WindowManager() = default;
    ~WindowManager() { end(); }

    void run() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (program.isEmpty() || !home_.isValid()) {
            why_ = program.isEmpty() ? "openbox not found (Debian package openbox)" : "no folder for its home";
            return;
        }
        // Its own home: nothing of a user's desktop (autostart, menus, themes) comes in.
        const QByteArray home = home_.path().toLocal8Bit();
        const QByteArray log = home + "/openbox.log";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "HOME=", 5) && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) &&
                std::strncmp(*e, "XDG_CACHE_HOME=", 15) && std::strncmp(*e, "DISPLAY=", 8))
                env.emplace_back(*e);
        env.push_back(std::string("DISPLAY=") + (testDisplay() ? testDisplay() : qgetenv("DISPLAY").constData()));
        env.push_back("HOME=" + home.toStdString());
        env.push_back("XDG_CONFIG_HOME=" + home.toStdString() + "/config");
        env.push_back("XDG_CACHE_HOME=" + home.toStdString() + "/cache");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray path = program.toLocal8Bit();
        char sm[] = "--sm-disable";
        char* argv[] = {const_cast<char*>(path.constData()), sm, nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        const int spawned = posix_spawn(&pid_, path.constData(), &files, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            pid_ = 0;
            why_ = std::string("cannot start ") + path.constData() + ": " + std::strerror(spawned);
            return;
        }
        // It manages windows once its check window, named on the root, names itself
        // (the root may still name the window of a manager that ran before).
        XClient x;
        const auto alive = [this] { return ::waitpid(pid_, nullptr, WNOHANG) == 0; };
        const auto checked = [&x] {
            const auto check = x.values(x.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
            return !check.empty() && x.values(check[0], "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) == check;
        };
        running_ = x.connected() && waitFor([&] { return alive() && checked(); }, 10000);
        // Named, it may still be starting up, and drop a window mapped meanwhile
        // unmanaged and unmapped: ready once a window of our own, mapped again
        // until it is, comes back framed.
        if (running_) {
            const xcb_window_t probe = x.makeWindow(QRect(0, 0, 40, 40), "probe");
            int tries = 0;
            running_ = waitFor(
                [&] {
                    if (!WindowManager::frameOf(x, probe).isNull()) return true;
                    if (++tries % 50 == 0) {
                        xcb_unmap_window(x.connection(), probe);
                        xcb_map_window(x.connection(), probe);
                        x.sync();
                    }
                    return false;
                },
                20000);
        }
        if (!running_) {
            QFile out(QString::fromLocal8Bit(log));
            why_ = out.open(QIODevice::ReadOnly) ? out.readAll().toStdString() : std::string("no output");
            end();
        }
    }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        QDeadlineTimer deadline(3000);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (deadline.hasExpired()) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            ::usleep(10000);
        }
        pid_ = 0;
        running_ = false;
    }

    QTemporaryDir home_;
    pid_t pid_ = 0;
    bool running_ = false;
    std::string why_;
};

// Where VELMORA_TEST_FOREIGN_DISPLAY=1: the program is given its display with
// -display, while DISPLAY names an X server of another's, started here, where
// another program has the keyboard. Whatever asks DISPLAY's server where the
// keyboard is, rather than the program's own, is told another program has it.
class ForeignDisplay {
public:
    // Called by the test program's main before its application: returns the
    // arguments to hand the application (-display added), or none where not asked.
    static bool arrange(std::vector<char*>& args) {
        if (qgetenv("VELMORA_TEST_FOREIGN_DISPLAY") != "1") return true;
        ForeignDisplay& foreign = instance();
        const QByteArray own = qgetenv("DISPLAY");
        if (!foreign.start()) return false;
        qputenv("VELMORA_TEST_DISPLAY", own);
        qputenv("DISPLAY", foreign.display_);
        foreign.own_ = own;
        args.push_back(const_cast<char*>("-display"));
        args.push_back(foreign.own_.data());
        return true;
    }

private:
    static ForeignDisplay& instance() {
        static ForeignDisplay foreign;
        return foreign;
    }
    ForeignDisplay() = default;
    ~ForeignDisplay() { stop(); }

    // A server that dies as it starts (two servers of a parallel run racing
    // for a number) is started again; what the last one said goes to stderr.
    bool start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::string why;
            if (startOnce(why)) return true;
            std::fprintf(stderr, "the foreign display did not start: %s\n", why.c_str());
            stop();
        }
        return false;
    }
    void stop() {
        if (client_) xcb_disconnect(client_);
        client_ = nullptr;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    bool startOnce(std::string& why) {
        if (!log_.isValid()) {
            why = "no folder for its log";
            return false;
        }
        const QByteArray log = log_.filePath(QStringLiteral("xvfb.log")).toLocal8Bit();
        const auto said = [&log] {
            QFile f(QString::fromLocal8Bit(log));
            return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
        };
        int fds[2];
        if (::pipe(fds) != 0) {
            why = std::string("no pipe: ") + std::strerror(errno);
            return false;
        }
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addclose(&files, fds[0]);
        posix_spawn_file_actions_adddup2(&files, fds[1], 3);
        posix_spawn_file_actions_addopen(&files, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        char xvfb[] = "Xvfb", displayfd[] = "-displayfd", three[] = "3", nolisten[] = "-nolisten", tcp[] = "tcp";
        char* argv[] = {xvfb, displayfd, three, nolisten, tcp, nullptr};
        const int spawned = posix_spawnp(&pid_, "Xvfb", &files, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&files);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            ::close(fds[0]);
            why = std::string("cannot start Xvfb: ") + std::strerror(spawned);
            return false;
        }
        // The server writes its display number, then a new line, once it listens.
        QByteArray number;
        char c = 0;
        for (;;) {
            const ssize_t got = ::read(fds[0], &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.trimmed().isEmpty()) {
            why = "Xvfb named no display: " + said();
            return false;
        }
        display_ = ":" + number.trimmed();
        // Another program's window there has the keyboard.
        client_ = xcb_connect(display_.constData(), nullptr);
        if (xcb_connection_has_error(client_)) {
            why = "cannot connect to " + display_.toStdString() + ": " + said();
            return false;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(client_)).data;
        const xcb_window_t w = xcb_generate_id(client_);
        xcb_create_window(client_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(client_, w);
        xcb_set_input_focus(client_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(client_, xcb_get_input_focus(client_), nullptr));
        return true;
    }

    QTemporaryDir log_;
    pid_t pid_ = 0;
    QByteArray display_;
    QByteArray own_;
    xcb_connection_t* client_ = nullptr;
};

// The fixture of a suite of tests under the window manager: each test is
// skipped where it cannot run.
class UnderWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = WindowManager::unavailable()) GTEST_SKIP() << why;
        ASSERT_TRUE(x.connected());
    }

    // Where the window's frame is on the screen, as the X server has it: the
    // client area with the frame the manager put around it, once it did.
    QRect frameOnScreen(QWidget& w) {
        const xcb_window_t id = xcb_window_t(w.winId());
        QMargins frame;
        waitFor([&] { return !(frame = WindowManager::frameOf(x, id)).isNull(); }, 20000);
        return x.geometryOf(id).marginsAdded(frame);
    }
    // Where a window, its floating dock and another program's window are in
    // the window manager's stack, bottom first (-1: not in it).
    struct Stacked {
        int window = -1, dock = -1, other = -1;
    };
    Stacked stacked(QWidget& window, QWidget& dock, xcb_window_t other = XCB_WINDOW_NONE) {
        Stacked at;
        const std::vector<uint32_t> order = x.stacking();
        for (int i = 0; i < int(order.size()); ++i) {
            if (order[size_t(i)] == uint32_t(window.winId())) at.window = i;
            if (dock.isWindow() && order[size_t(i)] == uint32_t(dock.winId())) at.dock = i;
            if (other != XCB_WINDOW_NONE && order[size_t(i)] == other) at.other = i;
        }
        return at;
    }
    // A dock of `window`'s restored layout, shown floating where it was
    // (`dockAt`), is above the window, and stays above it when the window is
    // clicked on its title bar (its frame at (100,80)), clicked in, or moved,
    // each after another program's window came on top; the screen is then
    // written to the screenshot `picture`.
    void expectDockStaysAbove(QWidget& window, QWidget& dock, const QPoint& dockAt, const QString& picture) {
        ASSERT_TRUE(waitFor([&] { return dock.isVisible() && stacked(window, dock).dock >= 0; }))
            << "the dock never shown";
        EXPECT_EQ(x.geometryOf(xcb_window_t(dock.winId())).topLeft(), dockAt) << "the dock where it was";
        EXPECT_TRUE(waitFor([&] {
            const Stacked at = stacked(window, dock);
            return at.window >= 0 && at.dock > at.window;
        })) << "shown below its window";

        const xcb_window_t other = x.makeWindow(QRect(320, 300, 600, 400), "another program");
        // Over the middle of the window, clear of its title bar and of the place clicked.
        x.moveWindow(other, QPoint(320, 300));
        ASSERT_TRUE(waitFor([&] { return x.geometryOf(other).top() >= 300 && x.geometryOf(other).left() >= 320; }));
        const struct {
            const char* what;
            std::function<void()> act;
            QPoint at;  // where the frame is after it
            bool raises;
        } acts[] = {
            {"a click on its title bar",
             [&] {
                 const QRect frame = frameOnScreen(window);
                 const int title = window.geometry().top() - window.frameGeometry().top();
                 x.click(QPoint(frame.center().x(), frame.top() + title / 2));
             },
             QPoint(100, 80), true},
            {"a click in it", [&] { x.click(window.mapToGlobal(QPoint(40, window.height() / 2))); }, QPoint(100, 80),
             true},
            {"moved", [&] { x.moveWindow(xcb_window_t(window.winId()), QPoint(160, 120)); }, QPoint(160, 120), false},
        };
        for (const auto& a : acts) {
            SCOPED_TRACE(a.what);
            if (a.raises) {
                x.activate(other);
                ASSERT_TRUE(waitFor([&] {
                    const Stacked at = stacked(window, dock, other);
                    return at.other > at.window && at.other > at.dock;
                })) << "the other program's window on top";
            }
            a.act();
            // Raised by a click: the window comes above the other program's.
            ASSERT_TRUE(waitFor([&] {
                const Stacked at = stacked(window, dock, other);
                return !a.raises || at.window > at.other;
            }));
            // Moved as asked: the manager takes the place for the frame's or the client's as the hints say.
            QPoint place;
            EXPECT_TRUE(waitFor([&] {
                return (place = frameOnScreen(window).topLeft()) == a.at ||
                       x.geometryOf(xcb_window_t(window.winId())).topLeft() == a.at;
            })) << "not where the act left it: "
                << place.x() << "," << place.y();
            const Stacked at = stacked(window, dock, other);
            EXPECT_GT(at.dock, at.window) << "the dock dropped below its window";
        }
        QTest::qWait(300);  // repainted where the other window lay, for the picture alone
        QGuiApplication::primaryScreen()->grabWindow(0).save(screenshotPath(picture));
        x.destroy(other);
    }
    // Shows the window and reads where the window manager first put its frame
    // as it mapped it, before the program hears of the frame (and so before
    // anything the program does once framed).
    QRect showMapped(QWidget& w) {
        w.show();
        const xcb_window_t id = xcb_window_t(w.winId());
        for (int i = 0; i < 2000 && !x.managed(id); ++i) QThread::msleep(10);
        return x.geometryOf(id).marginsAdded(WindowManager::frameOf(x, id));
    }
    // The window manager maximizes the window while the program is busy: the
    // program hears nothing until the X server has the window maximized, and
    // its connection has then read what the server sent it meanwhile (the
    // state's change included). A step of the maximizing the test has the
    // program hear now comes before that word, as to a busy program.
    void maximizeWhileBusy(QWidget& w) {
        const xcb_window_t id = xcb_window_t(w.winId());
        x.maximize(id, true);
        for (int i = 0; i < 500 && !x.hasState(id, "_NET_WM_STATE_MAXIMIZED_VERT"); ++i) QThread::msleep(10);
        ASSERT_TRUE(x.hasState(id, "_NET_WM_STATE_MAXIMIZED_VERT"));
        // Sent before the answer to the test's own question: the toolkit's reader takes it in meanwhile.
        QThread::msleep(100);
    }
    // Shown, exposed and framed.
    void showFramed(QWidget& w) {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 20000));
        ASSERT_TRUE(waitFor([&] { return w.frameGeometry() != w.geometry(); }, 20000)) << "never framed";
        QTest::qWait(100);  // what the manager does next (its placement) settles
    }

    XClient x;
};

}  // namespace testsupport
