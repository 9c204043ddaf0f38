// The grid's context menu over a document, and what its entries run.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include "engine/DefaultPipes.h"
#include "pipeline/IModelDataProvider.h"
#include "pipeline/PipelineFile.h"
#include "pipeline/PipelineTestSupport.h"
#include "pipeline/view/PipeIcons.h"
#include "pipeline/view/PipelineMenu.h"
#include "pipeline/view/PortSelection.h"
#include "pipeline_view/ViewTestSupport.h"

using namespace pipelinetest;

namespace {

// A device whose presets the test scripts.
class PresetSync : public RecordingSync {
public:
    // One bit per preset, counted from 0: 0b101 means that presets 1 and 3 are stored. The menu
    // switches off the entries of presets whose bit is clear.
    uint32_t mask = 0;
    // Counted from 0, while the menu shows it from 1: a value of 2 gives "Current Preset (3)".
    uint8_t current = 0;
    std::shared_ptr<engine::HeapPipes> image;
    int downloadResult = 0;
    CommentsMap presetComments;
    uint8_t currentPreset() const override { return current; }
    uint32_t presetMask() const override { return mask; }
    // Logs the zero-based preset number, so menu entry 8, "Preset 2", shows up as "download 1".
    // The result code and the image are set independently, which lets a test script either one
    // without the other.
    std::shared_ptr<engine::HeapPipes> downloadPipeline(int* result, int preset) override {
        calls << QStringLiteral("download %1").arg(preset);
        *result = downloadResult;
        return image;
    }
    QString readLongText(int) override { return QStringLiteral("from the device"); }
    CommentsMap readComments(int preset) override {
        calls << QStringLiteral("comments %1").arg(preset);
        return presetComments;
    }
};

// Reads what it is offered into a document and accepts or declines it.
class RecordingProvider : public IModelDataProvider {
public:
    // False declines the offer after it has been read, so `offered` can still be inspected
    // although nothing is inserted.
    bool accept = true;
    QString fileName;
    QStringList calls;
    // The codes the menu reports back, in order: 0 after an accepted insert, 4 after one that
    // insertFromDevice turned down. Cancelling the file choice or failing to open the file adds
    // none.
    std::vector<int> results;
    // The model built for the latest offer. It is replaced at the start of each preview, before
    // the stream is read, so after a refused stream it holds that failed attempt and not the
    // previous good one.
    std::shared_ptr<PipelineModel> offered;
    DocumentUndoStack stack;
    DummySync dummy;

    // An empty name stands for a cancelled file dialog.
    QString requestOpenFileName() override {
        calls << QStringLiteral("open");
        return fileName;
    }
    bool insertFromDevice(std::shared_ptr<PipelineModel>& out, int source, bool append, QDataStream& stream,
                          const QString& name, int freePipes, int freeMappings, int, const QImage&) override {
        // The log line reads source, append flag, name, and whether there is room for both pipes
        // and mappings. "preview 1 0 Two Pipes 1" is source 1, inserted and not appended, named
        // "Two Pipes", with room left. The exact free counts are left out so that the tests don't
        // depend on them.
        calls << QStringLiteral("preview %1 %2 %3 %4")
                     .arg(source)
                     .arg(append)
                     .arg(name)
                     .arg(freePipes > 0 && freeMappings > 0);
        offered = std::make_shared<PipelineModel>(nullptr, &stack, 256, 512, nullptr, nullptr, &dummy, nullptr);
        offered->setCommentBudget(1024);
        // The stream is read as a body of the current version whatever it came from, so the menu
        // has to hand it over in that form. The damaged file ends here.
        if (!offered->loadBody(stream, pipelinefile::CURRENT_VERSION)) {
            calls << QStringLiteral("bad stream");
            return false;
        }
        // `out` is assigned only past this point, so a refusal leaves the caller's pointer as it
        // was.
        if (!accept) return false;
        out = offered;
        return true;
    }
    void onInsertResult(int result) override { results.push_back(result); }
};

// Flattens a menu into strings that can be compared whole: id, text, then "(off)" for disabled and
// "[x]" or "[ ]" for checkable entries. An unchecked, enabled Bypass becomes "3:&Bypass [ ]".
QStringList texts(const QList<MenuEntry>& entries) {
    QStringList out;
    for (const MenuEntry& e : entries) {
        QString t = QStringLiteral("%1:%2").arg(e.id).arg(e.text);
        if (!e.enabled) t += QStringLiteral(" (off)");
        if (e.kind == MenuEntry::CheckableOn) t += QStringLiteral(" [x]");
        if (e.kind == MenuEntry::CheckableOff) t += QStringLiteral(" [ ]");
        // Overwrites what was built so far, so a separator shows neither its id nor its state. It
        // has to stay below the lines that add those marks.
        if (e.kind == MenuEntry::Separator) t = QStringLiteral("--");
        // A submenu is rendered by the same function and put in braces behind its parent.
        if (!e.children.isEmpty()) t += QStringLiteral(" {") + texts(e.children).join(QStringLiteral(", ")) + "}";
        out << t;
    }
    return out;
}

// A document whose model talks to the scripted PresetSync. The device is passed to the model's
// constructor, so the model is built anew here, and the budget and prompt are set on the new one.
struct MenuDoc : Doc {
    PresetSync presets;
    MenuDoc() {
        model = std::make_unique<PipelineModel>(nullptr, &stack, 256, 512, nullptr, nullptr, &presets, nullptr);
        model->setCommentBudget(1024);
        model->setPrompt(&documentPrompt);
        presets.features = 0xFFFFFFFF;
    }
    // "Title: text" of every box the document asked.
    QStringList messages() const {
        QStringList out;
        for (const RecordingPrompt::Asked& a : prompt.boxes()) out << a.title() + QStringLiteral(": ") + a.box.text;
        return out;
    }
};

class ContextMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the icon cache is touched, because Qt needs a running application
        // object before any pixmap is made.
        viewtest::ensureApp();
        PipeIconCache::instance();
    }
};

}  // namespace

// One document serves all cases: row 0 is Input and Transposer, row 1 Input and bypassed Output,
// row 2 the comment, row 3 the spare row below. Column 0 stands for the whole pipeline and later
// columns for a single pipe, which is why "Remove Whole Pipeline" turns into "Remove" at column 1.
TEST_F(ContextMenu, EntriesByPolicyRowKindAndDevice) {
    struct Case {
        const char* name;
        // A bit mask of what the menu may offer. -1 sets every bit; 0x1D has bit 1 clear, and the
        // comment row's Remove disappears with it.
        int policy;
        bool synced;
        int row;
        int column;
        QStringList expected;
    };
    MenuDoc d;
    d.pipeline({rec::input(1), rec::transpose(2)});
    {
        engine::pipe_t bypassed = rec::output(9);
        engine::pipeSetBypass(bypassed, true);
        d.pipeline({rec::input(0), bypassed});
    }
    // Row 2 is the first row after the two pipelines, so the comment lands there and the spare row
    // moves on to 3.
    d.model->addComment(d.model->cell(2, 0), QStringLiteral("note"));
    d.presets.mask = 0b00000101;
    d.presets.current = 2;
    // The number before each colon is the id that executeMenuEntry takes. The submenu itself has
    // -1, the current preset 6, and presets 1 to 8 have 7 to 14.
    const Case cases[] = {
        {"source pipe",
         -1,
         false,
         0,
         0,
         {"15:Add Comment...", "0:&Remove Whole Pipeline", "1:&Duplicate Whole Pipeline",
          "2:Duplicate Whole Pipeline (with &Mappings)", "3:&Bypass [ ]", "5:&Change Source of all MIDI B pipes",
          "4:Insert from &File..."}},
        {"bypassed output",
         -1,
         false,
         1,
         1,
         {"15:Add Comment...", "0:&Remove", "1:&Duplicate Whole Pipeline",
          "2:Duplicate Whole Pipeline (with &Mappings)", "3:&Bypass [x]",
          "5:&Change Destination of all Virtual B pipes", "4:Insert from &File..."}},
        {"spare row", -1, false, 3, 0, {"15:Add Comment...", "4:Append from &File..."}},
        {"comment row", -1, false, 2, 0, {"0:&Remove"}},
        {"comment row without remove", 0x1D, false, 2, 0, {}},
        {"preview policy", 0x16, false, 0, 1, {"15:Add Comment...", "0:&Remove", "3:&Bypass [ ]"}},
        {"no cell", -1, false, -1, 0, {}},
        {"synced device, third preset stored",
         -1,
         true,
         0,
         1,
         {"15:Add Comment...", "0:&Remove", "1:&Duplicate Whole Pipeline",
          "2:Duplicate Whole Pipeline (with &Mappings)", "3:&Bypass [ ]", "4:Insert from &File...",
          "-1:Insert from &Preset... {6:&Current Preset (3), --, 7:Preset &1, 8:Preset &2 (off), "
          "9:Preset &3 (stored), 10:Preset &4 (off), 11:Preset &5 (off), 12:Preset &6 (off), 13:Preset &7 (off), "
          "14:Preset &8 (off)}"}},
    };
    for (const Case& c : cases) {
        // Policy and sync state live in the shared document, so each case sets both; otherwise it
        // would inherit them from the case before.
        d.model->setPolicy(c.policy);
        d.presets.synchronized = c.synced;
        EXPECT_EQ(texts(PipelineMenu(d.model.get()).contextMenuEntries(c.row, c.column)), c.expected) << c.name;
    }
}

TEST_F(ContextMenu, FullDocumentAndFullCommentBudgetDisableTheirEntries) {
    MenuDoc d;
    // The pipe count includes record 0, so a single pipeline of two pipes already reaches the
    // limit of 3.
    d.model->setMaxPipes(3);
    d.model->setCommentBudget(4);
    d.pipeline({rec::input(0), rec::output(1)});
    // A budget too small for any comment.
    ASSERT_EQ(d.model->pipeCount(), 3u);
    const QStringList entries = texts(PipelineMenu(d.model.get()).contextMenuEntries(0, 0));
    EXPECT_TRUE(entries.contains(QStringLiteral("15:Add Comment... (Length exceeed) (off)")))
        << testing::PrintToString(entries);
    EXPECT_TRUE(entries.contains(QStringLiteral("1:&Duplicate Whole Pipeline (off)")));
    EXPECT_TRUE(entries.contains(QStringLiteral("4:Insert from &File... (off)")));
}

TEST_F(ContextMenu, BypassRemoveDuplicateAndCommentEntriesRun) {
    MenuDoc d;
    d.watch();
    d.pipeline({rec::input(0), rec::transpose(1)});
    RecordingProvider provider;
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 1, 3);
    // Bit 0 of the state role is the bypass flag; masking it keeps other marks out of the
    // comparison.
    EXPECT_EQ(d.model->data(d.model->index(0, 1), PipelineModel::PipeStateRole).toInt() & 1, 1);
    // Running the same entry again clears the flag: it toggles and doesn't just set.
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 1, 3);
    EXPECT_EQ(d.model->data(d.model->index(0, 1), PipelineModel::PipeStateRole).toInt() & 1, 0);

    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 0, 1);
    EXPECT_EQ(d.model->table().rowCount(), 2);
    EXPECT_EQ(d.model->pipeCount(), 5u) << "record 0 and two pipes in each row";
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 1, 0, 0);
    EXPECT_EQ(d.model->table().rowCount(), 1);

    // The comment entry only emits a request and leaves the editing to whoever listens, so the
    // test counts signals, not rows.
    QList<int> requested;
    QObject::connect(d.model.get(), &PipelineModel::addCommentRequested,
                     [&](QModelIndex idx, PipelineModel&) { requested << idx.row(); });
    // Column 3 lies past the two pipes of the row, yet the request still names row 0.
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 3, 15);
    EXPECT_EQ(requested, QList<int>{0});
    EXPECT_TRUE(provider.calls.isEmpty());

    // Undo takes every step back.
    while (d.stack.canUndo()) d.stack.undo();
    // The stack is empty by now and one row remains, so the setup pipeline was never an undo step.
    EXPECT_EQ(d.model->table().rowCount(), 1);
    EXPECT_EQ(d.model->data(d.model->index(0, 1), PipelineModel::PipeStateRole).toInt() & 1, 0);
}

TEST_F(ContextMenu, DuplicateWithMappingsWarnsWhenMappingsRunOut) {
    MenuDoc d;
    d.model = std::make_unique<PipelineModel>(nullptr, &d.stack, 256, 3, nullptr, nullptr, &d.presets, nullptr);
    // The model was replaced again, to get a mapping capacity of 3, so the prompt set by MenuDoc
    // went with the old one.
    d.model->setPrompt(&d.documentPrompt);
    d.pipeline({rec::input(0), rec::transpose(1)});
    const engine::pipe_id_t transpose = d.model->pipeIdAt(d.model->index(0, 1));
    const engine::ParamMapping m = ccMapping(1);
    ASSERT_NE(d.model->addMapping(transpose, 1, m.word0(), m.word1()), 0);
    ASSERT_NE(d.model->addMapping(transpose, 2, m.word0(), m.word1()), 0);
    // The copy needs two mappings, and what the first two left free decides how many fail. One
    // free slot gives 2 - 1 = 1 skipped and the singular "mapping"; none gives 2 and the plural.
    const int skipped = 2 - d.model->mappings().freeCount();
    ASSERT_GT(skipped, 0);
    RecordingProvider provider;
    // The answer has to be queued beforehand, because the warning is asked while executeMenuEntry
    // is still running.
    d.prompt.press(QStringLiteral("OK"));
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 0, 2);
    // The pipeline is duplicated even though some of its mappings could not be.
    EXPECT_EQ(d.model->table().rowCount(), 2);
    EXPECT_EQ(d.messages(),
              QStringList{QStringLiteral("Warning!: Out of mappings memory! %1 mapping%2 couldn't be set.")
                              .arg(skipped)
                              .arg(skipped > 1 ? "s" : "")});
}

TEST_F(ContextMenu, InsertFromFileReadsTheChosenFileOrReportsWhyNot) {
    MenuDoc d;
    d.pipeline({rec::input(0)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Two Pipes.vlp"));
    {
        // The block ends before the file is used, so that QFile's destructor has flushed and
        // closed it by the time the menu opens it.
        MenuDoc source;
        source.pipeline({rec::input(3), rec::output(5)});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QDataStream out(&f);
        ASSERT_TRUE(source.model->save(out));
    }
    RecordingProvider provider;
    provider.fileName = QString();
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 0, 4);
    EXPECT_EQ(provider.calls, QStringList{QStringLiteral("open")});
    EXPECT_TRUE(provider.results.empty()) << "a cancelled choice reports nothing";

    // A file is read whatever its format version and previewed under its name.
    provider.calls.clear();
    provider.fileName = path;
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 0, 4);
    EXPECT_EQ(provider.calls, (QStringList{QStringLiteral("open"), QStringLiteral("preview 1 0 Two Pipes 1")}));
    EXPECT_EQ(provider.results, std::vector<int>{0});
    EXPECT_EQ(d.model->table().rowCount(), 2);
    // The file's Input on port 3 now starts row 0: the insert went in front of the clicked row,
    // and the old pipeline moved down to row 1.
    EXPECT_EQ(engine::inputGetPort(*d.model->pipe(d.model->pipeIdAt(d.model->index(0, 0)))), 3);

    // A damaged file reaches the provider, which refuses it; nothing is inserted.
    const QString damaged = dir.filePath(QStringLiteral("damaged.vlp"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("DRVV and then nothing sensible");
    }
    provider.calls.clear();
    provider.fileName = damaged;
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 0, 4);
    EXPECT_EQ(provider.calls.last(), QStringLiteral("bad stream"));
    // A stream that can't be read reports the same code, 4, as a preview the user declines.
    EXPECT_EQ(provider.results.back(), 4);
    EXPECT_EQ(d.model->table().rowCount(), 2);

    provider.calls.clear();
    provider.fileName = dir.filePath(QStringLiteral("missing.vlp"));
    d.prompt.press(QStringLiteral("OK"));
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 0, 4);
    const QStringList messages = d.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Error: File "))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral(" couldn't be opened for reading!")));
    EXPECT_EQ(provider.results.size(), 2u) << "an unreadable file reports no result";
}

TEST_F(ContextMenu, CurrentPresetAndDevicePresetsInsertThroughThePreview) {
    MenuDoc d;
    d.watch();
    d.pipeline({rec::input(0), rec::transpose(4)});
    d.model->addComment(d.model->cell(0, 0), QStringLiteral("first"));
    d.presets.synchronized = true;
    // Only bit 1 is set, so preset 2 is the single stored one and entry 7, preset 1, has nothing
    // to fetch.
    d.presets.mask = 0b10;
    RecordingProvider provider;

    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 1, 0, 6);
    EXPECT_EQ(provider.calls, QStringList{QStringLiteral("preview 1 0 Current Preset 1")});
    EXPECT_EQ(provider.results, std::vector<int>{0});
    EXPECT_EQ(d.model->table().rowCount(), 4) << "comment and pipeline inserted before row 1";
    // The two copied rows go in before row 1, giving comment, copied comment, copied pipeline,
    // original pipeline. Row 1 is therefore the copy.
    EXPECT_EQ(d.model->table().commentText(1), QStringLiteral("first"));

    // A device preset: downloaded with its comments, appended on the spare row.
    engine::HeapPipes* image = new engine::HeapPipes(256, 512);
    d.presets.image.reset(image);
    {
        // The scratch table works directly on the image's memory, so the pipes it inserts are what
        // the fake download later returns.
        MidiPipelineTableModel scratch;
        scratch.attach(&image->image(), &image->mappings(), nullptr);
        engine::PipesBuilder& b = scratch.builder();
        // Inserting after 0 starts a new chain; the returned id is then the predecessor of the
        // Output, which links the two into one pipeline.
        const engine::pipe_id_t in = b.insert(0, rec::input(6));
        b.insert(in, rec::output(7));
        scratch.rebuild();
    }
    d.presets.presetComments = CommentsMap{};
    provider.calls.clear();
    // Row 9 is below the last row, which turns the insert into an append: the logged flag is 1.
    // The entry id less 7 is the preset's bit, here 8 - 7 = 1.
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 9, 0, 8);  // bit 1 set: preset 2
    EXPECT_TRUE(d.presets.calls.contains(QStringLiteral("download 1")));
    EXPECT_TRUE(d.presets.calls.contains(QStringLiteral("comments 1")));
    EXPECT_EQ(provider.calls, QStringList{QStringLiteral("preview 1 1 Preset 2 1")});
    EXPECT_EQ(provider.results, (std::vector<int>{0, 0}));
    EXPECT_EQ(provider.offered->description(), QStringLiteral("from the device"));
    const int last = d.model->table().rowCount() - 1;
    ASSERT_GE(last, 0);
    // Column 1 tells the pipelines apart: the downloaded one has an Output there, the original and
    // its copy a Transposer.
    const engine::pipe_t* out = d.model->pipe(d.model->pipeIdAt(d.model->index(last, 1)));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(engine::pipeTypeId(*out), engine::PT_OUTPUT);

    // A preset whose bit is clear downloads nothing, nor does any preset
    // without a provider; a declined preview reports 4.
    d.presets.calls.clear();
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 0, 7);
    PipelineMenu(d.model.get()).executeMenuEntry(nullptr, 0, 0, 8);
    PipelineMenu(d.model.get()).executeMenuEntry(nullptr, 0, 0, 6);
    PipelineMenu(d.model.get()).executeMenuEntry(nullptr, 0, 0, 4);
    EXPECT_TRUE(d.presets.calls.filter(QStringLiteral("download")).isEmpty());
    EXPECT_EQ(provider.results.size(), 2u);
    provider.accept = false;
    PipelineMenu(d.model.get()).executeMenuEntry(&provider, 0, 0, 6);
    EXPECT_EQ(provider.results.back(), 4);

    // Each insert is one undo step.
    d.stack.undo();
    // The append had made 5 rows. One undo returns to 4, so the declined preview after it left no
    // step of its own.
    EXPECT_EQ(d.model->table().rowCount(), 4);
}

TEST_F(ContextMenu, ChangePortOfAllAsksForAnAllowedPort) {
    MenuDoc d;
    d.pipeline({rec::input(1), rec::transpose(1)});
    d.pipeline({rec::input(1)});
    d.pipeline({rec::input(2)});
    int shownCurrent = -1;
    QStringList labels;
    // The handler stands in for the user: it runs with the open dialog, and its return value
    // becomes the dialog's result.
    d.prompt.onDialog<PortSelection>([&](PortSelection& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Port Selection"));
        // Of a fixed size, at least 253 x 88, and its note shown whole in the program's font.
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
        EXPECT_GE(dialog.width(), 253);
        EXPECT_GE(dialog.height(), 88);
        QLabel* note = nullptr;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("* Virtual ports may be greyed out to avoid loops.")) note = l;
        EXPECT_NE(note, nullptr);
        if (note) {
            EXPECT_GE(note->contentsRect().width(), note->fontMetrics().horizontalAdvance(note->text()));
            EXPECT_TRUE(dialog.rect().contains(note->geometry()));
        }
        // Only direct children are checked, since a nested widget's geometry is relative to its
        // own parent and can't be compared with the dialog's rectangle.
        for (QWidget* w : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible()) continue;
            EXPECT_TRUE(dialog.rect().contains(w->geometry())) << w->metaObject()->className();
        }
        testsupport::screenshot(&dialog, QStringLiteral("port-selection"));
        // Read before the selection is changed below, so it shows the port the dialog opened with:
        // 1, that of the clicked Input.
        shownCurrent = dialog.selectedPort();
        for (int i = 0; i < dialog.comboBox()->count(); ++i) labels << dialog.comboBox()->itemText(i);
        // The list index equals the port number, so index 5, "USB B", is what the Inputs on port 1
        // end up with.
        dialog.comboBox()->setCurrentIndex(5);
        return int(QDialog::Accepted);
    });
    RecordingProvider provider;
    // This entry opens a dialog of its own, so the menu is given the prompt directly as well as
    // through the model.
    PipelineMenu(d.model.get(), &d.prompt).executeMenuEntry(&provider, 0, 0, 5);
    EXPECT_EQ(shownCurrent, 1);
    ASSERT_EQ(labels.size(), 16);
    EXPECT_EQ(labels[0], QStringLiteral("MIDI A"));
    EXPECT_EQ(labels[5], QStringLiteral("USB B"));
    EXPECT_EQ(labels[12], QStringLiteral("Virtual E"));
    auto portAt = [&](int row) {
        return engine::inputGetPort(*d.model->pipe(d.model->pipeIdAt(d.model->index(row, 0))));
    };
    EXPECT_EQ(portAt(0), 5);
    EXPECT_EQ(portAt(1), 5);
    EXPECT_EQ(portAt(2), 2) << "an Input on another port keeps it";
    d.stack.undo();
    // A single undo brings back both changed rows, so the whole replacement is one step however
    // many pipes it touched.
    EXPECT_EQ(portAt(0), 1);
    EXPECT_EQ(portAt(1), 1);

    d.prompt.onDialog<PortSelection>([](PortSelection&) { return int(QDialog::Rejected); });
    const int steps = d.stack.count();
    PipelineMenu(d.model.get(), &d.prompt).executeMenuEntry(&provider, 0, 0, 5);
    EXPECT_EQ(d.stack.count(), steps) << "cancel changes nothing";
}
