// The document commands without the window: New, Open, Save and the
// unsaved-changes box, over a simulated device and the recording prompt.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "app/DocumentController.h"
#include "device/DevCom.h"
#include "tests/app_controllers/ControllerRig.h"

namespace {

// Extends the shared rig with two things the tests below read back: the names the document state
// announced, gathered by a signal connection, and the slots named in store requests, worked out
// from the device's request log on demand.
struct DocumentRig : ControllerRig {
    DocumentRig() {
        QObject::connect(&state, &DocumentState::fileNameChanged, [this](const QString& name) { titles << name; });
    }
    // The slots the device was asked to store.
    std::vector<int> stored() const {
        // The request log is filtered by prefix, and what follows the prefix is parsed as the
        // slot: "RUN_ACTION 0 2" gives 2. Slots count from 0, while the texts shown to the user
        // count from 1. A store the device refuses is listed too, which the refused case further
        // down relies on.
        std::vector<int> stores;
        const std::string store = "RUN_ACTION 0 ";
        // rfind with position 0 can match at the start of the string alone, so it works as a
        // "starts with" test and a request that merely contains the text further on is not
        // counted.
        for (const std::string& r : device.requestLog())
            if (r.rfind(store, 0) == 0) stores.push_back(std::stoi(r.substr(store.size())));
        return stores;
    }
    // File names in the order they were announced, so last() is the most recent one.
    QStringList titles;
};

// The user's own typing marks the description modified; setPlainText would not.
void type(QPlainTextEdit& editor, const QString& text) {
    // Selecting everything first makes the insertion replace the old text. A second call therefore
    // leaves just its own text, which the byte count in the description budget test depends on.
    editor.selectAll();
    editor.insertPlainText(text);
}

TEST(DocumentController, NewGivesAnEmptyUntitledDocumentSizedForTheDevice) {
    DocumentRig rig;
    rig.docs.newDocument();
    ASSERT_NE(rig.state.document(), nullptr);
    EXPECT_TRUE(rig.state.isUntitled());
    EXPECT_EQ(rig.state.fileName(), QStringLiteral("New Pipeline"));
    EXPECT_EQ(rig.state.document()->maxPipes(), 256);
    EXPECT_FALSE(rig.mark);

    // The first New ran without a connection and got 256 pipes. New is run again after connecting,
    // so that the expected size comes from the capacity the device reports.
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.docs.newDocument();
    EXPECT_EQ(rig.state.document()->maxPipes(), usablePipeCapacity(rig.sync.pipeCapacity()));
    EXPECT_TRUE(rig.prompt.asked.empty());
}

// Two modified flags are followed separately: rig.mark for the document against its file, and
// sync.isModified() for the running pipeline against the stored preset. An edit sets both, saving
// to a file clears the first, and opening a file sets the second while the first stays clear.
TEST(DocumentController, SaveToAFileLeavesTheDeviceFlagAndOpenSetsIt) {
    QTemporaryDir dir;
    DocumentRig rig;
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.docs.newDocument();
    type(rig.editor, QStringLiteral("kept *here*"));
    rig.docs.onDescriptionEdited();
    EXPECT_TRUE(rig.mark);
    EXPECT_TRUE(rig.sync.isModified());

    // Prompt answers are queued before the command that asks. The name is given without a suffix,
    // and the document is expected under kept.vlp.
    rig.prompt.choose(dir.filePath(QStringLiteral("kept")));
    rig.docs.saveDocument();
    const QString path = dir.filePath(QStringLiteral("kept.vlp"));
    EXPECT_EQ(rig.state.fileName(), path);
    EXPECT_FALSE(rig.state.isUntitled());
    EXPECT_FALSE(rig.mark);
    EXPECT_TRUE(rig.sync.isModified());  // the device's preset still differs from its store
    EXPECT_EQ(rig.docs.defaultDir(), dir.path());

    rig.docs.newDocument();
    // Cleared by hand after New, so that the flag found set at the end can be put down to opening
    // the file and not to the earlier typing.
    ASSERT_TRUE(rig.sync.setModified(false));
    rig.prompt.choose(path);
    rig.docs.openDocument(false);
    // The document and the editor keep the source with its asterisks, while the view holds the
    // rendered text without them.
    EXPECT_EQ(rig.state.document()->description(), QStringLiteral("kept *here*"));
    EXPECT_EQ(rig.editor.toPlainText(), QStringLiteral("kept *here*"));
    EXPECT_TRUE(rig.view.toPlainText().contains(QStringLiteral("kept here")));  // rendered
    EXPECT_FALSE(rig.mark);
    EXPECT_TRUE(rig.sync.isModified());
    EXPECT_EQ(rig.titles.last(), path);
    EXPECT_EQ(rig.boxTexts(), QStringList());
}

// Save As hands the suffix to the file dialog, so that its question before
// replacing a file is about the file written; a name with another suffix,
// which gets ours as well, is asked about here when that file exists.
TEST(DocumentController, SaveAsNeverReplacesAFileUnasked) {
    const QString replace = QStringLiteral("Save As: %1 already exists.\nDo you want to replace it?");
    const struct {
        const char* what;
        const char* typed;
        const char* written;  // the file that holds the document afterwards, or null for none
        const char* press;    // the answer to our own question, or null when none is asked
    } cases[] = {
        {"a bare name: the dialog adds the suffix and asks itself", "song", "song.vlp", nullptr},
        {"another suffix, no such file", "fresh.txt", "fresh.txt.vlp", nullptr},
        {"another suffix over an existing file, kept", "take.txt", nullptr, "No"},
        {"another suffix over an existing file, replaced", "take.txt", "take.txt.vlp", "Yes"},
    };
    // Each case gets its own folder and rig, so a file replaced in one cannot affect the next. For
    // example, "take.txt" becomes "take.txt.vlp", which exists, so our question appears: No leaves
    // the old content and Yes writes over it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // These are the two names that can collide. "fresh.txt.vlp" is left out on purpose, since
        // its case needs a target that does not exist yet.
        for (const char* existing : {"song.vlp", "take.txt.vlp"}) {
            QFile f(dir.filePath(QLatin1String(existing)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        DocumentRig rig;
        rig.docs.newDocument();
        type(rig.editor, QStringLiteral("new"));
        rig.docs.onDescriptionEdited();
        rig.prompt.choose(dir.filePath(QLatin1String(c.typed)));
        // An answer is queued just for the cases that expect our question, and done() is checked
        // after the command.
        if (c.press) rig.prompt.press(QLatin1String(c.press));
        rig.docs.saveAsDocument();
        EXPECT_TRUE(rig.prompt.done());
        ASSERT_FALSE(rig.prompt.asked.empty());
        // The file dialog has to be the first thing asked, because the replace question depends on
        // the name chosen in it.
        EXPECT_EQ(rig.prompt.asked.front().file.defaultSuffix, QStringLiteral("vlp"));
        EXPECT_EQ(rig.boxTexts(), c.press ? QStringList(replace.arg(QStringLiteral("take.txt.vlp"))) : QStringList());
        for (const char* name : {"song.vlp", "take.txt.vlp"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // At most one of the two files may have changed. With "fresh.txt.vlp" written, neither
            // name matches and both must still read "old". qstrcmp compares the characters, where
            // == would compare pointers.
            const bool replaced = c.written && qstrcmp(c.written, name) == 0;
            EXPECT_EQ(f.readAll() != "old", replaced) << name;
        }
        // Answering No writes nothing, so the document must stay marked as modified.
        EXPECT_EQ(rig.mark, c.written == nullptr);
        if (c.written) {
            EXPECT_EQ(rig.state.fileName(), dir.filePath(QLatin1String(c.written)));
        }
    }
}

TEST(DocumentController, FileErrorsNameTheFile) {
    QTemporaryDir dir;
    // The inner block closes the file before it is used, so its bytes are written out by the time
    // Open reads them.
    const QString corrupted = dir.filePath(QStringLiteral("corrupted.vlp"));
    {
        QFile f(corrupted);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("VLP but not really");
    }
    const QString missing = dir.filePath(QStringLiteral("missing.vlp"));
    // The folder "gone" is not created, so opening a file inside it for writing fails.
    const QString noFolder = dir.filePath(QStringLiteral("gone/into.vlp"));
    const struct {
        const char* what;
        // True runs Open, false runs Save As.
        bool open;
        QString path;
        QString text;
        bool untitledAfter;  // a refused Save As has taken the name all the same
    } cases[] = {
        {"missing file", true, missing, QStringLiteral("File %1 couldn't be opened for reading!"), true},
        {"corrupted file", true, corrupted, QStringLiteral("File %1 couldn't be loaded!"), true},
        {"folder gone", false, noFolder, QStringLiteral("File %1 couldn't be opened for writing!"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentRig rig;
        rig.docs.newDocument();
        type(rig.editor, QStringLiteral("held"));
        rig.docs.onDescriptionEdited();
        // The document is modified, so Open first asks about unsaved changes and then reports the
        // error, which makes two boxes. Save As does not ask that question and shows the error
        // alone.
        if (c.open) rig.prompt.press(QStringLiteral("&Discard"));
        rig.prompt.choose(c.path).press(QStringLiteral("OK"));
        if (c.open)
            rig.docs.openDocument(false);
        else
            rig.docs.saveAsDocument();
        const auto boxes = rig.prompt.boxes();
        ASSERT_EQ(boxes.size(), c.open ? 2u : 1u);
        EXPECT_EQ(boxes.back().box.icon, PromptRequest::Critical);
        EXPECT_EQ(boxes.back().box.title, QStringLiteral("Error"));
        EXPECT_EQ(boxes.back().box.text, c.text.arg(QDir::toNativeSeparators(c.path)));
        EXPECT_EQ(boxes.back().parent, &rig.parent);
        EXPECT_EQ(rig.state.isUntitled(), c.untitledAfter);
        EXPECT_FALSE(QFile::exists(noFolder));
        EXPECT_TRUE(rig.prompt.done());
    }
}

// The unsaved-changes box: what it offers for each reason and what each answer does.
TEST(DocumentController, UnsavedChangesBoxOffersFileAndPresetAsTheReasonAllows) {
    const QString file = QStringLiteral("Save to &File"), both = QStringLiteral("Save to &Both"),
                  preset = QStringLiteral("&Save to Current Preset 1"), discard = QStringLiteral("&Discard"),
                  cancel = QStringLiteral("&Cancel");
    // Each row sets the two modified flags and a reason, then lists the buttons in the order
    // shown. The reason can hide a flag: with both set, New or Open offers just the file,
    // Disconnect just the preset, and leaving the preset offers both.
    const struct {
        const char* what;
        SaveReason reason;
        bool fileModified, deviceModified;
        QStringList buttons;  // empty: no box
        QString text;
        QString press;
        bool answer;
        int storedSlot;  // -1: nothing stored
    } cases[] = {
        {"nothing changed", SR_QUIT, false, false, {}, {}, {}, true, -1},
        {"file only",
         SR_NEW_OR_OPEN,
         true,
         true,
         {file, discard, cancel},
         "Do you want to save the pipeline?",
         discard,
         true,
         -1},
        {"cancel stops",
         SR_QUIT,
         true,
         false,
         {file, discard, cancel},
         "Do you want to save the pipeline?",
         cancel,
         false,
         -1},
        {"device only on quit",
         SR_QUIT,
         false,
         true,
         {preset, discard, cancel},
         "Pipeline is not stored on current preset (1), do you want to store it?",
         preset,
         true,
         0},
        {"both on leaving",
         SR_LEAVE_PRESET,
         true,
         true,
         {preset, file, both, discard, cancel},
         "Do you want to save the pipeline?",
         discard,
         true,
         -1},
        {"disconnect offers the device",
         SR_DISCONNECT,
         true,
         true,
         {preset, discard, cancel},
         "Do you want to store the pipeline to the current preset (1) on Velmora?",
         preset,
         true,
         0},
        {"connect ignores the device", SR_CONNECT, false, true, {}, {}, {}, true, -1},
        {"preset switched",
         SR_PRESET_CHANGED,
         true,
         true,
         {file, discard, cancel},
         "Preset got changed externally and there are unsaved changes in the pipeline, do you want to save it?",
         cancel,
         false,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentRig rig;
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.docs.newDocument();
        if (c.fileModified) type(rig.editor, QStringLiteral("changed"));
        // This must follow the typing, because an edit also sets the device's flag. In the other
        // order the "cancel stops" case would run with the device modified.
        ASSERT_TRUE(rig.sync.setModified(c.deviceModified));
        if (!c.buttons.isEmpty()) rig.prompt.press(c.press);
        EXPECT_EQ(rig.docs.maybeSave(c.reason), c.answer);
        if (c.buttons.isEmpty()) {
            EXPECT_TRUE(rig.prompt.asked.empty());
            continue;
        }
        const auto boxes = rig.prompt.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        const auto& box = boxes[0];
        EXPECT_EQ(box.title(), QStringLiteral("Unsaved Changes"));
        EXPECT_EQ(box.box.text, c.text);
        EXPECT_EQ(box.buttonTexts(), c.buttons);
        // Cancel is the last button in each list, so Escape maps to it: index 4 of the five shown
        // on leaving a preset, index 2 of three elsewhere. The first button is the default.
        EXPECT_EQ(box.box.escapeButton, c.buttons.size() - 1);
        EXPECT_EQ(box.box.defaultButton, 0);
        // The braces matter: std::vector<int>{0} holds one element, slot 0, whereas parentheses
        // would build an empty vector and the stored slot would go unchecked.
        EXPECT_EQ(rig.stored(), c.storedSlot < 0 ? std::vector<int>{} : std::vector<int>{c.storedSlot});
    }
}

// Save to Both saves the file first and stores on the device second. Cancelling the file dialog
// ends it before the device is asked, and a refused store gives the answer false although the file
// has been written.
TEST(DocumentController, SavingFromTheBoxAnswersWhetherBothSavesWent) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        QString chosen;  // the Save As answer; empty cancels it
        bool storeSucceeds;
        bool answer;
        bool stored;  // the device was asked to store
    } cases[] = {
        {"both saved", dir.filePath(QStringLiteral("both.vlp")), true, true, true},
        {"file dialog cancelled: nothing stored", QString(), true, false, false},
        {"store refused", dir.filePath(QStringLiteral("refused.vlp")), false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentRig rig;
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.docs.newDocument();
        type(rig.editor, QStringLiteral("changed"));
        ASSERT_TRUE(rig.sync.isModified());
        if (!c.storeSucceeds) {
            rig.device.failCommand(DevCom::CMD_RUN_ACTION, 5, 1000);
            // The failed store brings up message boxes of its own, which this rule answers with
            // OK. The queued press below is for the unsaved-changes box.
            rig.prompt.answerBoxesWith([](const PromptRequest& box) { return box.indexOf(PromptButton::Ok); });
        }
        rig.prompt.press(QStringLiteral("Save to &Both")).choose(c.chosen);
        EXPECT_EQ(rig.docs.maybeSave(SR_LEAVE_PRESET), c.answer);
        EXPECT_EQ(!rig.stored().empty(), c.stored);
        if (!c.storeSucceeds) {
            EXPECT_TRUE(rig.boxTexts().contains(QStringLiteral("Error!: Saving failed!")))
                << rig.boxTexts().join('\n').toStdString();
        }
        // The mark follows the file alone: it is cleared even when the store was refused, and
        // stays when the dialog was cancelled.
        EXPECT_EQ(rig.mark, c.chosen.isEmpty());
        if (!c.chosen.isEmpty()) {
            EXPECT_TRUE(QFile::exists(c.chosen));
        }
    }
}

// Table 0 holds the preset's port names and table 1 the defaults. When the file's default for port
// 2 differs from the device's, opening moves the file's name into the preset table, and the
// default table shows the device's, so neither name is lost.
TEST(DocumentController, OpeningWhileSynchronisedKeepsTheFilesNamesAgainstTheDevicesDefaults) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.vlp"));
    {
        // The file is written by a separate rig that does not connect, so the name it stores as a
        // default comes from the document and not from a device.
        DocumentRig rig;
        rig.docs.newDocument();
        QString defaults[PipelineModel::TABLE_NAMES];
        rig.state.document()->portNames(1, defaults);
        defaults[2] = QStringLiteral("FILE DEFAULT");
        rig.state.document()->setPortNames(1, defaults, false);
        rig.prompt.choose(path);
        rig.docs.saveAsDocument();
        ASSERT_TRUE(QFile::exists(path));
    }
    DocumentRig rig;
    rig.device.setDefaultPortName(2, "DEVICE DEFAULT");
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.docs.newDocument();
    rig.prompt.choose(path);
    rig.docs.openDocument(false);
    QString preset[PipelineModel::TABLE_NAMES], defaults[PipelineModel::TABLE_NAMES];
    rig.state.document()->portNames(0, preset);
    rig.state.document()->portNames(1, defaults);
    EXPECT_EQ(preset[2], QStringLiteral("FILE DEFAULT"));
    EXPECT_EQ(defaults[2], QStringLiteral("DEVICE DEFAULT"));
}

// The budget is 1024 bytes, not characters. Exactly 1024 is accepted, and one byte more is refused
// without cutting the text: the editor and the state both go back to the last accepted
// description.
TEST(DocumentController, ADescriptionOverItsBudgetIsRefusedWhole) {
    DocumentRig rig;
    rig.docs.newDocument();
    type(rig.editor, QString(1024, QLatin1Char('a')));
    rig.docs.onDescriptionEdited();
    EXPECT_EQ(rig.state.document()->description().size(), 1024);
    // Each U+00FC takes two bytes in UTF-8, so 512 of them and one "b" make 1025 bytes in just 513
    // characters. A check that counted characters would let this through.
    type(rig.editor, QString(512, QChar(0x00FC)) + QLatin1Char('b'));  // 1025 bytes
    rig.docs.onDescriptionEdited();
    EXPECT_EQ(rig.editor.toPlainText(), QString(1024, QLatin1Char('a')));
    EXPECT_EQ(rig.state.descriptionText(), QString(1024, QLatin1Char('a')));
}

}  // namespace
