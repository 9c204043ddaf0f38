#pragma once
// Pages the editor opens in the system's browser. An address counts as opened
// only once the system's opener says so; where it cannot be opened, the user
// is told the address in a box from which it can be copied, and the editor
// carries on.

#include <QUrl>

#include <functional>

class IPrompt;
class QWidget;

// Hands an address to a browser; whether one took it.
using UrlOpener = std::function<bool(const QUrl&)>;

// The browser every address goes to: the system's, unless a test set
// another; null sets the system's back.
void setUrlOpener(UrlOpener open);

// How long the system's opener (xdg-open) is given to fail, in milliseconds:
// one that exits non-zero within it found no browser, one still running then
// has handed the address on. Tests shorten it; below 0 sets the default back.
void setOpenerWaitMs(int ms);

// Opens url in that browser. When none takes it, a box over parent tells the
// address through prompt (null: there is nobody to tell). Whether a browser
// took it. The system's opener is waited for with the events running, so the
// windows stay alive meanwhile; the user's clicks and keys are held back until
// the wait is over and delivered then.
bool openUrlOrTell(IPrompt* prompt, QWidget* parent, const QUrl& url);
