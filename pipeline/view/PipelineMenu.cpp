/*
 * Builds the context menu of a grid cell and carries out the entry chosen from it. The two halves
 * are tied together by entry ids: 0 to 5 and 15 are edits and the file insert, 6 is the current
 * document, 7 to 14 are the eight device presets, and -1 marks submenus and separators. Each
 * insert source is first turned into a pipelines-file body, then goes through one routine that
 * previews it with the provider and hands the accepted document to the model. The model does the
 * actual editing.
 */
#include "pipeline/view/PipelineMenu.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "device/DummySync.h"
#include "device/ISync.h"
#include "engine/MidiMappings.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/IDocumentPrompt.h"
#include "pipeline/IModelDataProvider.h"
#include "pipeline/PipeDisplay.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PortSelection.h"
#include "support/core/Prompt.h"

using namespace engine;

namespace {

// The entries keep the document's own translation context.
QString tr(const char* text) { return PipelineModel::tr(text); }

// The document as the body of a pipelines file.
bool writeDocumentBody(QDataStream& out, const PipelineModel& m) {
    // Two blocks of names, one for each name table, the second starting at TABLE_NAMES; the preset
    // download below fills the same layout by hand.
    QString names[PipelineModel::NAME_COUNT];
    m.portNames(0, names);
    m.portNames(1, names + PipelineModel::TABLE_NAMES);
    return PipelineModel::writeBody(out, m.description(), names, m.table());
}

MenuEntry entry(int id, const QString& text, bool enabled = true, int kind = MenuEntry::Plain) {
    MenuEntry e;
    e.id = id;
    e.text = text;
    e.enabled = enabled;
    e.kind = kind;
    return e;
}

}  // namespace

QList<MenuEntry> PipelineMenu::contextMenuEntries(int row, int column) {
    const PipelineModel& m = *model_;
    const MidiPipelineTableModel& table = m.table();
    const int policy = m.policy();
    ISync* const sync = m.sync();
    QList<MenuEntry> out;
    if (row < 0 || column < 0) return out;
    // A row past the last one is the spare row: it has no pipe, so pipe entries are left out and
    // inserting becomes appending.
    const bool spare = row >= table.rowCount();
    if (!spare && table.rowKind(row) == MidiPipelineTableModel::COMMENT_ROW) {
        if (policy & PolicyRemove) out << entry(0, tr("&Remove"));
        return out;
    }
    // The free comment bytes decide the wording, while isAllowed decides whether the entry can be
    // chosen.
    out << entry(15, m.commentBytesAvailable(row) == 0 ? tr("Add Comment... (Length exceeed)") : tr("Add Comment..."),
                 m.isAllowed(PolicyComments, true, m.cell(row, 0)));
    const pipe_id_t id = spare ? 0 : table.pipeIdAt(column, row);
    const pipe_t* record = id ? m.pipes().pipe(id) : nullptr;
    if (!spare) {
        // Both wordings share id 0. The longer one warns that removing a source pipe takes its
        // pipeline along.
        if (policy & PolicyRemove)
            out << entry(0, record && isSourcePipe(*record) ? tr("&Remove Whole Pipeline") : tr("&Remove"));
        if (policy & PolicyAdd) {
            const bool canAdd = m.isAllowed(PolicyAdd, true, QModelIndex());
            out << entry(1, tr("&Duplicate Whole Pipeline"), canAdd)
                << entry(2, tr("Duplicate Whole Pipeline (with &Mappings)"), canAdd);
        }
        if (policy & PolicyParameters)
            out << entry(3, tr("&Bypass"), true,
                         record && pipeGetBypass(*record) ? MenuEntry::CheckableOn : MenuEntry::CheckableOff);
    }
    if (record && m.isAllowed(PolicyParameters, true, QModelIndex())) {
        const uint8_t type = pipeTypeId(*record);
        if (type == PT_INPUT || type == PT_OUTPUT) {
            const bool input = type == PT_INPUT;
            out << entry(5, tr("&Change %1 of all %2 pipes")
                                .arg(input ? tr("Source") : tr("Destination"))
                                .arg(displayPortLabel(m.pipeNameProvider(), record->bytes[0] & 0x0F, input)));
        }
    }
    if (policy & PolicyAdd) {
        const bool canAdd = m.isAllowed(PolicyAdd, true, QModelIndex());
        const QString verb = spare ? tr("Append") : tr("Insert");
        out << entry(4, tr("%1 from &File...").arg(verb), canAdd);
        // Only reads a stored preset: the link in sync is enough.
        if (sync && sync->isLinkSynchronized()) {
            MenuEntry sub = entry(-1, tr("%1 from &Preset...").arg(verb));
            // Bit p of the mask means that preset p is stored. A mask of 5 enables Preset 1 and
            // Preset 3, which carry ids 7 and 9.
            const uint32_t mask = sync->presetMask();
            const int current = sync->currentPreset();
            sub.children << entry(6, tr("&Current Preset (%1)").arg(current + 1), !m.isEmpty());
            sub.children << entry(-1, QString(), true, MenuEntry::Separator);
            for (int p = 0; p < 8; ++p) {
                const bool stored = (mask >> p) & 1u;
                sub.children << entry(
                    7 + p,
                    (p == current && stored) ? tr("Preset &%1 (stored)").arg(p + 1) : tr("Preset &%1").arg(p + 1),
                    stored);
            }
            // The submenu opens only if some child can be chosen. Separators are created enabled,
            // so they have to be skipped, or an empty document with no stored presets would still
            // offer it.
            bool any = false;
            for (const MenuEntry& child : sub.children)
                if (child.enabled && child.kind != MenuEntry::Separator) any = true;
            sub.enabled = any && canAdd;
            out << sub;
        }
    }
    return out;
}

void PipelineMenu::executeMenuEntry(IModelDataProvider* provider, int row, int column, int id) {
    if (row < 0 || column < 0) return;
    PipelineModel& m = *model_;
    ISync* const sync = m.sync();
    switch (id) {
    case 0:
        // The row bound is tested first, so rowKind is not asked about the spare row.
        if (row < m.table().rowCount() && m.table().rowKind(row) == MidiPipelineTableModel::COMMENT_ROW)
            m.removeComment(m.cell(row, column));
        else
            m.removePipe(m.cell(row, column));
        return;
    case 1:
    case 2: {
        // The result counts the mappings that found no room. The pipeline may still have been
        // duplicated, so this is a warning rather than an error.
        const int skipped = m.duplicatePipeline(row, id == 2);
        if (skipped > 0 && m.prompt())
            m.prompt()->showWarning(tr("Warning!"), tr("Out of mappings memory! %1 mapping%2 couldn't be set.")
                                                        .arg(skipped)
                                                        .arg(skipped >= 2 ? QStringLiteral("s") : QString()));
        return;
    }
    case 3:
        // The policy is tested again here, since an id can arrive without the menu having offered
        // it.
        if (m.policy() & PolicyParameters) m.toggleBypass(m.cell(row, column));
        return;
    case 4:
        insertFromFile(provider, row);
        return;
    case 5:
        changePortOfAll(row, column);
        return;
    case 6: {
        // The document is written out and read back, so the insert works from a snapshot and not
        // from the table it is changing. The inner scope ends the writer before the reader starts
        // on the same bytes.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            if (!writeDocumentBody(out, m)) return;
        }
        QDataStream in(bytes);
        insertFromStream(provider, tr("Current Preset"), row, in);
        return;
    }
    case 15:
        m.requestComment(row);
        return;
    default:
        break;
    }
    // Without a provider nothing could preview the download: leave the device alone.
    if (id < 7 || id > 14 || !sync || !provider) return;
    // Id 9 gives preset 2, which the user sees as Preset 3.
    const int preset = id - 7;
    // The mask is read again because the stored presets may have changed while the menu was open.
    if (!((sync->presetMask() >> preset) & 1u)) return;
    int result = 0;
    std::shared_ptr<HeapPipes> image = sync->downloadPipeline(&result, preset);
    const QString description = sync->readLongText(preset);
    PortNameTable presetNames;
    sync->readPortNames(presetNames, preset);
    const CommentsMap comments = sync->readComments(preset);
    // Tested after the texts are read as well; a failed download drops them all, and the provider
    // is not called.
    if (result != 0 || !image) return;
    QString names[PipelineModel::NAME_COUNT];
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) {
            // The first block takes the preset's own names, the second keeps this document's names
            // of table 1. Direction 1, port 3 lands at index 19 of its block.
            names[d * 16 + p] = presetNames[d][p];
            names[PipelineModel::TABLE_NAMES + d * 16 + p] = m.portName(1, d, p);
        }
    MidiPipelineTableModel table;
    // The table is given pointers into the image, which the shared pointer keeps alive until the
    // function returns.
    table.attach(&image->image(), &image->mappings(), nullptr);
    table.setCommentBudget(1024);
    table.setComments(comments);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        if (!PipelineModel::writeBody(out, description, names, table)) return;
    }
    QDataStream in(bytes);
    insertFromStream(provider, tr("Preset %1").arg(preset + 1), row, in);
}

int PipelineMenu::insertFromStream(IModelDataProvider* provider, const QString& name, int row, QDataStream& stream) {
    PipelineModel& m = *model_;
    // The one way out that reports nothing, as there is no provider to report to.
    if (!provider) return PipelineModel::InsertCancelled;
    const bool append = row == -1 || row >= m.table().rowCount();
    std::shared_ptr<PipelineModel> document;
    // The free pipe and mapping counts go along with the stream, so the provider knows how much
    // room this document has before the user accepts.
    const bool accepted = provider->insertFromDevice(document, 1, append, stream, name, m.pipesBuilder().freeCount(),
                                                     m.mappings().freeCount(), 0, QImage());
    // An invalid index means append; otherwise column 0 of the row marks the place. A refused
    // preview, or an accepted one without a document, counts as cancelled and is still reported
    // below.
    const int result = accepted && document
                           ? m.insertPipelines(m.maxPipes(), append ? QModelIndex() : m.cell(row, 0), document)
                           : int(PipelineModel::InsertCancelled);
    provider->onInsertResult(result);
    return result;
}

void PipelineMenu::insertFromFile(IModelDataProvider* provider, int row) {
    PipelineModel& m = *model_;
    if (!provider) return;
    const QString path = provider->requestOpenFileName();
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (m.prompt())
            m.prompt()->showError(tr("Error"),
                                  tr("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // The provider reads a body of the current format, as the other entries
    // hand it; a file of any format version is read and written again as one.
    // A file that does not load goes on as it is, so the provider reports it.
    QDataStream fileStream(&file);
    // The file is loaded into a throwaway model with its own history and a dummy device, so this
    // document's undo steps and device stay out of it. Both helpers are declared before the model
    // and so outlive it.
    EditHistory scratch;
    DummySync noDevice;
    PipelineModel read(nullptr, &scratch, MAX_PIPES, m.mappings().capacity(), nullptr, nullptr, &noDevice, nullptr);
    read.setCommentBudget(m.commentBudget());
    QByteArray body;
    if (read.load(fileStream)) {
        QDataStream out(&body, QIODevice::WriteOnly);
        writeDocumentBody(out, read);
    }
    QDataStream stream(body);
    // Only the last suffix is cut from the shown name: a.b.c becomes a.b.
    insertFromStream(provider, QFileInfo(path).completeBaseName(), row, stream);
}

bool PipelineMenu::changePortOfAll(int row, int column) {
    if (!prompt_) return false;
    PipelineModel& m = *model_;
    const pipe_id_t id = row >= 0 && column >= 0 ? m.table().pipeIdAt(column, row) : pipe_id_t(0);
    if (id == 0) return false;
    // Taken by value, so no pointer into the pipe storage is held while the dialog runs.
    const pipe_t record = *m.pipes().pipe(id);
    const uint8_t type = pipeTypeId(record);
    if (type != PT_INPUT && type != PT_OUTPUT) return false;
    const bool input = type == PT_INPUT;
    // The builder marks the ports this pipe may use. The dialog gets labels for all 16, with the
    // allowed array telling which of them can be picked.
    PortFlags flags = {};
    if (input)
        m.pipesBuilder().allowedInputPorts(flags, id);
    else
        m.pipesBuilder().allowedOutputPorts(flags, id);
    QStringList labels;
    bool allowed[16];
    for (int p = 0; p < 16; ++p) {
        labels << displayPortLabel(m.pipeNameProvider(), port_t(p), input);
        allowed[p] = flags[p] != 0;
    }
    const int current = record.bytes[0] & 0x0F;
    PortSelection dialog(labels, allowed, current, QApplication::activeWindow());
    if (prompt_->run(dialog) != QDialog::Accepted) return false;
    const int port = dialog.selectedPort();
    // The dialog may return no port or one that is not allowed; either leaves the document
    // unchanged.
    if (port < 0 || port >= 16 || !allowed[port]) return false;
    return m.setPortOfAll(row, column, port_t(port));
}
