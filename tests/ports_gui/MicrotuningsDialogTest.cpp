// The microtunings dialog on a synchroniser connected to the simulated device:
// slots listed from its cache, a Scala file imported into slot 2 lands on the
// device, exported again, and bad files change nothing.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

#include "ports/MicrotuningsDialog.h"
#include "ports/text/ScalaFile.h"
#include "tests/device/SyncRig.h"
#include "tests/ports_gui/PortsGuiSupport.h"
#include "tests/support/RecordingPrompt.h"

namespace {

struct Rig {
    Rig() {
        // Slots count from zero here and from one in the dialog, so this one is listed as "2:
        // Old". Slot 3 has a value but no name, which must not be taken for an empty slot.
        sim.device.setTuning(1, {"Old", {100.f, 200.f}});
        sim.device.setTuning(3, {"", {50.f}});
        // Connecting comes last because the dialog lists what the synchroniser has cached, and the
        // tunings must be on the device by then.
        EXPECT_EQ(sim.connect(), CONNECT_OK);
    }
    // Builds a new dialog and looks up its widgets by object name. The pointers belong to the
    // dialog, so those from an earlier call are dead once this replaces it.
    MicrotuningsDialog* open() {
        dialog = std::make_unique<MicrotuningsDialog>(nullptr, &sim.sync, prompt);
        combo = dialog->findChild<QComboBox*>(QStringLiteral("slot"));
        text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("contents"));
        import = dialog->findChild<QPushButton*>(QStringLiteral("btnImport"));
        exportButton = dialog->findChild<QPushButton*>(QStringLiteral("btnExport"));
        return dialog.get();
    }
    // The file is closed when f goes out of scope, so its bytes are on disk before the caller uses
    // the path. An existing file of that name is replaced.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Runs the command, answering its file choice (and its error box when one
    // is expected); the box's title and text or empty.
    QString run(QPushButton* button, bool box = false) {
        // One handler serves both commands, and which button was pressed decides what the file
        // request should look like and which path answers it.
        const bool importing = button == import;
        prompt.onFile([this, importing](const FileRequest& r) {
            EXPECT_EQ(r.caption, importing ? QStringLiteral("Import") : QStringLiteral("Export As"));
            EXPECT_EQ(r.filter, QStringLiteral("Scala files (*.scl)"));
            EXPECT_EQ(r.save, !importing);
            EXPECT_EQ(r.defaultSuffix, importing ? QString() : QStringLiteral("scl"));
            EXPECT_EQ(r.parent, dialog.get());
            // Read when the button is clicked, so openPath or savePath must be set before calling
            // run. An empty path stands for a cancelled file dialog.
            return importing ? openPath : savePath;
        });
        if (box) prompt.press(QStringLiteral("OK"));
        // Requests from earlier runs are dropped, so the boxes looked at below belong to this
        // click.
        prompt.asked.clear();
        button->click();
        EXPECT_TRUE(prompt.done());
        const std::vector<RecordingPrompt::Asked> boxes = prompt.boxes();
        if (boxes.empty()) return QString();
        EXPECT_EQ(boxes[0].box.icon, PromptRequest::Critical);
        EXPECT_EQ(boxes[0].parent, dialog.get());
        // Title and text are joined with a bar so that one comparison covers both, as in
        // "Error|Failed uploading to Velmora!".
        return boxes[0].title() + QLatin1Char('|') + boxes[0].box.text;
    }

    SyncRig sim;
    RecordingPrompt prompt;
    QTemporaryDir dir;
    QString openPath, savePath;
    // Declared after the synchroniser and the prompt, so it is destroyed before them and never
    // holds references to objects that are gone.
    std::unique_ptr<MicrotuningsDialog> dialog;
    QComboBox* combo = nullptr;
    QPlainTextEdit* text = nullptr;
    QPushButton* import = nullptr;
    QPushButton* exportButton = nullptr;
};

TEST(MicrotuningsDialog, ListsTheCachedSlots) {
    Rig rig;
    rig.open();
    ASSERT_EQ(rig.combo->count(), int(SimDevice::TUNING_SLOTS));
    EXPECT_EQ(rig.combo->itemText(0), QStringLiteral("1: None"));
    EXPECT_EQ(rig.combo->itemText(1), QStringLiteral("2: Old"));
    EXPECT_EQ(rig.combo->itemText(3), QStringLiteral("4: "));  // values without a name
    // The item data keeps the slot counted from zero, one less than the number in the label.
    EXPECT_EQ(rig.combo->itemData(3).toInt(), 3);
    // An empty slot is still shown as a complete Scala text: a comment, an empty description line
    // and a count of 0.
    EXPECT_EQ(rig.text->toPlainText(), QStringLiteral("! Empty\n\n0\n"));
    rig.combo->setCurrentIndex(1);
    EXPECT_EQ(rig.text->toPlainText(), QStringLiteral("Old\n2\n100.000000\n200.000000\n"));
    EXPECT_EQ(rig.dialog->windowTitle(), QStringLiteral("Microtunings"));
}

TEST(MicrotuningsDialog, ImportsIntoSlotTwoAndExportsItAgain) {
    Rig rig;
    rig.open();
    rig.combo->setCurrentIndex(1);
    // Covers the ways a line can be written: a comment, a count with a blank before it, cents
    // followed by a word, a ratio and a whole number. In a Scala file a value without a point is a
    // ratio, so 3/2 is 1200 * log2(1.5) = 701.955 cents and 2 is an octave, 1200 cents.
    rig.openPath = rig.write(QStringLiteral("just.scl"), "! just.scl\nJust fifths\n 3\n100.0 cents\n3/2\n2\n");
    EXPECT_TRUE(rig.run(rig.import).isEmpty());
    const SimDevice::Tuning onDevice = rig.sim.device.tuning(1);
    EXPECT_EQ(onDevice.name, "Just fifths");
    ASSERT_EQ(onDevice.cents.size(), 3u);
    // Compared with a tolerance, and below only up to "701.95", because the value has been to the
    // device and back and its last digits may differ.
    EXPECT_NEAR(onDevice.cents[1], 701.955, 0.01);
    EXPECT_EQ(rig.combo->itemText(1), QStringLiteral("2: Just fifths"));
    EXPECT_TRUE(rig.text->toPlainText().startsWith(QStringLiteral("Just fifths\n3\n100.000000\n701.95")));

    saveScreenshot(rig.dialog.get(), QStringLiteral("microtunings"));

    rig.savePath = rig.dir.filePath(QStringLiteral("out.scl"));
    EXPECT_TRUE(rig.run(rig.exportButton).isEmpty());
    microtuning_t back;
    ASSERT_EQ(readScalaFile(back, rig.savePath), ScalaFileResult::Ok);
    EXPECT_EQ(back.name, QStringLiteral("Just fifths"));
    // Compared with the cached tuning rather than the imported file, so any rounding on the way to
    // the device does not count as an export error.
    EXPECT_EQ(back.values, rig.sim.sync.microtuning(1)->values);

    // The file dialog adds ".scl" to a name typed without a suffix, so that
    // "bare" typed where bare.scl exists replaces it only after its question;
    // a name with another suffix gets ".scl" as well, so the import's filter
    // shows what was exported.
    rig.write(QStringLiteral("bare.scl"), "Earlier\n1\n5.0\n");
    // The suffix is added unless the name already ends in it, in either case: "tune.v2" has a
    // suffix but not the right one, while "upper.SCL" is left alone.
    const struct {
        const char* typed;
        const char* written;
    } names[] = {{"bare", "bare.scl"}, {"tune.v2", "tune.v2.scl"}, {"upper.SCL", "upper.SCL"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.typed);
        const QString written = rig.dir.filePath(QLatin1String(n.written));
        rig.savePath = rig.dir.filePath(QLatin1String(n.typed));
        EXPECT_TRUE(rig.run(rig.exportButton).isEmpty());
        ASSERT_EQ(readScalaFile(back, written), ScalaFileResult::Ok);
        EXPECT_EQ(back.name, QStringLiteral("Just fifths"));
    }
    const QDir folder(rig.dir.path());
    // The only match must be the name with the added suffix; a file called just "tune.v2" would
    // appear here as well.
    EXPECT_EQ(folder.entryList(QDir::Files).filter(QStringLiteral(".v2")), QStringList({"tune.v2.scl"}));
    // QDir matches name filters without regard to case, so "upper.SCL" is included. Equal lists
    // mean that no file in the folder is hidden by the filter.
    EXPECT_EQ(folder.entryList({QStringLiteral("*.scl")}, QDir::Files), folder.entryList(QDir::Files));

    // A file of comments only imports an empty tuning.
    rig.openPath = rig.write(QStringLiteral("none.scl"), "! nothing here\n");
    EXPECT_TRUE(rig.run(rig.import).isEmpty());
    EXPECT_EQ(rig.combo->itemText(1), QStringLiteral("2: None"));
    EXPECT_TRUE(rig.sim.device.tuning(1).cents.empty());
}

TEST(MicrotuningsDialog, FailuresAreReportedAndChangeNothing) {
    Rig rig;
    rig.open();
    rig.combo->setCurrentIndex(1);
    const QString before = rig.text->toPlainText();
    // Announces three values and gives one, so it fails in the parser.
    const QString bad = rig.write(QStringLiteral("bad.scl"), "Broken\n3\n100.0\n");
    const QString missing = rig.dir.filePath(QStringLiteral("missing.scl"));
    // The count agrees with the 200 values, so the text itself parses and the failure comes later,
    // from the upload.
    const QString tooMany = rig.write(QStringLiteral("many.scl"), "Many\n200\n" + QByteArray("1.0\n").repeated(200));
    struct Case {
        QString path;
        QString message;
    } const cases[] = {
        {bad, QStringLiteral("Error|Failed parsing contents of %1!").arg(QDir::toNativeSeparators(bad))},
        {missing,
         QStringLiteral("Error|File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(missing))},
        {tooMany, QStringLiteral("Error|Failed uploading to Velmora!")},
        {QString(), QString()},  // the file dialog cancelled
    };
    for (const Case& c : cases) {
        rig.openPath = c.path;
        // The expected message also tells run whether to prepare an answer for an error box; an
        // empty one, for the cancelled dialog, means that no box may appear.
        EXPECT_EQ(rig.run(rig.import, !c.message.isEmpty()), c.message);
        // Device, list and text are checked separately, since a failed import could leave any one
        // of them changed while the others still look right.
        EXPECT_EQ(rig.sim.device.tuning(1).name, "Old");
        EXPECT_EQ(rig.combo->itemText(1), QStringLiteral("2: Old"));
        EXPECT_EQ(rig.text->toPlainText(), before);
    }

    // A file that cannot be created, and one that cannot be written.
    rig.savePath = rig.dir.filePath(QStringLiteral("no/such/folder/out.scl"));
    EXPECT_EQ(
        rig.run(rig.exportButton, true),
        QStringLiteral("Error|File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(rig.savePath)));
    // An export that cannot be written keeps the old file and says so.
    rig.savePath = rig.write(QStringLiteral("kept.scl"), "Kept\n0\n");
    {
        struct rlimit saved {
        }, small{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Starts from the present limits so that the hard limit stays as it was. Lowering that one
        // too would keep an unprivileged process from raising the soft limit again.
        small = saved;
        small.rlim_cur = 4;
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored the write fails with an error, and that is the case under test.
        auto* old = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        const QString message = rig.run(rig.exportButton, true);
        // The limit holds for the whole process, so it is lifted before anything is checked or
        // reported, and before the signal gets its old handler back.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old);
        EXPECT_EQ(message,
                  QStringLiteral("Error|Error when saving to %1!").arg(QDir::toNativeSeparators(rig.savePath)));
    }
    QFile kept(rig.savePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old contents must survive whole; they are 7 bytes long, more than the 4 the limit let
    // through, so a partly rewritten file would show.
    EXPECT_EQ(kept.readAll(), QByteArray("Kept\n0\n"));
}

TEST(MicrotuningsDialog, NoSlotsNoButtons) {
    SyncRig sim;  // not connected: the cache holds no slots
    RecordingPrompt prompt;
    MicrotuningsDialog d(nullptr, &sim.sync, prompt);
    EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("slot"))->count(), 0);
    EXPECT_TRUE(d.findChild<QPlainTextEdit*>(QStringLiteral("contents"))->toPlainText().isEmpty());
    // With no slot to import into or export from, neither command has anything to work on.
    EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("btnImport"))->isEnabled());
    EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("btnExport"))->isEnabled());
}

}  // namespace
