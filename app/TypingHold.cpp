/*
 * Keeps the document held while keys arrive and lets go once they stop. An application-wide event
 * filter takes the hold at the first key and restarts a single-shot timer at each one; its timeout
 * drops the hold.
 */
#include "app/TypingHold.h"

#include <QCoreApplication>
#include <QEvent>

#include "support/core/Prompt.h"

TypingHold::TypingHold(IPrompt& prompt, QObject* parent) : QObject(parent), prompt_(prompt) {
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, [this] { held_.reset(); });
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TypingHold::~TypingHold() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool TypingHold::eventFilter(QObject* watched, QEvent* event) {
    // A shortcut's key comes as ShortcutOverride first, and sometimes alone.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType()) {
        if (!held_) held_ = prompt_.holdDocument();
        quiet_.start(keyQuietMs());
    }
    // False lets the key travel on.
    return false;
}
