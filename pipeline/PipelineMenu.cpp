// The grid's context menu and the inserts it runs: from a file, from this
// document, from a device preset.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>

#include "device/DummySync.h"
#include "device/ISync.h"
#include "engine/MidiMappings.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/IDocumentPrompt.h"
#include "pipeline/IModelDataProvider.h"
#include "pipeline/PipeDisplay.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/PortSelection.h"

using namespace engine;

namespace {

MenuEntry entry(int id, const QString& text, bool enabled = true, int kind = MenuEntry::Plain) {
    MenuEntry e;
    e.id = id;
    e.text = text;
    e.enabled = enabled;
    e.kind = kind;
    return e;
}

}  // namespace

// Returns a reference to one function-local object, so a caller can assign a function to run in
// place of the dialog's exec() and later calls see it. While it is empty, changePortOfAll() runs
// the dialog itself.
std::function<int(PortSelection&)>& PipelineModel::portDialogRunner() {
    static std::function<int(PortSelection&)> runner;
    return runner;
}

// Builds the entries from policy and state: as a rule the policy decides whether an entry is
// there, and the limits checked by isAllowed() whether it is enabled. A negative row or column
// gives an empty list.
QList<MenuEntry> PipelineModel::contextMenuEntries(int row, int column) {
    QList<MenuEntry> out;
    if (row < 0 || column < 0) return out;
    // The grid shows one row more than the table has. With 5 table rows, row 5 is that spare one:
    // it holds no pipe, so entries that need one are left out and the inserts read Append.
    const bool spare = row >= table_.rowCount();
    if (!spare && table_.rowKind(row) == MidiPipelineTableModel::COMMENT_ROW) {
        if (policy_ & PolicyRemove) out << entry(0, tr("&Remove"));
        return out;
    }
    // This entry is there whatever the policy, disabled when isAllowed() refuses. The text names
    // the length only when no bytes are left, so a missing policy or a device without comments
    // disables it under the plain text.
    out << entry(15, commentBytesAvailable(row) == 0 ? tr("Add Comment... (Length exceeed)") : tr("Add Comment..."),
                 isAllowed(PolicyComments, true, cell(row, 0)));
    const pipe_id_t id = spare ? 0 : table_.pipeIdAt(column, row);
    const pipe_t* record = id ? pipes_.pipe(id) : nullptr;
    if (!spare) {
        if (policy_ & PolicyRemove)
            out << entry(0, record && isSourcePipe(*record) ? tr("&Remove Whole Pipeline") : tr("&Remove"));
        if (policy_ & PolicyAdd) {
            const bool canAdd = isAllowed(PolicyAdd, true, QModelIndex());
            out << entry(1, tr("&Duplicate Whole Pipeline"), canAdd)
                << entry(2, tr("Duplicate Whole Pipeline (with &Mappings)"), canAdd);
        }
        if (policy_ & PolicyParameters)
            out << entry(3, tr("&Bypass"), true,
                         record && pipeGetBypass(*record) ? MenuEntry::CheckableOn : MenuEntry::CheckableOff);
    }
    if (record && isAllowed(PolicyParameters, true, QModelIndex())) {
        const uint8_t type = pipeTypeId(*record);
        if (type == PT_INPUT || type == PT_OUTPUT) {
            const bool input = type == PT_INPUT;
            out << entry(5, tr("&Change %1 of all %2 pipes")
                                .arg(input ? tr("Source") : tr("Destination"))
                                .arg(displayPortLabel(nameProvider_, record->bytes[0] & 0x0F, input)));
        }
    }
    if (policy_ & PolicyAdd) {
        const bool canAdd = isAllowed(PolicyAdd, true, QModelIndex());
        const QString verb = spare ? tr("Append") : tr("Insert");
        out << entry(4, tr("%1 from &File...").arg(verb), canAdd);
        if (sync_ && sync_->isSynchronized()) {
            MenuEntry sub = entry(-1, tr("%1 from &Preset...").arg(verb));
            // Bit p of the mask is set when preset p is stored: a mask of 5 enables presets 0 and
            // 2, shown as 1 and 3.
            const uint32_t mask = sync_->presetMask();
            const int current = sync_->currentPreset();
            sub.children << entry(6, tr("&Current Preset (%1)").arg(current + 1), !isEmpty());
            sub.children << entry(-1, QString(), true, MenuEntry::Separator);
            for (int p = 0; p < 8; ++p) {
                const bool stored = (mask >> p) & 1u;
                // Ids 7 to 14 stand for presets 0 to 7; executeMenuEntry() subtracts the 7 again,
                // so the two have to change together.
                sub.children << entry(
                    7 + p,
                    (p == current && stored) ? tr("Preset &%1 (stored)").arg(p + 1) : tr("Preset &%1").arg(p + 1),
                    stored);
            }
            // The separator is enabled too, so it is passed over here: otherwise the submenu would
            // open with nothing to choose.
            bool any = false;
            for (const MenuEntry& child : sub.children)
                if (child.enabled && child.kind != MenuEntry::Separator) any = true;
            sub.enabled = any && canAdd;
            out << sub;
        }
    }
    return out;
}

// Runs the entry for a cell. It does not ask whether the entry was enabled: the methods it calls
// check policy and limits again, so an id from a menu that has gone stale is refused there.
void PipelineModel::executeMenuEntry(IModelDataProvider* provider, int row, int column, int id) {
    if (row < 0 || column < 0) return;
    switch (id) {
    case 0:
        if (row < table_.rowCount() && table_.rowKind(row) == MidiPipelineTableModel::COMMENT_ROW)
            removeComment(cell(row, column));
        else
            removePipe(cell(row, column));
        return;
    case 1:
    case 2: {
        const int skipped = duplicatePipeline(row, id == 2);
        if (skipped > 0 && prompt_)
            prompt_->showWarning(tr("Warning!"), tr("Out of mappings memory! %1 mapping%2 couldn't be set.")
                                                     .arg(skipped)
                                                     .arg(skipped >= 2 ? QStringLiteral("s") : QString()));
        return;
    }
    case 3:
        if (policy_ & PolicyParameters) toggleBypass(cell(row, column));
        return;
    case 4:
        insertFromFile(provider, row);
        return;
    case 5:
        changePortOfAll(row, column);
        return;
    case 6: {
        // The document is written out and read back as a separate one, so the insert does not read
        // from rows it is adding to. The inner block ends the writing stream before the bytes are
        // read.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            if (!writeBody(out, description_, portNames_, table_)) return;
        }
        QDataStream in(bytes);
        insertFromStream(provider, tr("Current Preset"), row, in);
        return;
    }
    case 15:
        requestComment(row);
        return;
    default:
        break;
    }
    // Without a provider nothing could preview the download: leave the device alone.
    if (id < 7 || id > 14 || !sync_ || !provider) return;
    const int preset = id - 7;
    // The mask is read again, as the preset may have been cleared since the menu was built.
    if (!((sync_->presetMask() >> preset) & 1u)) return;
    int result = 0;
    std::shared_ptr<HeapPipes> image = sync_->downloadPipeline(&result, preset);
    const QString description = sync_->readLongText(preset);
    PortNameTable presetNames;
    sync_->readPortNames(presetNames, preset);
    const CommentsMap comments = sync_->readComments(preset);
    if (result != 0 || !image) return;
    // Direction 1, port 3 is element 19 of a table. The preset's own names fill the first table;
    // the second is copied from this document, so the default names it carries bring no difference
    // for insertPipelines() to apply.
    QString names[NAME_COUNT];
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) {
            names[d * 16 + p] = presetNames[d][p];
            names[TABLE_NAMES + d * 16 + p] = portNames_[TABLE_NAMES + d * 16 + p];
        }
    // This table has no listener and lives only to lay the downloaded records out in rows for
    // writeBody(). It is given addresses inside image, which stays held until the function
    // returns.
    MidiPipelineTableModel table;
    table.attach(&image->image(), &image->mappings(), nullptr);
    table.setCommentBudget(1024);
    table.setComments(comments);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        if (!writeBody(out, description, names, table)) return;
    }
    QDataStream in(bytes);
    insertFromStream(provider, tr("Preset %1").arg(preset + 1), row, in);
}

int PipelineModel::insertFromStream(IModelDataProvider* provider, const QString& name, int row, QDataStream& stream) {
    if (!provider) return InsertCancelled;
    // Row -1 and rows past the last both append, for which insertPipelines() gets an invalid
    // index. Otherwise it gets column 0 of the row where the first new one goes.
    const bool append = row == -1 || row >= table_.rowCount();
    std::shared_ptr<PipelineModel> document;
    const bool accepted = provider->insertFromDevice(document, 1, append, stream, name, pipesBuilder().freeCount(),
                                                     mappings_.freeCount(), 0, QImage());
    // The provider may accept and still hand over no document; that counts as cancelled. It hears
    // the result either way.
    const int result = accepted && document
                           ? insertPipelines(maxPipes_, append ? QModelIndex() : cell(row, 0), document)
                           : int(InsertCancelled);
    provider->onInsertResult(result);
    return result;
}

void PipelineModel::insertFromFile(IModelDataProvider* provider, int row) {
    if (!provider) return;
    const QString path = provider->requestOpenFileName();
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (prompt_)
            prompt_->showError(tr("Error"),
                               tr("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // The provider reads a body of the current format, as the other entries
    // hand it; a file of any format version is read and written again as one.
    // A file that does not load goes on as it is, so the provider reports it.
    QDataStream fileStream(&file);
    // The file is read into a document of its own, with its own history and device, because
    // replaceContents() clears the one and writes comments to the other.
    QUndoStack scratch;
    DummySync noDevice;
    PipelineModel read(nullptr, &scratch, MAX_PIPES, mappings_.capacity(), nullptr, nullptr, &noDevice, nullptr);
    read.setCommentBudget(commentBudget());
    QByteArray body;
    if (read.load(fileStream)) {
        QDataStream out(&body, QIODevice::WriteOnly);
        writeBody(out, read.description_, read.portNames_, read.table_);
    }
    QDataStream stream(body);
    insertFromStream(provider, QFileInfo(path).completeBaseName(), row, stream);
}

bool PipelineModel::changePortOfAll(int row, int column) {
    const pipe_id_t id = row >= 0 && column >= 0 ? table_.pipeIdAt(column, row) : pipe_id_t(0);
    if (id == 0) return false;
    const pipe_t record = *pipes_.pipe(id);
    const uint8_t type = pipeTypeId(record);
    if (type != PT_INPUT && type != PT_OUTPUT) return false;
    const bool input = type == PT_INPUT;
    PortFlags flags = {};
    if (input)
        pipesBuilder().allowedInputPorts(flags, id);
    else
        pipesBuilder().allowedOutputPorts(flags, id);
    QStringList labels;
    bool allowed[16];
    for (int p = 0; p < 16; ++p) {
        labels << displayPortLabel(nameProvider_, port_t(p), input);
        allowed[p] = flags[p] != 0;
    }
    const int current = record.bytes[0] & 0x0F;
    PortSelection dialog(labels, allowed, current, QApplication::activeWindow());
    // A runner that has been set replaces exec(), so the choice can be made without a window.
    const int answer = portDialogRunner() ? portDialogRunner()(dialog) : dialog.exec();
    if (answer != QDialog::Accepted) return false;
    const int port = dialog.selectedPort();
    if (port < 0 || port >= 16 || !allowed[port]) return false;
    // The cell is looked up afresh in setPortOfAll(), which reads the port to replace from the
    // record as it stands after the dialog.
    return setPortOfAll(row, column, port_t(port));
}
