#include "support/core/OpenUrl.h"

#include <QDesktopServices>

#ifdef Q_OS_LINUX
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QX11Info>

#include <memory>

#include "support/core/EventWait.h"
#endif

#include "support/core/Prompt.h"

#ifdef Q_OS_LINUX
// Last: its macros (None, Status, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>
#endif

namespace {

const int kDefaultOpenerWaitMs = 3000;

UrlOpener& opener() {
    static UrlOpener open;
    return open;
}

int& waitMs() {
    static int ms = kDefaultOpenerWaitMs;
    return ms;
}

#ifdef Q_OS_LINUX
// The opener and the browser it starts belong on the display the program
// shows on, which -display may have named in place of DISPLAY's, or with
// DISPLAY unset.
QProcessEnvironment openerEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (QX11Info::isPlatformX11()) {
        if (Display* display = QX11Info::display())
            env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(XDisplayString(display)));
    }
    return env;
}

// QDesktopServices only starts xdg-open and calls that success; whether the
// address found a browser shows in the opener's exit status alone.
bool openWithXdgOpen(const QUrl& url) {
    // Only an absolute address: nothing the opener could take for an option.
    if (!url.isValid() || url.isRelative()) return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) return false;

    struct Outcome {
        bool ended = false;
        bool opened = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // On the heap and never killed: an opener that runs the browser in the
    // foreground lives as long as the browser, beyond this call and beyond the
    // editor. It deletes itself once it has ended; until then the set keeps it.
    static auto* running = new QSet<QProcess*>;
    auto* process = new QProcess;
    running->insert(process);
    const auto ended = [outcome, process](bool opened) {
        if (outcome->ended) return;
        outcome->ended = true;
        outcome->opened = opened;
        running->remove(process);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) ended(false);
    });
    QObject::connect(
        process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
        [ended](int code, QProcess::ExitStatus status) { ended(status == QProcess::NormalExit && code == 0); });
    // Nothing of the opener's or its browser's output is read.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setProcessEnvironment(openerEnvironment());
    process->start(program, {url.toString(QUrl::FullyEncoded)});
    // The windows go on drawing, but what the user clicks or types meanwhile
    // comes after the answer: nothing is edited behind a question already
    // answered (the quit for an update), and no second link starts a second wait.
    EventWait::until([&outcome] { return outcome->ended; }, waitMs(), EventWait::Input::HeldBack);
    return outcome->ended ? outcome->opened : true;
}
#endif

bool openWithSystem(const QUrl& url) {
#ifdef Q_OS_LINUX
    return openWithXdgOpen(url);
#else
    return QDesktopServices::openUrl(url);
#endif
}

}  // namespace

void setUrlOpener(UrlOpener open) { opener() = std::move(open); }

void setOpenerWaitMs(int ms) { waitMs() = ms < 0 ? kDefaultOpenerWaitMs : ms; }

bool openUrlOrTell(IPrompt* prompt, QWidget* parent, const QUrl& url) {
    const bool opened = opener() ? opener()(url) : openWithSystem(url);
    if (opened || !prompt) return opened;
    PromptRequest box = IPrompt::okBox(
        PromptRequest::Warning, parent, QStringLiteral("Warning"),
        QStringLiteral("No web browser could be started for this address:\n\n%1\n\nCopy it into a browser to open it.")
            .arg(url.toString()));
    box.format = Qt::PlainText;
    box.selectable = true;
    // It comes after the opener's wait, which held the user's keys back and
    // now delivers them: they must not answer it.
    box.unasked = true;
    prompt->ask(box);
    return false;
}
