// Connects to the X display of its environment (DISPLAY, XAUTHORITY) and prints
// the display and the screens Qt finds there ("screen 1280x1024+0+0"). Fails
// where it cannot connect, and where its arguments list screen sizes
// ("1280x1024 1024x768") and Qt finds others.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    std::printf("display %s\n", display ? display : "(none)");
    // Qt aborts where it cannot connect; a refused client is an answer here.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool connected = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (!connected) {
        std::printf("cannot connect\n");
        return 1;
    }

    QGuiApplication app(argc, argv);
    QStringList sizes;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        sizes << QStringLiteral("%1x%2").arg(g.width()).arg(g.height());
        std::printf("screen %dx%d+%d+%d\n", g.width(), g.height(), g.x(), g.y());
    }
    const QStringList expected = app.arguments().mid(1);
    if (!expected.isEmpty() && sizes != expected) {
        std::printf("expected screens %s\n", qPrintable(expected.join(QLatin1Char(' '))));
        return 1;
    }
    return 0;
}
