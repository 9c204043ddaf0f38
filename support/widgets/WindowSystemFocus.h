#pragma once
// The keyboard's place as the window system sees it. Where windows come and go
// in quick succession (a box that closes as soon as it shows), the toolkit can
// be left believing no window of the program has the keyboard while the X
// server has given it to one: that window then takes no shortcut until it is
// clicked. These tell the two apart and bring the toolkit back in step.

class QWidget;

// Whether the program runs on an X server, where the functions below can tell.
bool windowSystemKnown();

// Whether the X server's keyboard focus is on `window`'s native window; false
// where the program does not run on X, or the window has no native window.
bool windowSystemFocusIsOn(const QWidget* window);

// The program's window that has the X server's keyboard focus; null where
// none has, or where the program does not run on X.
QWidget* windowWithSystemFocus();

// Whether the X server's keyboard focus is on a window that is not the
// program's (another program's); false where it cannot tell, and where the
// focus is on no window or the screen's root.
bool windowSystemFocusElsewhere();

// Whether the toolkit has lost track of the keyboard: the X server has it on
// `window` while the toolkit names no shown window of the program as having it.
bool keyboardOutOfStep(const QWidget* window);

// Tells the toolkit again that `window` has the keyboard, as the X server told
// it when the window got it. Only to be used where keyboardOutOfStep says so.
void repeatFocusIn(const QWidget* window);

// From now on, for the life of the program: whenever the toolkit comes to
// name no shown window as having the keyboard (a box that just went, or one
// the toolkit activated after it went), it is checked against the X server
// for a while, and told again where the server has the keyboard. Only on X;
// once is enough.
void keepToolkitInStep();
