#pragma once
// The keyboard's place as the window system sees it. Where windows come and go
// in quick succession (a box that closes as soon as it shows), the toolkit can
// be left believing no window of the program has the keyboard while the X
// server has given it to one: that window then takes no shortcut until it is
// clicked. These tell the two apart and bring the toolkit back in step.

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

// Whether the toolkit names no shown window of the program as having the
// keyboard; where the X server has it on one of them, the toolkit has lost track.
bool toolkitNamesNoWindow();

// Tells the toolkit again that `window` has the keyboard, as the X server told
// it when the window got it. Only for a window the X server has given the
// keyboard while the toolkit lost track.
void repeatFocusIn(const QWidget* window);

// From now on, for the life of the program: whenever the toolkit comes to
// name no shown window as having the keyboard (a box that just went, or one
// the toolkit activated after it went), it is checked against the X server
// for a while, and told again where the server has the keyboard. Only on X;
// once is enough.
void keepToolkitInStep();
