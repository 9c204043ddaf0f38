#pragma once
// Stands in for the system's opener (xdg-open) while it lives: a small script
// of the kind asked for, alone on PATH, records every address it is started
// with, and the display it is started on. The wait for the opener is
// shortened meanwhile. A stand-in that keeps running is let go, and waited
// for, when the stand-in ends.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "support/core/EventWait.h"
#include "support/core/OpenUrl.h"

namespace testsupport {

class OpenerStandIn {
public:
    enum Kind {
        Opens,           // hands the address on and exits 0
        FindsNoBrowser,  // exits 3, as xdg-open does with no browser behind it
        KeepsRunning,    // still running when the wait ends, as with a browser in the foreground
        None,            // no opener on PATH at all
    };

    explicit OpenerStandIn(Kind kind) : path_(qgetenv("PATH")) {
        if (kind != None) {
            const char* end = "exit 0\n";
            if (kind == FindsNoBrowser) end = "exit 3\n";
            // Exits non-zero once let go: counted as opened only because it ran past the wait.
            if (kind == KeepsRunning)
                end =
                    ": >\"$dir/running\"\n"
                    "i=0\n"
                    "while [ ! -e \"$dir/release\" ] && [ $i -lt 400 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                    "/bin/rm -f \"$dir/running\"\n"
                    "exit 4\n";
            QFile script(dir_.filePath(QStringLiteral("xdg-open")));
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\ndir='" + dir_.path().toUtf8() +
                         "'\nprintf '%s\\n' \"$*\" >>\"$dir/opened\"\n"
                         "printf '%s\\n' \"${DISPLAY-(unset)}\" >>\"$dir/display\"\n" +
                         QByteArray(end));
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", dir_.path().toUtf8());
        // The one that keeps running costs the whole wait; the others end well within it.
        setOpenerWaitMs(kind == KeepsRunning ? 1000 : 10000);
    }
    ~OpenerStandIn() {
        qputenv("PATH", path_);
        setOpenerWaitMs(-1);
        QFile(dir_.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
        EventWait::until([this] { return !QFile::exists(dir_.filePath(QStringLiteral("running"))); }, 10000);
    }
    OpenerStandIn(const OpenerStandIn&) = delete;
    OpenerStandIn& operator=(const OpenerStandIn&) = delete;

    // The arguments of every start, one line each.
    QStringList opened() const { return lines(QStringLiteral("opened")); }
    // The DISPLAY of every start ("(unset)" where it had none).
    QStringList displays() const { return lines(QStringLiteral("display")); }

private:
    QStringList lines(const QString& name) const {
        QFile file(dir_.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QByteArray path_;
    QTemporaryDir dir_;
};

}  // namespace testsupport
