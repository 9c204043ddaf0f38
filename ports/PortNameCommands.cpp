/*
 * Lets the user edit the document's port names or merge in those of another pipeline file. Names
 * live in two tables of 32, preset and default, indexed by direction and port; merging lays them
 * end to end in arrays of 64. An import loads the file into a temporary model, flattens both
 * models with collectMergeNames, runs the merge dialog, and writes back only tables that changed.
 * The dialog helpers report their outcome to events_ when it is set, and leave writing to the
 * document to their callers.
 */
#include "ports/PortNameCommands.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include "device/DummySync.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"
#include "ports/MergePortNamesDialog.h"
#include "ports/MicrotuningsDialog.h"
#include "ports/PortNamesDialog.h"
#include "properties/PipeCatalogue.h"
#include "support/core/Prompt.h"

// The pointers and the prompt are borrowed. document_, sync_ and events_ are not set from here,
// and each is tested for null before use.
PortNameCommands::PortNameCommands(QWidget* window, IPipeNameProvider* provider,
                                   IDuplicateCornerCaseHandler* duplicates, IPrompt& prompt)
    : window_(window), provider_(provider), duplicates_(duplicates), prompt_(prompt) {}

void PortNameCommands::message(QWidget* parent, bool critical, const QString& title, const QString& text) {
    if (critical)
        prompt_.critical(parent, title, text);
    else
        prompt_.information(parent, title, text);
}

// Fills names only when the dialog is accepted; on cancel the caller's array is untouched. The
// names from before the dialog are captured first, so events_ can receive old and new together,
// with null for the new ones after a cancel.
bool PortNameCommands::openPortNamesDialog(int source, QString names[32], QWidget* parent, IPipeNameProvider* provider,
                                           bool defaultNames, bool synchronised, uint16_t focusPnid) {
    QString before[32];
    for (int direction = 0; direction < 2; ++direction)
        for (int port = 0; port < 16; ++port)
            before[pnid(direction, port)] =
                provider->portName(nullptr, direction, engine::port_t(port), defaultNames ? PNS_DEFAULT : PNS_PRESET);
    PortNamesDialog dialog(parent, provider, defaultNames, synchronised, focusPnid);
    const bool accepted = prompt_.run(dialog) == QDialog::Accepted;
    QString after[32];
    if (accepted) {
        dialog.portNames(after);
        for (int i = 0; i < 32; ++i) names[i] = after[i];
    }
    if (events_) events_->portNamesEdited(source, accepted ? 1 : 0, accepted ? after : nullptr, before);
    return accepted;
}

// The mode picks which style of name fills each table. For a defaults merge the two sides differ:
// the incoming file is asked for its effective names, the current document strictly for its
// defaults.
void collectMergeNames(PipelineModel* document, int mode, bool incoming, QString out[64]) {
    int styles[2];
    if (mode == MERGE_PRESET)
        styles[0] = PNS_EFFECTIVE, styles[1] = PNS_NONE;
    else if (mode == MERGE_BOTH)
        styles[0] = PNS_PRESET, styles[1] = PNS_DEFAULT;
    else
        styles[0] = PNS_NONE, styles[1] = incoming ? PNS_EFFECTIVE : PNS_DEFAULT;
    // Only the documents' tables count, never a device.
    DummySync none;
    SyncedPipeNameProvider names(&none, document);
    for (int t = 0; t < 2; ++t) {
        for (int direction = 0; direction < 2; ++direction) {
            for (int port = 0; port < 16; ++port) {
                int source = -1;
                QString name = names.portName(&source, direction, engine::port_t(port), styles[t]);
                // A factory name counts as no name. The check for an import without names relies
                // on this, since it looks for 64 empty strings.
                if (source == PNS_FACTORY) name.clear();
                out[portNameIndex(t, direction, port)] = name;
            }
        }
    }
    // The device keeps default names for MIDI and USB ports only.
    for (int direction = 0; direction < 2; ++direction) {
        // For ports 8 to 15 a default name moves to the preset table if that entry is empty:
        // preset "" and default "Synth" become "Synth" and "". With preset "Lead" and default
        // "Bass" both stay where they are.
        for (int port = 8; port < 16; ++port) {
            QString& preset = out[portNameIndex(0, direction, port)];
            QString& def = out[portNameIndex(1, direction, port)];
            if (preset.isEmpty()) {
                preset = def;
                def.clear();
            }
        }
    }
}

// Returns true only on acceptance. Events get 1 for accepted, 0 for cancelled, -1 when the
// incoming side has no names and -2 when there is nothing to merge. After a cancel, merged may
// still hold the choices made in the dialog, so callers must check the result before using it.
bool PortNameCommands::openMergePortNamesDialog(int source, QWidget* parent, const QString& title, QString merged[64],
                                                PipelineModel* current, PipelineModel* incoming, int mode,
                                                bool onlyDiffering, bool skipEmptyCheck, uint64_t* mask,
                                                bool usePreviousMask, bool defaultsInUndo) {
    QString cur[64], inc[64];
    collectMergeNames(current, mode, false, cur);
    collectMergeNames(incoming, mode, true, inc);
    // Starts from the current names because the dialog fills in only entries that have a row.
    for (int i = 0; i < 64; ++i) merged[i] = cur[i];
    const bool fillPreset = mode == MERGE_PRESET || mode == MERGE_BOTH;
    const bool fillDefault = !fillPreset;
    if (!skipEmptyCheck && std::all_of(inc, inc + 64, [](const QString& s) { return s.isEmpty(); })) {
        if (events_) events_->portNamesMerged(source, -1, nullptr, nullptr, nullptr);
        message(window_, false, QStringLiteral("Import Port Names..."),
                QStringLiteral("The selected preset file does not define any port names."));
        return false;
    }
    // mode doubles as the dialog's table bits, so the MERGE_ values must keep matching them. A
    // previous mask is passed only if the caller asks for it, and source 2, the defaults import,
    // hides virtual ports.
    MergePortNamesDialog dialog(parent, usePreviousMask && mask ? mask : nullptr, fillPreset, fillDefault, cur, inc,
                                mode, onlyDiffering, defaultsInUndo, source == 2);
    if (dialog.namesIdentical()) {
        if (events_) events_->portNamesMerged(source, -2, nullptr, nullptr, nullptr);
        message(window_, false, QStringLiteral("Import Port Names..."),
                QStringLiteral("The port names are already identical."));
        return false;
    }
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.update();
    dialog.updateGeometry();
    const int result = prompt_.run(dialog);
    dialog.mergedNames(merged);
    // A cancelled dialog leaves the caller's mask as it was, so an earlier selection survives.
    if (result == QDialog::Accepted && mask) *mask = dialog.selectionMask();
    if (events_) events_->portNamesMerged(source, result == QDialog::Accepted ? 1 : 0, merged, cur, inc);
    return result == QDialog::Accepted;
}

void PortNameCommands::editPortNames(uint16_t port, bool defaultNames) {
    if (!document_) return;
    QString names[32];
    const bool synchronised = sync_ && sync_->isSynchronized();
    if (!openPortNamesDialog(defaultNames ? 1 : 0, names, window_, provider_, defaultNames, synchronised, port)) return;
    document_->setPortNames(defaultNames ? 1 : 0, names, !defaultNames);
}

// askPipelinesFile, when set, replaces the standard file prompt; an empty path from either one
// means cancel.
void PortNameCommands::importPortNames(bool defaultNames) {
    if (!document_) return;
    const QString path = askPipelinesFile
                             ? askPipelinesFile()
                             : prompt_.openFileName(window_, QString(), QString(), QStringLiteral("Pipelines (*.vlp)"));
    if (path.isEmpty()) return;
    importPortNamesFrom(path, defaultNames);
}

// Returns true once the merge is accepted, even if the result equals the stored names and nothing
// is written. A failed load or a cancelled merge leaves the document unchanged.
bool PortNameCommands::importPortNamesFrom(const QString& path, bool defaultNames) {
    if (!document_) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        message(window_, true, QStringLiteral("Error"),
                QStringLiteral("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // The temporary model gets its own history and a dummy device, which keeps loading apart from
    // the document's undo history and the real device. Both are declared before the model so that
    // they are destroyed after it.
    DummySync dummy;
    EditHistory undo;
    PipelineModel incoming(window_, &undo, 256, 512, nullptr, nullptr, &dummy, duplicates_);
    {
        QDataStream in(&file);
        if (!incoming.load(in)) {
            message(window_, true, QStringLiteral("Error"), QStringLiteral("Preset couldn't be loaded!"));
            return false;
        }
    }
    file.close();
    // Both tables are offered only for a preset import with a synchronised device; without one,
    // just the preset table is.
    const int mode = defaultNames ? MERGE_DEFAULTS : (sync_ && sync_->isSynchronized() ? MERGE_BOTH : MERGE_PRESET);
    QString merged[64];
    if (!openMergePortNamesDialog(defaultNames ? 2 : 1, window_,
                                  defaultNames ? QStringLiteral("Import Default Port Names...")
                                               : QStringLiteral("Import Preset Port Names..."),
                                  merged, document_, &incoming, mode, true, false, nullptr, false, false))
        return false;

    // Only the tables the mode offered are written; the rest stays as it was.
    QString table[2][32];
    document_->portNames(0, table[0]);
    document_->portNames(1, table[1]);
    if (mode == MERGE_PRESET || mode == MERGE_BOTH)
        for (int i = 0; i < 32; ++i) table[0][i] = merged[i];
    // i % 16 drops the direction from the index, so i = 19 is port 3 of direction 1. Ports of kind
    // 2 keep the default name already stored in the document.
    if (mode == MERGE_DEFAULTS || mode == MERGE_BOTH)
        for (int i = 0; i < 32; ++i)
            if (portKind(engine::port_t(i % 16)) != 2) table[1][i] = merged[32 + i];
    QString all[64];
    for (int i = 0; i < 32; ++i) {
        all[i] = table[0][i];
        all[32 + i] = table[1][i];
    }
    bool differ[2] = {false, false};
    // Compares both tables in one call, preset half first, so that an unchanged table is not set
    // again.
    document_->portNamesDiffer(all, differ);
    if (differ[0]) document_->setPortNames(0, table[0], true);
    if (differ[1]) document_->setPortNames(1, table[1], false);
    return true;
}

// Works on the device handed in by the caller, not on sync_; null is accepted and gives a dialog
// without slots.
void PortNameCommands::manageMicrotunings(VelmoraSync* sync) {
    MicrotuningsDialog dialog(window_, sync, prompt_);
    prompt_.run(dialog);
}
