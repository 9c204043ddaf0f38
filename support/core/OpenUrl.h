#pragma once
// Pages the editor opens in the system's browser. Where no browser can be
// started, the user is told the address in a box from which it can be copied,
// and the editor carries on.

#include <QUrl>

#include <functional>

class IPrompt;
class QWidget;

// Hands an address to a browser; whether one took it.
using UrlOpener = std::function<bool(const QUrl&)>;

// The browser every address goes to: the system's, unless a test set
// another; null sets the system's back.
void setUrlOpener(UrlOpener open);

// Opens url in that browser. When none takes it, a box over parent tells the
// address through prompt (null: there is nobody to tell). Whether a browser
// took it.
bool openUrlOrTell(IPrompt* prompt, QWidget* parent, const QUrl& url);
