#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "support/core/OpenUrl.h"
#include "support/widgets/MainWindowRef.h"
#include "support/widgets/WidgetPrompt.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/MnemonicTry.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"

namespace {

// What a person sees of a box: icon, title, text and its form, each button
// with its role, the default and the escape button.
QStringList looks(QMessageBox& box) {
    QStringList out{QString::number(box.icon()), box.windowTitle(), box.text(), QString::number(box.textFormat()),
                    QString::number(int(box.textInteractionFlags()))};
    for (QAbstractButton* b : box.buttons()) out << b->text() + QLatin1Char('/') + QString::number(box.buttonRole(b));
    out << (box.defaultButton() ? box.defaultButton()->text() : QStringLiteral("no default"));
    out << (box.escapeButton() ? box.escapeButton()->text() : QStringLiteral("no escape"));
    out << (box.parentWidget() ? box.parentWidget()->objectName() : QStringLiteral("no parent"));
    return out;
}

PromptRequest custom(PromptRequest::Icon icon, const QString& title, const QString& text,
                     std::vector<PromptButton> buttons, int defaultButton, int escapeButton, QWidget* parent) {
    PromptRequest r;
    r.icon = icon;
    r.title = title;
    r.text = text;
    r.buttons = std::move(buttons);
    r.defaultButton = defaultButton;
    r.escapeButton = escapeButton;
    r.parent = parent;
    return r;
}

// Each of the program's kinds of box, built as the program built it with the
// toolkit directly, beside the request that now stands for it.
TEST(WidgetPrompt, EachKindOfBoxLooksAsTheToolkitsOwn) {
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    using B = PromptButton;
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> today;
        PromptRequest request;
    };
    const Case cases[] = {
        {"one-button critical",
         [&](QMessageBox& box) {
             box.setIcon(QMessageBox::Critical);
             box.setWindowTitle(QStringLiteral("Error"));
             box.setText(QStringLiteral("File x couldn't be opened for reading!"));
             box.setDefaultButton(box.addButton(QMessageBox::Ok));
         },
         IPrompt::okBox(PromptRequest::Critical, &window, QStringLiteral("Error"),
                        QStringLiteral("File x couldn't be opened for reading!"))},
        {"Yes/No question without default",
         [&](QMessageBox& box) {
             box.setIcon(QMessageBox::Information);
             box.setWindowTitle(QStringLiteral("Import Everything"));
             box.setText(QStringLiteral("Sure?"));
             box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
         },
         custom(PromptRequest::Information, QStringLiteral("Import Everything"), QStringLiteral("Sure?"),
                {B::of(B::Yes), B::of(B::No)}, -1, -1, &window)},
        {"unsaved changes with its own buttons",
         [&](QMessageBox& box) {
             box.setIcon(QMessageBox::Warning);
             box.setWindowTitle(QStringLiteral("Unsaved Changes"));
             box.setText(QStringLiteral("Do you want to save the pipeline?"));
             QPushButton* preset = box.addButton(QStringLiteral("&Save to Current Preset 1"), QMessageBox::ActionRole);
             box.addButton(QStringLiteral("Save to &File"), QMessageBox::ActionRole);
             box.addButton(QStringLiteral("Save to &Both"), QMessageBox::ActionRole);
             box.addButton(QStringLiteral("&Discard"), QMessageBox::ActionRole);
             QPushButton* cancel = box.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
             box.setDefaultButton(preset);
             box.setEscapeButton(cancel);
         },
         custom(PromptRequest::Warning, QStringLiteral("Unsaved Changes"),
                QStringLiteral("Do you want to save the pipeline?"),
                {B::custom(QStringLiteral("&Save to Current Preset 1"), B::ActionRole),
                 B::custom(QStringLiteral("Save to &File"), B::ActionRole),
                 B::custom(QStringLiteral("Save to &Both"), B::ActionRole),
                 B::custom(QStringLiteral("&Discard"), B::ActionRole),
                 B::custom(QStringLiteral("&Cancel"), B::RejectRole)},
                0, 4, &window)},
        {"no icon, escape only",
         [&](QMessageBox& box) {
             box.setWindowTitle(QStringLiteral("Not Enough Space"));
             box.setText(QStringLiteral("How to proceed?"));
             box.addButton(QStringLiteral("&Duplicate first pipe"), QMessageBox::ActionRole);
             box.setEscapeButton(box.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole));
         },
         custom(PromptRequest::NoIcon, QStringLiteral("Not Enough Space"), QStringLiteral("How to proceed?"),
                {B::custom(QStringLiteral("&Duplicate first pipe"), B::ActionRole),
                 B::custom(QStringLiteral("&Cancel"), B::RejectRole)},
                -1, 1, &window)},
        {"rich text with a link to follow",
         [&](QMessageBox& box) {
             box.setIcon(QMessageBox::Critical);
             box.setWindowTitle(QStringLiteral("Update Check"));
             box.setText(QStringLiteral("Failed. <a href=\"https://x\">https://x</a>"));
             box.setStandardButtons(QMessageBox::Ok);
             box.setTextFormat(Qt::RichText);
             box.setTextInteractionFlags(Qt::TextBrowserInteraction);
         },
         [&] {
             PromptRequest r =
                 custom(PromptRequest::Critical, QStringLiteral("Update Check"),
                        QStringLiteral("Failed. <a href=\"https://x\">https://x</a>"), {B::of(B::Ok)}, -1, -1, &window);
             r.format = Qt::RichText;
             r.linksOpen = true;
             return r;
         }()},
        {"plain text to copy",
         [&](QMessageBox& box) {
             box.setIcon(QMessageBox::Warning);
             box.setWindowTitle(QStringLiteral("Warning"));
             box.setText(QStringLiteral("<b>https://x</b>"));
             box.setDefaultButton(box.addButton(QMessageBox::Ok));
             box.setTextFormat(Qt::PlainText);
             box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
         },
         [&] {
             PromptRequest r = IPrompt::okBox(PromptRequest::Warning, &window, QStringLiteral("Warning"),
                                              QStringLiteral("<b>https://x</b>"));
             r.format = Qt::PlainText;
             r.selectable = true;
             return r;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMessageBox today(&window);
        c.today(today);
        QMessageBox now(&window);
        const std::vector<QAbstractButton*> buttons = WidgetPrompt::compose(now, c.request);
        EXPECT_EQ(looks(now), looks(today));
        ASSERT_EQ(buttons.size(), c.request.buttons.size());
        // The answer's index is the request's, whatever order the box lays its buttons out in.
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (c.request.buttons[i].standard == B::NoStandard) {
                EXPECT_EQ(buttons[i]->text(), c.request.buttons[i].text);
            }
        }
    }
}

// Progress dialogs and menus run as the toolkit runs them: a dialog until
// what it follows closes it, a dialog around work done here, a menu until an
// entry is chosen (its action triggered) or it is closed.
TEST(WidgetPrompt, ProgressDialogsAndMenusRunAsTheToolkitRunsThem) {
    WidgetPrompt prompt;
    QProgressDialog downloading(QStringLiteral("Downloading..."), QString(), 0, 0);
    QMetaObject::invokeMethod(
        &downloading,
        [&] {
            EXPECT_TRUE(downloading.isVisible());
            downloading.accept();
        },
        Qt::QueuedConnection);
    EXPECT_EQ(prompt.runProgress(downloading), QDialog::Accepted);
    EXPECT_FALSE(downloading.isVisible());

    QProgressDialog erasing(QStringLiteral("Erasing..."), QString(), 0, 100);
    bool shownDuring = false;
    prompt.showProgress(erasing, [&] { shownDuring = erasing.isVisible(); });
    EXPECT_TRUE(shownDuring);
    EXPECT_FALSE(erasing.isVisible());

    QMenu menu;
    menu.addAction(QStringLiteral("&First"))->setEnabled(false);
    QAction* second = menu.addAction(QStringLiteral("&Second"));
    QSignalSpy triggered(second, &QAction::triggered);
    const QPoint at(40, 30);
    QMetaObject::invokeMethod(
        &menu,
        [&] {
            EXPECT_EQ(menu.pos(), at);
            QTest::keyClick(&menu, Qt::Key_Down);  // the first entry that can be chosen
            QTest::keyClick(&menu, Qt::Key_Return);
        },
        Qt::QueuedConnection);
    EXPECT_EQ(prompt.runMenu(menu, at), second);
    EXPECT_EQ(triggered.count(), 1);
    QMetaObject::invokeMethod(
        &menu, [&] { QTest::keyClick(&menu, Qt::Key_Escape); }, Qt::QueuedConnection);
    EXPECT_EQ(prompt.runMenu(menu, at), nullptr);
    EXPECT_EQ(triggered.count(), 1);
}

// A save choice with a default suffix, in the real dialog: a name typed
// without a suffix gets it, and the dialog's question before replacing a file
// is about that name. Answered No, the dialog stays open for another name.
TEST(WidgetPrompt, TheSaveDialogAddsTheDefaultSuffixBeforeItAsksToReplace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile existing(dir.filePath(QStringLiteral("events.csv")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();

    WidgetPrompt prompt;
    QStringList questions;
    QString suffixShown;
    // Types the name into the shown dialog and accepts it; a question about
    // replacing a file is recorded and answered with each answer in turn.
    auto typeAndAccept = [&](const QString& typed, std::vector<QMessageBox::StandardButton> answers) {
        QMetaObject::invokeMethod(
            qApp,
            [&, typed, answers] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr) << "no file dialog shown";
                suffixShown = dialog->defaultSuffix();
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr) << "not the toolkit's own dialog";
                name->setText(typed);
                for (QMessageBox::StandardButton answer : answers) {
                    QMetaObject::invokeMethod(
                        qApp,
                        [&, answer] {
                            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                            if (!box) return;  // no question was asked
                            if (questions.isEmpty())
                                testsupport::screenshot(box, QStringLiteral("save-replace-question"));
                            questions << box->text();
                            box->button(answer)->click();
                        },
                        Qt::QueuedConnection);
                    static_cast<QDialog*>(dialog)->accept();  // as its Save button
                }
                if (dialog->isVisible()) dialog->reject();
            },
            Qt::QueuedConnection);
    };
    const FileRequest request{true,
                              nullptr,
                              QStringLiteral("Export as CSV..."),
                              dir.path(),
                              QStringLiteral("CSV files (*.csv)"),
                              QStringLiteral("csv")};

    typeAndAccept(QStringLiteral("events"), {QMessageBox::No, QMessageBox::Yes});
    EXPECT_EQ(prompt.chooseFile(request).toStdString(), dir.filePath(QStringLiteral("events.csv")).toStdString());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(suffixShown, QStringLiteral("csv"));
    ASSERT_EQ(questions.size(), 2) << "asked before each accept, about the name with its suffix";
    for (const QString& q : questions)
        EXPECT_TRUE(q.startsWith(QStringLiteral("events.csv already exists."))) << q.toStdString();

    // A new name gets the suffix without a question; a name with a dot keeps
    // it as typed, whatever dots the folder shown has. The tests' recording
    // prompt answers the same names.
    questions.clear();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub.d")));
    const struct {
        const char* folder;
        const char* typed;
        const char* answered;
    } names[] = {{"", "fresh", "fresh.csv"},
                 {"", "fresh.txt", "fresh.txt"},
                 {"", "fresh.CSV", "fresh.CSV"},
                 {"", "fresh.", "fresh."},
                 {"sub.d", "fresh", "sub.d/fresh.csv"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.typed);
        FileRequest in = request;
        in.startPath = dir.filePath(QLatin1String(n.folder));
        const QString answered = dir.filePath(QLatin1String(n.answered));
        typeAndAccept(QLatin1String(n.typed), {QMessageBox::Yes});
        EXPECT_EQ(prompt.chooseFile(in).toStdString(), answered.toStdString());
        const QString typed = QDir(in.startPath).filePath(QLatin1String(n.typed));
        EXPECT_EQ(RecordingPrompt::withDefaultSuffix(in, typed).toStdString(), answered.toStdString());
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(questions.isEmpty()) << questions.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("kept")) << "choosing writes nothing";
}

// The standard-button question answers the button pressed, and Cancel for a box closed without one.
TEST(Prompt, QuestionAnswersTheStandardButtonPressed) {
    RecordingPrompt prompt;
    prompt.press(QStringLiteral("No")).close().onBox([](const PromptRequest& r) { return r.defaultButton; });
    const std::vector<PromptButton::Standard> yesNo{PromptButton::Yes, PromptButton::No};
    EXPECT_EQ(prompt.question(nullptr, PromptRequest::Information, "Q", "?", yesNo), PromptButton::No);
    EXPECT_EQ(prompt.question(nullptr, PromptRequest::Information, "Q", "?", yesNo), PromptButton::Cancel);
    EXPECT_EQ(prompt.question(nullptr, PromptRequest::Question, "Q", "?", yesNo, PromptButton::Yes), PromptButton::Yes);
    ASSERT_EQ(prompt.asked.size(), 3u);
    EXPECT_EQ(prompt.asked[0].buttonTexts(), QStringList({"Yes", "No"}));
    EXPECT_EQ(prompt.asked[0].box.defaultButton, -1);
    EXPECT_EQ(prompt.asked[2].box.defaultButton, 0);
    EXPECT_TRUE(prompt.done());
}

// A save with its suffix: a bare name gets it from the dialog, which asks
// itself; a name with another suffix gets it too and is asked about here when
// that file exists. The question keeps the caption of the file dialog.
TEST(Prompt, ASaveWithItsSuffixAsksBeforeReplacingTheFileItNames) {
    EXPECT_EQ(withSuffix(QStringLiteral("a"), QStringLiteral(".vlp")), QStringLiteral("a.vlp"));
    EXPECT_EQ(withSuffix(QStringLiteral("a.VLP"), QStringLiteral(".vlp")), QStringLiteral("a.VLP"));
    EXPECT_EQ(withSuffix(QStringLiteral("a.vlp.txt"), QStringLiteral(".vlp")), QStringLiteral("a.vlp.txt.vlp"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* existing : {"log.csv", "log.v2.csv"}) {
        QFile f(dir.filePath(QLatin1String(existing)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* typed;   // empty: cancelled
        const char* press;   // the answer to the question, null when none is asked
        const char* answer;  // empty: nothing to write
    } cases[] = {
        {"log", nullptr, "log.csv"}, {"log.CSV", nullptr, "log.CSV"}, {"events.v2", nullptr, "events.v2.csv"},
        {"log.v2", "No", ""},        {"log.v2", "Yes", "log.v2.csv"}, {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + (c.press ? c.press : ""));
        RecordingPrompt prompt;
        QWidget parent;
        prompt.choose(*c.typed ? dir.filePath(QLatin1String(c.typed)) : QString());
        if (c.press) prompt.press(QLatin1String(c.press));
        const QString answer = prompt.saveFileWithSuffix(&parent, QStringLiteral("Export as CSV..."), dir.path(),
                                                         QStringLiteral("CSV files (*.csv)"), QStringLiteral(".csv"));
        EXPECT_EQ(answer, *c.answer ? dir.filePath(QLatin1String(c.answer)) : QString());
        EXPECT_TRUE(prompt.done());
        ASSERT_FALSE(prompt.asked.empty());
        EXPECT_EQ(prompt.asked[0].file.defaultSuffix, QStringLiteral("csv"));
        EXPECT_TRUE(prompt.asked[0].file.save);
        const std::vector<RecordingPrompt::Asked> boxes = prompt.boxes();
        ASSERT_EQ(boxes.size(), c.press ? 1u : 0u);
        if (c.press) {
            EXPECT_EQ(boxes[0].title(), QStringLiteral("Export as CSV..."));
            EXPECT_EQ(boxes[0].box.text, QStringLiteral("log.v2.csv already exists.\nDo you want to replace it?"));
            EXPECT_EQ(boxes[0].box.icon, PromptRequest::Warning);
            EXPECT_EQ(boxes[0].buttonTexts(), QStringList({"Yes", "No"}));
            EXPECT_EQ(boxes[0].box.defaultButton, 1);
            EXPECT_EQ(boxes[0].parent, &parent);
        }
    }
}

// An address goes to the browser; where none can be started the user is told
// the address, in a box from which it can be copied.
TEST(OpenUrl, AnAddressNoBrowserTakesIsToldInABoxToCopyFrom) {
    const QUrl url(QStringLiteral("https://127.0.0.1:8443/velmora/docs/"));
    QWidget parent;
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "a browser starts" : "no browser");
        testsupport::BrowserStandIn browser(starts);
        RecordingPrompt prompt;
        if (!starts) prompt.press(QStringLiteral("OK"));
        EXPECT_EQ(openUrlOrTell(&prompt, &parent, url), starts);
        EXPECT_EQ(browser.opened, std::vector<QUrl>{url});
        EXPECT_TRUE(prompt.done());
        ASSERT_EQ(prompt.boxes().size(), starts ? 0u : 1u);
        if (starts) continue;
        const PromptRequest box = prompt.boxes()[0].box;
        EXPECT_EQ(box.parent, &parent);
        EXPECT_EQ(box.icon, PromptRequest::Warning);
        EXPECT_EQ(box.title, QStringLiteral("Warning"));
        EXPECT_EQ(box.text,
                  QStringLiteral("No web browser could be started for this address:\n\n"
                                 "https://127.0.0.1:8443/velmora/docs/\n\nCopy it into a browser to open it."));
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_TRUE(box.selectable);
        EXPECT_TRUE(box.unasked) << "the keys held back during the opener's wait come after it";
        // As the user sees it, the address selectable.
        const QImage picture = WidgetPrompt::picture(box);
        EXPECT_TRUE(picture.save(testsupport::screenshotPath(QStringLiteral("no-browser-box"))));
    }
    // With nobody to tell, the refusal is only answered.
    testsupport::BrowserStandIn none(false);
    EXPECT_FALSE(openUrlOrTell(nullptr, &parent, url));
    EXPECT_EQ(none.opened.size(), 1u);
}

// A link in a box's text opens as every address does: handed to the browser,
// or told in a box of its own when none takes it.
TEST(OpenUrl, ALinkInABoxOpensAsEveryAddressDoes) {
    const QUrl url(QStringLiteral("https://127.0.0.1:8443/velmora/"));
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "a browser starts" : "no browser");
        testsupport::BrowserStandIn browser(starts);
        RecordingPrompt prompt;
        if (!starts) prompt.press(QStringLiteral("OK"));
        PromptRequest request =
            IPrompt::okBox(PromptRequest::Critical, nullptr, QStringLiteral("Update Check"),
                           QStringLiteral("The check failed. <a href=\"%1\">%1</a>").arg(url.toString()));
        request.format = Qt::RichText;
        request.linksOpen = true;
        QMessageBox box;
        WidgetPrompt::compose(box, request);
        WidgetPrompt::openLinksTelling(box, &prompt);
        auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->openExternalLinks());
        emit label->linkActivated(url.toString());
        EXPECT_EQ(browser.opened, std::vector<QUrl>{url});
        EXPECT_TRUE(prompt.done());
        ASSERT_EQ(prompt.boxes().size(), starts ? 0u : 1u);
        if (!starts) {
            EXPECT_EQ(prompt.boxes()[0].box.parent, &box);
        }
    }
}

// The question when the device switched presets over unsaved changes, a box the user did not ask for.
PromptRequest switchQuestion(QWidget* parent) {
    PromptRequest request;
    request.icon = PromptRequest::Warning;
    request.title = QStringLiteral("Unsaved Changes");
    request.text = QStringLiteral("Preset got changed externally...");
    request.buttons = {PromptButton::custom(QStringLiteral("Save to &File"), PromptButton::ActionRole),
                       PromptButton::custom(QStringLiteral("&Discard"), PromptButton::ActionRole),
                       PromptButton::custom(QStringLiteral("&Cancel"), PromptButton::RejectRole)};
    request.defaultButton = 0;
    request.escapeButton = 2;
    request.parent = parent;
    request.unasked = true;
    return request;
}

// Whether w becomes the window that takes the keys. (qWaitForWindowActive
// also counts a window whose transient parent is active.)
bool isTheActiveWindow(QWidget* w) {
    return testsupport::waitFor([w] { return QApplication::activeWindow() == w; }, 5000);
}

// A main window and a floating dock beside it (a tool window of its own),
// the user typing into the dock's field.
struct TypingInAFloatingDock {
    TypingInAFloatingDock() {
        window.resize(400, 300);
        window.show();
        dock.setWindowTitle(QStringLiteral("Description"));
        dock.resize(200, 80);
        dock.move(420, 0);
        dock.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dock));
        dock.activateWindow();
        EXPECT_TRUE(isTheActiveWindow(&dock));
        field->setFocus();
        QTest::keyClicks(field, "typed");
    }
    // The keyboard is back in the dock's field.
    bool typesOn() {
        return testsupport::waitFor(
            [this] { return QApplication::activeWindow() == &dock && QApplication::focusWidget() == field; }, 5000);
    }

    QWidget window;
    QWidget dock{&window, Qt::Tool};
    QLineEdit* field = new QLineEdit(&dock);
};

// The box the user did not ask for (the device switched presets while they
// typed) takes no key until it has shown for a quiet while with none pressed:
// bare mnemonics, Space, Enter and Escape answer nothing, keys reach nothing
// behind it, and each key starts the quiet time again. After it, the keys
// work as in any box; the mouse works at once.
TEST(WidgetPrompt, ABoxTheUserDidNotAskForTakesNoKeyUntilTheHandsRest) {
    setKeyQuietMs(300);
    PromptRequest request = switchQuestion(nullptr);
    QLineEdit behind;
    behind.show();
    WidgetPrompt prompt;

    bool stillOpen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (int key : {int(Qt::Key_D), int(Qt::Key_F), int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Escape)})
            QTest::keyClick(box, Qt::Key(key));
        QTest::keyClick(&behind, Qt::Key_X);
        QTest::qWait(200);
        QTest::keyClick(box, Qt::Key_C);
        QTest::qWait(200);
        // 400 ms since it showed, but only 200 since the last key.
        QTest::keyClick(box, Qt::Key_Return);
        stillOpen = box->isVisible();
        QTest::qWait(400);
        QTest::keyClick(box, Qt::Key_D);
    });
    EXPECT_EQ(prompt.ask(request), 1) << "Discard, by its mnemonic once the hands rested";
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(behind.text().isEmpty());

    // The mouse answers at once.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("&Cancel")) QTest::mouseClick(b, Qt::LeftButton);
    });
    EXPECT_EQ(prompt.ask(request), 2);

    // A box the user asked for takes its keys at once.
    request.unasked = false;
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(prompt.ask(request), 0);
    setKeyQuietMs(-1);
}

// A mnemonic (Alt and a letter) in the quiet time answers nothing either,
// although the box is the active window, where the toolkit would take it for
// its button's shortcut. Once the box has closed, by the mouse or by a key
// after the quiet time, the keyboard is back where the user typed, in a
// floating dock.
TEST(WidgetPrompt, AMnemonicInTheQuietTimeAnswersNothingAndTheKeyboardGoesBack) {
    setKeyQuietMs(400);
    for (const bool byMouse : {false, true}) {
        SCOPED_TRACE(byMouse ? "answered by the mouse" : "answered by a key");
        TypingInAFloatingDock user;
        WidgetPrompt prompt;
        testsupport::MnemonicTry tried;
        testsupport::tryMnemonicThenAnswer(tried, byMouse, QStringLiteral("&Cancel"));
        EXPECT_EQ(prompt.ask(switchQuestion(&user.window)), 2) << "Cancel, not Discard";
        EXPECT_TRUE(tried.active);
        EXPECT_TRUE(tried.openAfterMnemonic);
        const bool back = user.typesOn();
        EXPECT_TRUE(back);
        if (back) QTest::keyClicks(QApplication::focusWidget(), " on");
        EXPECT_EQ(user.field->text(), back ? QStringLiteral("typed on") : QStringLiteral("typed"));
    }
    setKeyQuietMs(-1);
}

// A dialog, a progress dialog or a window the program shows of its own
// accord is guarded as such a box: Return, Space and Escape in the quiet time
// answer nothing and reach nothing behind it; afterwards Escape closes it,
// and the keyboard goes back to the floating dock. Asked for, it takes its
// keys at once.
TEST(WidgetPrompt, DialogsAndWindowsTheUserDidNotAskForTakeNoKeyUntilTheHandsRest) {
    setKeyQuietMs(400);
    enum Way { Dialog, Progress, Window };
    for (const Way way : {Dialog, Progress, Window}) {
        SCOPED_TRACE(way == Dialog ? "a dialog" : way == Progress ? "a progress dialog" : "a window");
        for (const bool unasked : {true, false}) {
            SCOPED_TRACE(unasked ? "unasked" : "asked for");
            TypingInAFloatingDock user;
            WidgetPrompt prompt;
            QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0,
                                     &user.window);
            progress.setMinimumDuration(0);
            QDialog dialog(&user.window);
            auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
            ok->setDefault(true);
            QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
            QDialog& shown = way == Progress ? static_cast<QDialog&>(progress) : dialog;
            if (way == Window) dialog.setWindowModality(Qt::WindowModal);
            bool openInQuietTime = false, closedByEscape = false;
            QTimer::singleShot(0, [&] {
                if (!isTheActiveWindow(&shown)) {
                    ADD_FAILURE() << "it never became the active window";
                    shown.reject();
                    return;
                }
                QWidget* focus = QApplication::focusWidget();
                for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
                    if (!shown.isVisible()) break;
                    QTest::keyClick(focus, key);
                    QTest::keyClick(user.field, Qt::Key_X);
                }
                QTest::qWait(150);
                openInQuietTime = shown.isVisible();
                if (!openInQuietTime) return;
                QTest::qWait(400);
                QTest::keyClick(focus, Qt::Key_Escape);
                closedByEscape = !shown.isVisible();
                if (!closedByEscape) shown.reject();
            });
            int result = QDialog::Accepted;
            switch (way) {
            case Dialog:
                result = prompt.run(dialog, unasked);
                break;
            case Progress:
                result = prompt.runProgress(progress, unasked);
                break;
            case Window:
                prompt.runWindow(dialog, unasked);
                result = dialog.result();
                break;
            }
            EXPECT_EQ(openInQuietTime, unasked);
            if (!unasked) continue;
            EXPECT_TRUE(closedByEscape) << "once the hands rested";
            EXPECT_EQ(result, QDialog::Rejected);
            EXPECT_EQ(user.field->text(), QStringLiteral("typed")) << "no key reached the field behind";
            EXPECT_TRUE(user.typesOn());
        }
    }
    setKeyQuietMs(-1);
}

// Closes each box, dialog or progress dialog the program shows, once it is the
// active window, as a user's click would (a box by its first button, the rest
// by Cancel or the close button); runs `meanwhile` first, on the box.
class BoxCloser {
public:
    explicit BoxCloser(std::function<void(QWidget* box)> meanwhile = {}) : meanwhile_(std::move(meanwhile)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    int closed = 0;

private:
    void tick() {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == last_ || !box->isVisible() || QApplication::activeWindow() != box) return;
        last_ = box;
        if (meanwhile_) meanwhile_(box);
        if (auto* message = qobject_cast<QMessageBox*>(box); message && !message->buttons().isEmpty())
            QTest::mouseClick(message->buttons().first(), Qt::LeftButton);
        else if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        ++closed;
    }

    std::function<void(QWidget*)> meanwhile_;
    QPointer<QWidget> last_;
    QTimer timer_;
};

// Keys typed as an unasked box closes, before its loop has let go (the window
// system hands them in with the news that it went), are the user's next
// keys for the window behind: they reach the field, though the box's quiet
// time is not over.
TEST(WidgetPrompt, KeysTypedAsAnUnaskedBoxClosesReachTheWindowBehind) {
    setKeyQuietMs(5000);
    TypingInAFloatingDock user;
    WidgetPrompt prompt;
    QTimer::singleShot(0, [&user] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !isTheActiveWindow(box)) return;
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        QTest::keyClicks(user.field, " on");
    });
    prompt.ask(switchQuestion(&user.window));
    EXPECT_EQ(user.field->text(), QStringLiteral("typed on"));
    setKeyQuietMs(-1);
}

// Boxes, dialogs and progress dialogs the program shows of its own accord, one
// straight after the other (the start-up check's progress, its news, its
// offer): the first one's close leaves no window active by the time the next
// comes, or the box's parent (the main window), as a window manager's fallback
// makes it; after the last the keyboard is back where it was before the
// first, in the field of a floating dock.
TEST(WidgetPrompt, AfterUnaskedBoxesInARowTheKeyboardIsBackWhereItWasBeforeTheFirst) {
    enum Kind { Box, Progress, Dialog };
    struct Sequence {
        std::vector<Kind> kinds;
        bool parentActiveBetween;
    };
    const Sequence sequences[] = {{{Box, Box}, false},
                                  {{Progress, Box, Box}, false},
                                  {{Dialog, Progress}, false},
                                  {{Progress, Box, Box}, true},
                                  {{Box, Dialog}, true}};
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(testing::Message() << "a sequence of " << sequence.kinds.size() << " beginning with "
                                        << sequence.kinds[0]
                                        << (sequence.parentActiveBetween ? ", the parent active between" : ""));
        TypingInAFloatingDock user;
        WidgetPrompt prompt;
        BoxCloser closer;
        for (size_t i = 0; i < sequence.kinds.size(); ++i) {
            // Before the keyboard's way back to the dock is heard of.
            if (i > 0 && sequence.parentActiveBetween) QApplication::setActiveWindow(&user.window);
            QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0,
                                     &user.window);
            progress.setMinimumDuration(0);
            QDialog dialog(&user.window);
            switch (sequence.kinds[i]) {
            case Box:
                prompt.ask(switchQuestion(&user.window));
                break;
            case Progress:
                prompt.runProgress(progress, true);
                break;
            case Dialog:
                prompt.run(dialog, true);
                break;
            }
        }
        EXPECT_EQ(closer.closed, int(sequence.kinds.size()));
        EXPECT_TRUE(user.typesOn()) << "active: " << (QApplication::activeWindow() ? "another window" : "none");
    }
}

// Once the keyboard is back after a box, the return is over: where the user
// goes next (here the main window, by the window system), the next box comes
// from and gives the keyboard back to.
TEST(WidgetPrompt, AfterTheKeyboardIsBackTheNextBoxReturnsItWhereTheUserWentSince) {
    TypingInAFloatingDock user;
    WidgetPrompt prompt;
    BoxCloser closer;
    prompt.ask(switchQuestion(&user.window));
    ASSERT_TRUE(user.typesOn());
    user.window.activateWindow();
    ASSERT_TRUE(isTheActiveWindow(&user.window));
    prompt.ask(switchQuestion(&user.window));
    EXPECT_EQ(closer.closed, 2);
    EXPECT_TRUE(isTheActiveWindow(&user.window));
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeWindow(), &user.window) << "back in the dock the user left";
}

// A main window with a dock floating beside it, the user typing into the
// dock's field, a field of the main window's own its focus there.
struct TypingInAFloatingDockWidget {
    TypingInAFloatingDockWidget() {
        main.setCentralWidget(own);
        main.resize(500, 400);
        main.show();
        EXPECT_TRUE(isTheActiveWindow(&main));
        own->setFocus();
        dock->setObjectName(QStringLiteral("description"));
        dock->setWidget(field);
        main.addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->setFloating(true);
        dock->move(520, 0);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dock));
        dock->activateWindow();
        EXPECT_TRUE(isTheActiveWindow(dock));
        field->setFocus();
        QTest::keyClicks(field, "typed");
    }
    QMainWindow main;
    QLineEdit* own = new QLineEdit;
    QDockWidget* dock = new QDockWidget(QStringLiteral("Description"), &main);
    QLineEdit* field = new QLineEdit;
};

// The window that had the keyboard went while the box was open: the box's
// parent window takes it. A dock docked again meanwhile still shows its field,
// now in the main window: the keyboard goes back into that field.
TEST(WidgetPrompt, WhereTheWindowThatHadTheKeyboardWentTheBoxsParentTakesIt) {
    enum Way { Closed, Deleted, Redocked };
    for (const Way way : {Closed, Deleted, Redocked}) {
        SCOPED_TRACE(way == Closed ? "closed" : way == Deleted ? "deleted" : "docked again");
        TypingInAFloatingDockWidget user;
        QPointer<QDockWidget> dock = user.dock;
        WidgetPrompt prompt;
        BoxCloser closer([&](QWidget*) {
            if (way == Closed) dock->close();
            if (way == Deleted) delete dock.data();
            if (way == Redocked) dock->setFloating(false);
        });
        prompt.ask(switchQuestion(&user.main));
        EXPECT_EQ(closer.closed, 1);
        EXPECT_TRUE(isTheActiveWindow(&user.main));
        if (way != Redocked) continue;
        EXPECT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == user.field; }, 5000));
        QTest::keyClicks(QApplication::focusWidget(), " on");
        EXPECT_EQ(user.field->text(), QStringLiteral("typed on"));
    }
}

// At the start nothing of the program has the keyboard yet when the start-up
// check's progress shows; once it closed, by itself, its parent window takes
// the keyboard, or the main window where it has none.
TEST(WidgetPrompt, ABoxShownBeforeAnyWindowWasActiveGivesTheKeyboardToItsParent) {
    for (const bool parented : {true, false}) {
        SCOPED_TRACE(parented ? "over the main window" : "without a parent");
        QMainWindow main;
        auto* field = new QLineEdit;
        main.setCentralWidget(field);
        main.resize(500, 400);
        setMainWindow(&main);
        main.show();
        WidgetPrompt prompt;
        QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0,
                                 parented ? &main : nullptr);
        progress.setMinimumDuration(0);
        // The check ends as soon as the progress has the keyboard: offline, nothing to show.
        BoxCloser closer([](QWidget* box) { QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection); });
        prompt.runProgress(progress, true);
        EXPECT_EQ(closer.closed, 1);
        EXPECT_TRUE(isTheActiveWindow(&main));
        QTest::keyClicks(QApplication::focusWidget(), "typed");
        EXPECT_EQ(field->text(), QStringLiteral("typed"));
        setMainWindow(nullptr);
    }
}

// The user went to another program while the box was open, and the box
// closes by itself: the keyboard stays with the other program.
TEST(WidgetPrompt, ABoxClosingWhileAnotherProgramIsActiveTakesNoKeyboard) {
    TypingInAFloatingDock user;
    WidgetPrompt prompt;
    QProgressDialog progress(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0, &user.window);
    progress.setMinimumDuration(0);
    // Another program's window, as the toolkit sees one: no window of the program's widgets.
    QWindow other;
    other.resize(200, 100);
    BoxCloser closer([&other](QWidget* box) {
        other.show();
        other.requestActivate();
        if (!QTest::qWaitForWindowActive(&other)) ADD_FAILURE() << "the other window never took the keyboard";
        QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
    });
    prompt.runProgress(progress, true);
    EXPECT_EQ(closer.closed, 1);
    QTest::qWait(300);
    EXPECT_EQ(QGuiApplication::focusWindow(), &other);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}

// A link in the text of a box the prompt asks opens as every address does.
TEST(WidgetPrompt, ALinkInAnAskedBoxGoesToTheBrowser) {
    const QUrl url(QStringLiteral("https://127.0.0.1:8443/velmora/"));
    testsupport::BrowserStandIn browser(true);
    PromptRequest request = IPrompt::okBox(PromptRequest::Information, nullptr, QStringLiteral("About"),
                                           QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toString()));
    request.format = Qt::RichText;
    request.linksOpen = true;
    QTimer::singleShot(0, [&url] {
        QWidget* box = QApplication::activeModalWidget();
        auto* label = box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")) : nullptr;
        if (label) emit label->linkActivated(url.toString());
        if (box) QTest::keyClick(box, Qt::Key_Return);
    });
    WidgetPrompt prompt;
    EXPECT_EQ(prompt.ask(request), 0);
    EXPECT_EQ(browser.opened, std::vector<QUrl>{url});
}

// What nobody scripted fails the test and is answered as closed: no test waits for a user.
TEST(RecordingPrompt, AnUnscriptedQuestionFailsAndIsClosed) {
    RecordingPrompt prompt;
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = prompt.ask(IPrompt::okBox(PromptRequest::Warning, nullptr, "Warning", "x")),
                            "unscripted box \"Warning\"");
    EXPECT_EQ(answer, -1);
    QString path = QStringLiteral("x");
    prompt.press(QStringLiteral("OK"));
    EXPECT_NONFATAL_FAILURE(path = prompt.openFileName(nullptr, "Open", QString(), QString()),
                            "a file choice \"Open\" was asked where a box was scripted");
    EXPECT_TRUE(path.isEmpty());
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Settings"));
    int result = QDialog::Accepted;
    EXPECT_NONFATAL_FAILURE(result = prompt.run(dialog), "dialog \"QDialog\"");
    EXPECT_EQ(result, QDialog::Rejected);
    QMenu menu;
    menu.addAction(QStringLiteral("&Load"));
    QAction* chosen = menu.actions().value(0);
    EXPECT_NONFATAL_FAILURE(chosen = prompt.runMenu(menu, QPoint()), "menu \"&Load\"");
    EXPECT_EQ(chosen, nullptr);
    // A progress dialog asks nothing: it runs as the program runs it.
    QProgressDialog progress(QStringLiteral("Erasing..."), QString(), 0, 100);
    bool worked = false;
    prompt.showProgress(progress, [&] { worked = true; });
    EXPECT_TRUE(worked);
    ASSERT_EQ(prompt.asked.size(), 5u);
    EXPECT_EQ(prompt.asked[2].title(), "Settings");
    EXPECT_EQ(prompt.asked[3].entries, QStringList({"&Load"}));
    EXPECT_EQ(prompt.asked[4].label, "Erasing...");
}

}  // namespace
