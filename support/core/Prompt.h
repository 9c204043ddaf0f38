#pragma once
// How every feature asks the user: message boxes, file choices, the
// program's own modal dialogs, progress dialogs and popup menus. The window
// owns the one prompt and hands it down; nothing below it opens a box or a
// file dialog or runs a modal loop itself, so a test gives a recording prompt
// that answers from a script.

#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QObject;
class QPoint;
class QProgressDialog;
class QWidget;

// One button of a box: a standard one (its text is the toolkit's) or one with
// its own text and role. The values are the toolkit's own.
struct PromptButton {
    enum Standard {
        NoStandard = 0,
        Ok = 0x00000400,
        Save = 0x00000800,
        Yes = 0x00004000,
        No = 0x00010000,
        Cancel = 0x00400000,
        Discard = 0x00800000,
    };
    enum Role { AcceptRole = 0, RejectRole = 1, ActionRole = 3, YesRole = 5, NoRole = 6 };

    Standard standard = NoStandard;
    QString text;  // custom buttons only
    Role role = ActionRole;

    static PromptButton of(Standard standard) { return {standard, QString(), AcceptRole}; }
    static PromptButton custom(const QString& text, Role role) { return {NoStandard, text, role}; }
};

// Everything a box shows. The answer is the index of the button pressed, or
// -1 when it was closed without one.
struct PromptRequest {
    enum Icon { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };
    // About: the program's about box (its icon, one OK button).
    enum Kind { Box, About };

    Kind kind = Box;
    Icon icon = NoIcon;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    bool linksOpen = false;   // rich text whose links the user can follow
    bool selectable = false;  // text the user can select and copy
    std::vector<PromptButton> buttons;
    int defaultButton = -1;  // index; -1 leaves the toolkit's choice
    int escapeButton = -1;   // index; -1 leaves the toolkit's choice
    QWidget* parent = nullptr;
    // A box the user did not ask for, shown of the program's own accord (the
    // device switched presets or the link went while they worked, a download
    // arrived): it takes no key until it has shown for keyQuietMs() with none
    // pressed, so that keys meant for what was open before answer nothing.
    // Once it closes, the keyboard goes back where it was when it came.
    bool unasked = false;

    // The index of a standard button, -1 when absent.
    int indexOf(PromptButton::Standard standard) const;
};

// An open or save file choice; the answer is the path, empty when cancelled.
struct FileRequest {
    bool save = false;
    QWidget* parent = nullptr;
    QString caption;
    QString startPath;
    QString filter;
    // Added by the dialog to a name typed without one (no dot), so that its
    // question before replacing a file is about the name actually written.
    QString defaultSuffix{};
};

// The file name with its suffix (".vlp"): appended unless it already ends in it (any case).
QString withSuffix(const QString& fileName, const QString& suffix);

// How long the user's hands count as busy after a key: typing holds the
// edited document this long after the last key, and a box the user did not
// ask for takes no key until it has shown this long with none pressed. One
// value for both, which tests shorten; below 0 sets the default (1 s) back.
int keyQuietMs();
void setKeyQuietMs(int ms);

class IPrompt {
public:
    virtual ~IPrompt() = default;

    // Shows the box modally; the index of the button pressed, -1 for none.
    virtual int ask(const PromptRequest& request) = 0;
    virtual QString chooseFile(const FileRequest& request) = 0;
    // Runs one of the program's dialogs modally; its result code. The dialog,
    // window and progress runs take `unasked` as a box does (PromptRequest).
    virtual int run(QDialog& dialog, bool unasked = false) = 0;
    // Shows one of the program's windows (already set modal) and returns once it is closed.
    virtual void runWindow(QWidget& window, bool unasked = false) = 0;
    // Runs a progress dialog modally until what it follows closes it (a
    // download's end accepts it, a failure or a cancel rejects it); its result code.
    virtual int runProgress(QProgressDialog& dialog, bool unasked = false) = 0;
    // Shows a progress dialog while `work` runs on this thread, then closes
    // it. The work's own waits run events (the device's waits do), so the
    // window stays alive and the dialog's cancel reaches the work.
    virtual void showProgress(QProgressDialog& dialog, const std::function<void()>& work) = 0;
    // Pops a menu up at a global position; the entry chosen, its action
    // triggered, or null when the menu was closed without one.
    virtual QAction* runMenu(QMenu& menu, const QPoint& at) = 0;

    // While one lives, the edited document stays where it is: a preset switch
    // the device reports meanwhile replaces nothing and is asked about once
    // the last hold has gone. A user act holds from its start to its end,
    // through every loop it runs (boxes, menus, drags, a drop's wait), so
    // nothing it took from the document is freed under it. A null prompt, and
    // a prompt that holds nothing, hold nothing.
    class Hold {
    public:
        explicit Hold(IPrompt* prompt) : held_(prompt ? prompt->holdDocument() : nullptr) {}
        explicit Hold(IPrompt& prompt) : Hold(&prompt) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::shared_ptr<void> held_;
    };
    // What keeps the document held until it is let go; null holds nothing.
    virtual std::shared_ptr<void> holdDocument() { return nullptr; }

    // The boxes of one standard button (OK, the default).
    void critical(QWidget* parent, const QString& title, const QString& text);
    void warning(QWidget* parent, const QString& title, const QString& text);
    void information(QWidget* parent, const QString& title, const QString& text);
    void about(QWidget* parent, const QString& title, const QString& text);
    // A box of standard buttons (in the toolkit's order, no default unless
    // given); the button pressed, Cancel when closed without one.
    PromptButton::Standard question(QWidget* parent, PromptRequest::Icon icon, const QString& title,
                                    const QString& text, std::vector<PromptButton::Standard> buttons,
                                    PromptButton::Standard defaultButton = PromptButton::NoStandard);
    QString openFileName(QWidget* parent, const QString& caption, const QString& startPath, const QString& filter);
    QString saveFileName(QWidget* parent, const QString& caption, const QString& startPath, const QString& filter,
                         const QString& defaultSuffix = QString());
    // A file to save with its suffix (".csv"): the dialog adds it to a bare
    // name and asks itself before that file is replaced; a name with another
    // suffix gets it as well, and when that file exists the user is asked
    // here. Empty when cancelled or not to be replaced.
    QString saveFileWithSuffix(QWidget* parent, const QString& caption, const QString& startPath, const QString& filter,
                               const QString& suffix);

    // The request behind critical, warning and information.
    static PromptRequest okBox(PromptRequest::Icon icon, QWidget* parent, const QString& title, const QString& text);
};

// Keeps the edited document held through prompt (null holds nothing) for as
// long as owner lives: an in-place editor, whose value is the document's only
// once it closes.
void holdDocumentWhileAlive(IPrompt* prompt, QObject* owner);
