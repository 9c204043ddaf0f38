#pragma once
// The keyboard's place as the window system sees it, asked of the toolkit's own
// X connection (the display given with -display included). Elsewhere (no X
// server) these know nothing and do nothing.

#include <QObject>

#include <functional>

class QWidget;

// Whether the program runs on an X server, where the functions below can tell.
bool windowSystemKnown();

// Where the X server has the keyboard, read from it once.
struct SystemKeyboard {
    QWidget* window = nullptr;  // the program's window that has it
    bool elsewhere = false;     // another program's window has it
};
// Nothing where the program does not run on X, and where the keyboard is on
// no window, the screen's root or the window manager's own window.
SystemKeyboard systemKeyboard();

// The toolkit asks the window manager to activate a window by a message to the
// screen's root, which it also listens to: it hears its own request and takes
// it for the window having the keyboard, though the manager may never give it
// (the window went before the manager came to it, or the manager declined).
// The toolkit is then left naming a window the keyboard is not in, and no
// focus event ever puts that right: shortcuts go nowhere until a click. While
// `window` lives, its own requests are not heard back; the X server's focus
// events alone tell the toolkit where the keyboard is.
void hearNoOwnActivation(QWidget& window);

// Asks the window manager to give `window` the keyboard, as a program does
// when the user's work goes on there. (The toolkit sets the X server's focus
// itself, and may be refused, where a window transient for this one had the
// keyboard; where it takes the window for active already, it asks nothing.)
// Where the program does not run on X, or no window manager takes such
// requests, the toolkit's own request.
void askForKeyboard(QWidget& window);

// Whether a mouse button is down now, as the X server has it (false where the
// program does not run on X).
bool systemButtonDown();

// The X server's focus events for the program's top-level windows, as they
// come, for as long as the watch lives (none where the program does not run on X).
class SystemFocusWatch : public QObject {
public:
    // `gained`: a window of the program got the keyboard; `lost`: one lost it;
    // `grabbed`: a window of the program that had it lost it to a grab of the
    // keyboard (a key the window manager takes for its own, a menu).
    SystemFocusWatch(std::function<void(QWidget*)> gained, std::function<void(QWidget*)> lost,
                     std::function<void()> grabbed, QObject* parent = nullptr);
    ~SystemFocusWatch() override;
    SystemFocusWatch(const SystemFocusWatch&) = delete;
    SystemFocusWatch& operator=(const SystemFocusWatch&) = delete;

    void gained(QWidget* window) const { gained_(window); }
    void lost(QWidget* window) const { lost_(window); }
    void grabbed() const { grabbed_(); }

private:
    std::function<void(QWidget*)> gained_;
    std::function<void(QWidget*)> lost_;
    std::function<void()> grabbed_;
};
