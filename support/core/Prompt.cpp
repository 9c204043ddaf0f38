/*
 * Builds the ready-made boxes and file choices on the few virtual calls a prompt implements: a
 * helper fills in a request, hands it to ask or chooseFile, and turns the answer back into a
 * button or a path. The quiet time after a key is one value for the whole process. A document hold
 * can also be tied to a QObject, so that Qt's parent ownership decides when it ends.
 */
#include "support/core/Prompt.h"

#include <QFileInfo>
#include <QObject>

#include <utility>

namespace {

const int kDefaultKeyQuietMs = 1000;

int& quietMs() {
    static int ms = kDefaultKeyQuietMs;
    return ms;
}

// A child that lets a hold go with its parent.
class HeldWhileAlive : public QObject {
public:
    HeldWhileAlive(QObject* owner, std::shared_ptr<void> held) : QObject(owner), held_(std::move(held)) {}

private:
    std::shared_ptr<void> held_;
};

}  // namespace

int keyQuietMs() { return quietMs(); }

// Zero is kept as a real value, meaning no wait; only a negative one brings the default back.
void setKeyQuietMs(int ms) { quietMs() = ms < 0 ? kDefaultKeyQuietMs : ms; }

void holdDocumentWhileAlive(IPrompt* prompt, QObject* owner) {
    if (!prompt || !owner) return;
    // The new object needs no pointer kept to it: the owner deletes it as its child, and that
    // drops this share of the hold. A prompt that holds nothing returns null, and then no child is
    // made.
    if (std::shared_ptr<void> held = prompt->holdDocument()) new HeldWhileAlive(owner, std::move(held));
}

int PromptRequest::indexOf(PromptButton::Standard standard) const {
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].standard == standard) return int(i);
    return -1;
}

PromptRequest IPrompt::okBox(PromptRequest::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    PromptRequest request;
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.buttons = {PromptButton::of(PromptButton::Ok)};
    // The toolkit's one-button boxes make their accepting button the default.
    request.defaultButton = 0;
    request.parent = parent;
    return request;
}

void IPrompt::critical(QWidget* parent, const QString& title, const QString& text) {
    ask(okBox(PromptRequest::Critical, parent, title, text));
}

void IPrompt::warning(QWidget* parent, const QString& title, const QString& text) {
    ask(okBox(PromptRequest::Warning, parent, title, text));
}

void IPrompt::information(QWidget* parent, const QString& title, const QString& text) {
    ask(okBox(PromptRequest::Information, parent, title, text));
}

void IPrompt::about(QWidget* parent, const QString& title, const QString& text) {
    PromptRequest request = okBox(PromptRequest::Information, parent, title, text);
    request.kind = PromptRequest::About;
    ask(request);
}

PromptButton::Standard IPrompt::question(QWidget* parent, PromptRequest::Icon icon, const QString& title,
                                         const QString& text, std::vector<PromptButton::Standard> buttons,
                                         PromptButton::Standard defaultButton) {
    PromptRequest request;
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.parent = parent;
    for (PromptButton::Standard b : buttons) request.buttons.push_back(PromptButton::of(b));
    // A default that is not among the buttons gives -1, which leaves the choice to the toolkit:
    // with {Yes, No}, No gives 1 and Ok gives -1.
    if (defaultButton != PromptButton::NoStandard) request.defaultButton = request.indexOf(defaultButton);
    const int answer = ask(request);
    // Catches the -1 of a closed box before it is used as an index. Cancel comes back even when
    // the box offered no such button, so a caller asking Yes or No must expect it too.
    if (answer < 0 || answer >= int(request.buttons.size())) return PromptButton::Cancel;
    return request.buttons[size_t(answer)].standard;
}

QString IPrompt::openFileName(QWidget* parent, const QString& caption, const QString& startPath,
                              const QString& filter) {
    return chooseFile({false, parent, caption, startPath, filter});
}

QString IPrompt::saveFileName(QWidget* parent, const QString& caption, const QString& startPath, const QString& filter,
                              const QString& defaultSuffix) {
    return chooseFile({true, parent, caption, startPath, filter, defaultSuffix});
}

QString withSuffix(const QString& fileName, const QString& suffix) {
    return fileName.endsWith(suffix, Qt::CaseInsensitive) ? fileName : fileName + suffix;
}

QString IPrompt::saveFileWithSuffix(QWidget* parent, const QString& caption, const QString& startPath,
                                    const QString& filter, const QString& suffix) {
    // The dialog takes its suffix without the dot, so ".csv" is passed as "csv".
    const QString chosen = saveFileName(parent, caption, startPath, filter, suffix.mid(1));
    if (chosen.isEmpty()) return chosen;
    // The dialog asked about the name as typed, not about this one.
    const QString named = withSuffix(chosen, suffix);
    // With ".csv", "a.csv" stays as it is and needs no second question, while "a.txt" becomes
    // "a.txt.csv", a name the dialog never saw. Only Yes lets an existing file be replaced; No and
    // a closed box both return the empty string that also stands for cancelled.
    if (named != chosen && QFileInfo::exists(named) &&
        question(parent, PromptRequest::Warning, caption,
                 QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(named).fileName()),
                 {PromptButton::Yes, PromptButton::No}, PromptButton::No) != PromptButton::Yes)
        return QString();
    return named;
}
