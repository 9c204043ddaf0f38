// The port-name commands over real documents: edit and import in every mode,
// what each writes, its undo steps, the cases without a dialog and bad files.

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "device/DummySync.h"
#include "engine/PipeRegistry.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "ports/MergePortNamesDialog.h"
#include "ports/PortNameCommands.h"
#include "ports/PortNamesDialog.h"
#include "tests/ports_gui/PortsGuiSupport.h"
#include "tests/support/RecordingPrompt.h"

namespace {

// Answers that a device is synchronized, and leaves the rest to DummySync. Handing it to the
// commands makes an import take the with-device path with no device behind it.
class SyncedDummy : public DummySync {
public:
    bool isSynchronized() const override { return true; }
};

// Keeps what the commands report, for checks after the call. As the tests read result: 1 is an
// accepted dialog, 0 a rejected one, -1 a file without names and -2 a file with the same names.
// edits and edited grow together, so one index means the same call in both.
struct Events : IPortNameEvents {
    std::vector<std::pair<int, int>> edits, merges;  // (source, result)
    std::vector<QString> edited;                     // pnid 3 of the accepted names, "-" when none
    // names is null when the dialog was rejected, so it is tested before it is indexed. The one
    // entry is copied out because the array belongs to the caller.
    void portNamesEdited(int source, int result, const QString* names, const QString*) override {
        edits.push_back({source, result});
        edited.push_back(names ? names[3] : QStringLiteral("-"));
    }
    void portNamesMerged(int source, int result, const QString*, const QString*, const QString*) override {
        merges.push_back({source, result});
    }
};

// A pipeline model together with the undo stack and the sync it works on. The model is given the
// addresses of both members, so a Document has to stay where it was built.
struct Document {
    Document() {
        // Runs for each Document, and a test builds several, so registering the types again must
        // do no harm.
        engine::registerPipeTypes();
        model = std::make_unique<PipelineModel>(nullptr, &undo, 256, 512, nullptr, nullptr, &sync, nullptr);
    }
    // Hands over a whole table of 32 names: ids missing from the list go in as empty strings. The
    // direct write leaves no undo step, which lets the tests count steps from 0 after filling a
    // document.
    void names(int table, std::initializer_list<std::pair<int, const char*>> list) {
        QString t[32];
        for (const auto& [i, n] : list) t[i] = QString::fromUtf8(n);
        model->setPortNamesDirect(table, t);
    }
    // Splits an id into direction and port. Id 5 gives direction 0, port 5; id 20 gives direction
    // 1, port 4.
    QString name(int table, int id) const { return model->portName(table, id / 16, id % 16); }
    // The stream and the file are destroyed on return, which flushes and closes the file before a
    // caller opens the path. The checks are EXPECT because ASSERT needs a function returning void,
    // so a path comes back even after a failed write.
    QString save(const QTemporaryDir& dir, const QString& file) {
        const QString path = dir.filePath(file);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QDataStream out(&f);
        EXPECT_TRUE(model->save(out));
        return path;
    }
    DocumentUndoStack undo;
    DummySync sync;
    // Declared last so that it is destroyed first, while the undo stack and the sync it points to
    // still exist.
    std::unique_ptr<PipelineModel> model;
};

// The edited document: a preset name on MIDI in A; defaults on MIDI in B,
// USB in B and virtual in A.
void fillCurrent(Document& d) {
    // Table 0 holds the preset names and table 1 the default names. Among the inputs, MIDI ids
    // start at 0, USB ids at 4 and virtual ids at 8.
    d.names(0, {{0, "KEYS"}});
    d.names(1, {{1, "DRUMS"}, {5, "SYNTHD"}, {8, "VBUS"}});
}

// One document with the commands attached to it, a scripted prompt in place of the user, and the
// event log. provider and prompt stand before commands because its constructor takes them, and
// members are built in the order of declaration.
struct Rig {
    Rig() : commands(nullptr, &provider, nullptr, prompt) {
        fillCurrent(current);
        commands.setDocument(current.model.get());
        commands.setEvents(&events);
    }
    // The boxes shown: "critical|" or "info|", title and text.
    std::vector<QString> messages() const {
        std::vector<QString> out;
        // Any icon other than Critical is written as info. A full entry reads "info|Import Port
        // Names...|The port names are already identical."
        for (const RecordingPrompt::Asked& a : prompt.boxes())
            out.push_back(
                (a.box.icon == PromptRequest::Critical ? QStringLiteral("critical|") : QStringLiteral("info|")) +
                a.title() + QLatin1Char('|') + a.box.text);
        return out;
    }
    Document current;
    BasePipeNameProvider provider;
    RecordingPrompt prompt;
    PortNameCommands commands;
    Events events;
};

// One file is imported into a fresh Rig per case, so no case sees the names or undo steps of
// another. Where both sides have a name the current one stands unless the incoming one is clicked:
// KEYS stays against PIANO. Where the current side has none the incoming name is taken, which is
// how PADS arrives at id 2.
TEST(PortNameCommands, ImportWritesOnlyWhatTheModeCovers) {
    QTemporaryDir dir;
    Document file;
    file.names(0, {{0, "PIANO"}, {2, "PADS"}});
    file.names(1, {{1, "PERC"}});
    const QString path = file.save(dir, QStringLiteral("in.vlp"));

    struct Case {
        const char* what;
        bool defaultNames;
        bool synced;
        // Clicks the incoming side of the row for table 1, id 1, so that PERC replaces DRUMS.
        bool takeIncomingDefaultOfMidiB;
        // Afterwards: preset names of MIDI in A, B, C and virtual in A; defaults of MIDI in A, B, C, USB in B, virtual
        // in A.
        const char* preset[4];
        // Matched by position with defaultIds below, as preset is with presetIds; a change to one
        // list needs the same change to the other.
        const char* defaults[5];
        // An import that writes preset names makes one step, even if defaults change with it. One
        // that writes defaults alone makes none.
        int undoSteps;
    };
    // Without a device, DRUMS reaches the preset table because it is the effective name of id 1.
    // With a device that id stays empty there, as the two tables are merged apart. VBUS, a default
    // of a virtual port, still goes to the preset names in that case.
    const Case cases[] = {
        {"without a device: effective names as preset names, defaults kept",
         false,
         false,
         false,
         {"KEYS", "DRUMS", "PADS", "VBUS"},
         {"", "DRUMS", "", "SYNTHD", "VBUS"},
         1},
        {"default names: MIDI and USB defaults only, preset names kept",
         true,
         false,
         false,
         {"KEYS", "", "", ""},
         {"PIANO", "DRUMS", "PADS", "SYNTHD", "VBUS"},
         0},
        {"with a device, defaults unchanged: only the preset table",
         false,
         true,
         false,
         {"KEYS", "", "PADS", "VBUS"},
         {"", "DRUMS", "", "SYNTHD", "VBUS"},
         1},
        {"with a device, a default taken: both tables",
         false,
         true,
         true,
         {"KEYS", "", "PADS", "VBUS"},
         {"", "PERC", "", "SYNTHD", "VBUS"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        SyncedDummy synced;
        DummySync none;
        rig.commands.setSync(c.synced ? static_cast<ISync*>(&synced) : &none);
        // The handler is queued first and runs inside importPortNamesFrom, when the command opens
        // its dialog. Its return value stands for the user's answer, and done() below shows that
        // the dialog really came up.
        rig.prompt.onDialog<MergePortNamesDialog>([&](MergePortNamesDialog& merge) {
            EXPECT_EQ(merge.windowTitle(), c.defaultNames ? QStringLiteral("Import Default Port Names...")
                                                          : QStringLiteral("Import Preset Port Names..."));
            if (c.takeIncomingDefaultOfMidiB)
                for (const MergeRow& r : merge.rows())
                    if (r.table == 1 && r.pnid == 1) r.incoming->click();
            return int(QDialog::Accepted);
        });
        ASSERT_TRUE(rig.commands.importPortNamesFrom(path, c.defaultNames));
        EXPECT_TRUE(rig.prompt.done());
        const int presetIds[] = {0, 1, 2, 8};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rig.current.name(0, presetIds[i]), QString::fromUtf8(c.preset[i])) << "preset " << presetIds[i];
        const int defaultIds[] = {0, 1, 2, 5, 8};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(rig.current.name(1, defaultIds[i]), QString::fromUtf8(c.defaults[i]))
                << "default " << defaultIds[i];
        EXPECT_EQ(rig.current.undo.count(), c.undoSteps);
        ASSERT_EQ(rig.events.merges.size(), 1u);
        // Imports number their source differently from edits: 2 for default names and 1 for preset
        // names, where an edit reports 1 and 0.
        EXPECT_EQ(rig.events.merges[0], std::make_pair(c.defaultNames ? 2 : 1, 1));

        // Undo takes back the preset names alone; the defaults never go with it.
        const QString defaultsBefore = rig.current.name(1, 1);
        while (rig.current.undo.canUndo()) rig.current.undo.undo();
        EXPECT_EQ(rig.current.name(0, 0), QStringLiteral("KEYS"));
        EXPECT_TRUE(rig.current.name(0, 2).isEmpty());
        // Compared with the value read just before undoing: PERC in the last case, DRUMS in the
        // others. In the default names case there is no step to undo and the loop does not run.
        EXPECT_EQ(rig.current.name(1, 1), defaultsBefore);
        EXPECT_EQ(rig.current.name(1, 5), QStringLiteral("SYNTHD"));
    }
}

// Both files end the import before the merge dialog, with an info box and a return of false. The
// event is still sent, and its negative result tells the two reasons apart.
TEST(PortNameCommands, NoDialogForAFileWithoutNamesOrWithTheSameNames) {
    QTemporaryDir dir;
    Document empty;
    Document same;
    fillCurrent(same);
    struct Case {
        const char* what;
        QString path;
        int result;
        const char* text;
    } const cases[] = {
        {"no names at all", empty.save(dir, QStringLiteral("empty.vlp")), -1,
         "The selected preset file does not define any port names."},
        {"the same names", same.save(dir, QStringLiteral("same.vlp")), -2, "The port names are already identical."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // The answer has to be queued before the call, because the command shows its box from
        // within it.
        rig.prompt.press(QStringLiteral("OK"));
        EXPECT_FALSE(rig.commands.importPortNamesFrom(c.path, false));
        EXPECT_TRUE(rig.prompt.only(RecordingPrompt::Asked::Dialog).empty());
        ASSERT_EQ(rig.messages().size(), 1u);
        EXPECT_EQ(rig.messages()[0], QStringLiteral("info|Import Port Names...|") + QString::fromUtf8(c.text));
        ASSERT_EQ(rig.events.merges.size(), 1u);
        EXPECT_EQ(rig.events.merges[0].second, c.result);
        EXPECT_EQ(rig.current.undo.count(), 0);
    }
}

// One file opens but holds no pipelines, the other does not exist. Unlike a file without names,
// neither sends a merge event; the critical box and the false return are all the caller gets.
TEST(PortNameCommands, BadFilesAreRefusedWithTheDocumentUntouched) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.vlp"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a pipelines file at all");
    // f lives to the end of the test, so the text must be flushed and the file closed here, before
    // the command reads it.
    f.close();
    const QString missing = dir.filePath(QStringLiteral("missing.vlp"));
    for (const auto& [path, message] :
         {std::pair{garbage, QStringLiteral("critical|Error|Preset couldn't be loaded!")},
          std::pair{missing, QStringLiteral("critical|Error|File %1 couldn't be opened for reading!")
                                 .arg(QDir::toNativeSeparators(missing))}}) {
        Rig rig;
        rig.prompt.press(QStringLiteral("OK"));
        EXPECT_FALSE(rig.commands.importPortNamesFrom(path, false));
        ASSERT_EQ(rig.messages().size(), 1u);
        EXPECT_EQ(rig.messages()[0], message);
        EXPECT_EQ(rig.current.name(0, 0), QStringLiteral("KEYS"));
        EXPECT_EQ(rig.current.name(1, 1), QStringLiteral("DRUMS"));
        EXPECT_EQ(rig.current.undo.count(), 0);
        EXPECT_TRUE(rig.events.merges.empty());
    }
}

// Runs an accepted edit and then a rejected one on the same document, once per table. The rejected
// one must leave the name, yet still send its event.
TEST(PortNameCommands, EditWritesPresetNamesUndoablyAndDefaultsDirectly) {
    for (bool defaults : {false, true}) {
        SCOPED_TRACE(defaults ? "defaults" : "preset");
        Rig rig;
        SyncedPipeNameProvider names(&rig.current.sync, rig.current.model.get());
        // Takes the place of rig.commands here, because its provider has to read the names of this
        // document. It shares the prompt and the event log of the rig.
        PortNameCommands commands(nullptr, &names, nullptr, rig.prompt);
        commands.setDocument(rig.current.model.get());
        commands.setEvents(&rig.events);
        rig.prompt.onDialog<PortNamesDialog>([](PortNamesDialog& d) {
            EXPECT_EQ(d.focusWidget(), d.box(pnid(0, 3)));
            d.box(pnid(0, 3))->setText(QStringLiteral("LEAD"));
            return int(QDialog::Accepted);
        });
        commands.editPortNames(pnid(0, 3), defaults);
        EXPECT_EQ(rig.current.name(defaults ? 1 : 0, 3), QStringLiteral("LEAD"));
        EXPECT_EQ(rig.current.undo.count(), defaults ? 0 : 1);
        EXPECT_EQ(rig.current.name(0, 0), QStringLiteral("KEYS"));
        EXPECT_EQ(rig.current.name(1, 1), QStringLiteral("DRUMS"));
        ASSERT_EQ(rig.events.edits.size(), 1u);
        EXPECT_EQ(rig.events.edits[0], std::make_pair(defaults ? 1 : 0, 1));
        EXPECT_EQ(rig.events.edited[0], QStringLiteral("LEAD"));

        // Queued after the first dialog has used up its handler, so the second edit meets this one
        // and is rejected.
        rig.prompt.onDialog<PortNamesDialog>([](PortNamesDialog&) { return int(QDialog::Rejected); });
        commands.editPortNames(PNID_NONE, defaults);
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_EQ(rig.current.name(defaults ? 1 : 0, 3), QStringLiteral("LEAD"));
        EXPECT_EQ(rig.events.edits.back(), std::make_pair(defaults ? 1 : 0, 0));
        // The dash stands for the null names pointer of a rejected dialog.
        EXPECT_EQ(rig.events.edited.back(), QStringLiteral("-"));
    }
}

}  // namespace
