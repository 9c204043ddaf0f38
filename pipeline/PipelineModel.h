#pragma once
// The document of the pipeline editor: one preset's pipelines, mappings,
// comments, description and port names, shown to the grid as a table. Every
// user edit is one undo step on the owner's stack (beginEdit/endEdit); changes
// the device reports come in without undo. The device hears of pipe and
// mapping edits through the listeners of the image and the mapping table, of
// everything else through ISync.

#include <QAbstractItemModel>
#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "device/CommentsBlob.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipes.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"
#include "pipeline/EditPolicy.h"
#include "pipeline/IPipelineUIActions.h"
#include "pipeline/MidiPipelineTableModel.h"
#include "pipeline/PipelineMetaTypes.h"
#include "sharing/client/LoomhallTypes.h"

class QDataStream;
class QMimeData;
class DocumentEdit;
class IEditHistory;
class ISync;
class IDuplicateCornerCaseHandler;
class IDocumentPrompt;
class IPipeNameProvider;

class PipelineModel : public QAbstractItemModel, public IPipelineUIActions {
    Q_OBJECT

public:
    enum Roles {
        PipeStateRole = 256,
        PipeRecordRole = 257,
        PipeRole = 258,
        PipeIdRole = 260,
        EditableRole = 261,
        RowPipeCountRole = 262,
        ItemKindRole = 263,
        CommentBytesAvailableRole = 265,
    };
    // Bits of PipeStateRole.
    enum PipeStateBits { StateBypassed = 0x1, StateInvalid = 0x2, StateMapped = 0x4 };

    enum InsertResult {
        InsertDone = 0,
        InsertTooManyPipes = 1,
        InsertMappingsSkipped = 2,
        InsertNotAllowed = 3,
        InsertCancelled = 4,
        // Nothing inserted: the comments would not fit into the comment budget.
        InsertCommentsTooLong = 5,
    };

    // (parameter index, raw value) pairs in the order the engine applies them.
    using ParamValues = std::vector<std::pair<int, int>>;
    static constexpr int NAME_COUNT = 64;   // [table 0..1][direction 0..1][port 0..15]
    static constexpr int TABLE_NAMES = 32;  // [direction][port]
    static constexpr int SPARE_COLUMNS = 33;
    static constexpr int DRAG_COLUMNS = 257;

    // An empty document. presetNames and defaultNames: 32 names each, or null.
    PipelineModel(QObject* parent, IEditHistory* undoStack, uint16_t pipeCapacity, uint16_t mappingCapacity,
                  const QString* presetNames, const QString* defaultNames, ISync* sync,
                  IDuplicateCornerCaseHandler* duplicateHandler);
    // A copy of a preset image (a download from the device).
    PipelineModel(QObject* parent, IEditHistory* undoStack, const engine::HeapPipes& image,
                  const engine::MidiMappings& mappings, const QString* presetNames, const QString* defaultNames,
                  ISync* sync, IDuplicateCornerCaseHandler* duplicateHandler);
    ~PipelineModel() override;

    // ---- Accessors (no undo)
    const QString& description() const { return description_; }
    void setDescription(const QString& text);
    size_t version() const { return version_; }
    engine::MidiPipes& pipes() { return pipes_; }
    const engine::MidiPipes& pipes() const { return pipes_; }
    engine::MidiMappings& mappings() { return mappings_; }
    const engine::MidiMappings& mappings() const { return mappings_; }
    MidiPipelineTableModel& table() { return table_; }
    const MidiPipelineTableModel& table() const { return table_; }
    engine::PipesBuilder& pipesBuilder() { return table_.builder(); }
    const engine::PipesBuilder& pipesBuilder() const { return table_.builder(); }
    IEditHistory* undoStack() const { return undoStack_; }
    ISync* sync() const { return sync_; }
    uint16_t pipeCount() const { return table_.builder().usedCount(); }
    uint16_t maxPipes() const { return maxPipes_; }
    void setMaxPipes(uint16_t n);
    void setPipesListener(engine::MidiPipes::IListener* listener) { pipes_.setListener(listener); }
    void setMappingsListener(engine::MidiMappings::IParamListener* listener) { mappings_.setListener(listener); }
    IPipeNameProvider* pipeNameProvider() const { return nameProvider_; }
    void setPipeNameProvider(IPipeNameProvider* provider) { nameProvider_ = provider; }
    int policy() const { return policy_; }
    void setPolicy(int bits) { policy_ = bits; }
    void setCommentBudget(int bytes) { table_.setCommentBudget(bytes); }
    int commentBudget() const { return table_.commentBudget(); }
    bool isDeviceSynced() const;
    bool findMapping(uint16_t node, engine::ParamMapping& out) const;
    QString portName(int table, int direction, int port) const;
    void portNames(int table, QString out[TABLE_NAMES]) const;
    // differ[t]: some name of table t differs from other[t * 32 + direction * 16 + port].
    void portNamesDiffer(const QString other[NAME_COUNT], bool differ[2]) const;
    bool hasPipes() const { return table_.hasPipeRows(); }
    bool isEmpty() const { return table_.rowCount() == 0; }
    bool isPortUsed(engine::port_t port) const;
    uint16_t commentCount() const { return uint16_t(table_.commentCount()); }
    const CommentsMap& comments() const { return table_.comments(); }
    const engine::pipe_t* pipe(engine::pipe_id_t id) const { return pipes_.contains(id) ? pipes_.pipe(id) : nullptr; }
    engine::pipe_id_t pipeIdAt(const QModelIndex& index) const;
    QModelIndex indexOfPipe(engine::pipe_id_t id) const;
    // An index of the cell whether or not the view currently shows that column.
    QModelIndex cell(int row, int column) const;

    // ---- Item model
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // ---- Edit policy and bracket
    bool isAllowed(int flags, bool checkLimits, const QModelIndex& index) const;
    void beginEdit(const QModelIndex& index);
    // Closes the edit; the outermost one is taken back, leaving no undo step,
    // when the device link refused one of its changes.
    void endEdit(const QModelIndex& index);

    // ---- Pipe operations
    // The cell the pipe took; invalid when refused (nothing pushed then).
    QModelIndex addNewPipe(const engine::pipe_t& record, const QModelIndex& index, bool pickPort);
    bool movePipe(const QModelIndex& from, const QModelIndex& to);
    int removePipe(const QModelIndex& index);
    void deleteItems(const QModelIndexList& indexes, DocumentEdit* extra) override;
    void onDragFinished(const QMimeData* mime, Qt::KeyboardModifiers modifiers, bool overSameView) override;
    // Mappings that found no free node; the caller tells the user.
    int duplicatePipeline(int row, bool withMappings);
    int insertPipelines(uint16_t maxPipes, const QModelIndex& index, const std::shared_ptr<PipelineModel>& source);
    bool setPipeParameters(engine::pipe_id_t pipeId, const engine::pipe_t& record, const ParamValues& changes,
                           bool preview);
    bool setPipeParameter(engine::pipe_id_t pipeId, const engine::pipe_t& record, int param, int value);
    bool toggleBypass(const QModelIndex& index);
    // The port of every first pipe of the cell's type (Input or Output) that
    // shares the cell pipe's port becomes port, as one edit.
    bool setPortOfAll(int row, int column, engine::port_t port);

    // ---- Mappings
    uint16_t addMapping(engine::pipe_id_t pipeId, uint8_t number, uint32_t low, uint32_t high);
    int changeMapping(const engine::MidiMappings::param_info_t& oldInfo,
                      const engine::MidiMappings::param_info_t& newInfo);
    bool removeMapping(uint8_t number, uint16_t node);
    bool clearAllMappings();

    // ---- Comments
    void requestAddComment(const QModelIndex& index) override;
    void requestComment(int row);
    // The comment becomes the row at cell's row (the end for an invalid cell).
    bool addComment(const QModelIndex& cell, const QString& text);
    bool removeComment(const QModelIndex& cell);
    void copyCommentText(const QModelIndex& index) override;
    void setComments(const CommentsMap& comments);
    int commentBytesUsed() const { return table_.commentBytesUsed(); }
    int commentBytesLeft() const { return table_.commentBytesLeft(); }
    int commentBytesAvailable(int row) const;

    // ---- Pipelines file (the functions of PipelineFile.h). A load is all or
    // nothing: on false the document is exactly as it was and lastFileError
    // tells why.
    bool load(QDataStream& stream);
    bool save(QDataStream& stream) const;
    static bool writeStream(QDataStream& stream, const QString& description, const QString names[NAME_COUNT],
                            const MidiPipelineTableModel& table);
    // The file without magic and version: the in-memory form of a preset.
    static bool writeBody(QDataStream& stream, const QString& description, const QString names[NAME_COUNT],
                          const MidiPipelineTableModel& table);
    bool loadBody(QDataStream& stream, quint16 version);
    // A pipelinefile::Error of the last load; 0 after a good one.
    int lastFileError() const { return fileError_; }
    // What a load read, checked to fit: replaces rows, pipes, mappings,
    // comments, description and port names, and clears the undo history.
    void replaceContents(const QString& description, const QString names[NAME_COUNT], const CommentsMap& comments,
                         const pipelinefile::Block& block);

    // ---- Clipboard and drag (formats in PipelineMime.h, drops in PipelineDrops.cpp)
    static const char* const PIPES_MIME;
    static const char* const MAPPINGS_MIME;
    static const char* const COMMENT_MIME;
    static const char* const OWNER_MIME;
    // Mappings of dragged pipes by the pipe's place in the drag (0 = first):
    // (number, mapping) pairs.
    using MimeMappings = std::map<int, std::vector<std::pair<uint8_t, engine::ParamMapping>>>;
    enum DragKind { DragNone = 0, DragPipes = 1, DragComment = 2, DragOnlinePreset = 3 };
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // dropMimeData with the keyboard state given: Shift carries the mappings along.
    bool dropMimeDataWith(const QMimeData* mime, Qt::DropAction action, int row, int column, const QModelIndex& parent,
                          Qt::KeyboardModifiers modifiers);
    // The dragged records, empty when the data is missing or damaged. Data
    // from elsewhere (foreign) has no source cell: row and column -1.
    std::vector<engine::pipe_t> readMimePipes(const QMimeData* mime, bool* foreign, MimeMappings* mappings, int& row,
                                              int& column) const;
    bool readMimeComment(const QMimeData* mime, QString& text, int& row) const;
    // What the grid shows while a drag moves over it; kind is a DragKind.
    bool describeDrag(const QMimeData* mime, int& row, int& column, int& kind, engine::pipe_t& first) const;
    // The token that marks data as this document's: no other document of this
    // process has it, not even one made where this one was, nor one of another
    // process running at the same time.
    qint64 ownerToken() const { return ownerToken_; }
    // Who shows the document's "Error" and "Warning!" boxes; without one they are not shown.
    IDocumentPrompt* prompt() const { return prompt_; }
    void setPrompt(IDocumentPrompt* prompt) { prompt_ = prompt; }

    // ---- Port names
    void setPortNames(int table, const QString names[TABLE_NAMES], bool undoable);
    void setPortNamesDirect(int table, const QString names[TABLE_NAMES]);

    // ---- What the undo commands change besides the operations above, always
    // inside an open edit: row announcements, persistent indexes, the
    // version and the replay bracket.
    class Edits {
    public:
        explicit Edits(PipelineModel& model) : m_(model) {}
        void applyVersion(size_t version) { m_.applyVersion(version); }
        // A version never handed out before.
        size_t freshVersion() { return ++m_.lastVersion_; }
        // Brackets of one edit's replay in either direction; the outermost
        // close writes the comments when the edit changed them.
        void openReplay() { m_.openReplay(); }
        void closeReplay() { m_.closeReplay(); }
        void notifyCell(int row, int column) { m_.notifyCell(row, column); }
        void beginInsertRows(int first, int last) { m_.beginInsertRows(QModelIndex(), first, last); }
        void endInsertRows() { m_.endInsertRows(); }
        void beginRemoveRows(int first, int last) { m_.beginRemoveRows(QModelIndex(), first, last); }
        void endRemoveRows() { m_.endRemoveRows(); }
        // False when Qt takes it for no move at all; the caller announces a
        // layout change instead.
        bool beginMoveRow(int row, int destination) {
            return m_.beginMoveRows(QModelIndex(), row, row, QModelIndex(), destination);
        }
        void endMoveRows() { m_.endMoveRows(); }
        // Moves every persistent index to where map sends it (invalid to drop it).
        void remapPersistent(const std::function<QModelIndex(const QModelIndex&)>& map) { m_.remapPersistent(map); }
        // Persistent indexes of row from fromColumn on move by delta columns.
        void shiftPersistentColumns(int row, int fromColumn, int delta) {
            m_.shiftPersistentColumns(row, fromColumn, delta);
        }
        void restoreComments(const CommentsMap& comments) { m_.restoreComments(comments); }
        engine::pipe_t prepareOutput(const engine::pipe_t& record, int row, bool pickPort) const {
            return m_.prepareOutput(record, row, pickPort);
        }

    private:
        PipelineModel& m_;
    };
    Edits edits() { return Edits(*this); }

signals:
    void versionChanged(size_t version);
    void pipeTouched(QModelIndex index, engine::pipe_t pipe, engine::pipe_id_t pipeId);
    void pipeChanged(QModelIndex index);
    void pipeRemoved(QModelIndex index);
    void pipeSelectionChanged(QModelIndex index);
    void descriptionChanged();
    void latestMapping(uint8_t index, engine::ParamMapping mapping);
    void paramChanged(QModelIndex index, int param);
    void loomhallPresetDropped(QModelIndex index, loomhall::PatchExtended patch, QImage image, QPixmap thumbnail,
                               loomhall::result_t result, loomhall::File file, QByteArray bytes);
    void addCommentRequested(QModelIndex idx, PipelineModel& model);

public slots:
    void setVersion(size_t version);
    void onPipeChanged(engine::pipe_id_t pipeId, engine::pipe_t pipe);
    void onPipelineChanged(engine::port_t portId, engine::pipe_id_t pipeId);
    void deleteAllAnnotations();

private:
    // The row table's listener: turns its cells into the signals of the same
    // names, which stay free of overloads for connect.
    class TableListener : public MidiPipelineTableModel::IListener {
    public:
        explicit TableListener(PipelineModel* model) : model_(model) {}
        void pipeSelectionChanged(uint16_t row, uint16_t column) override;
        void pipeChanged(uint16_t row, uint16_t column) override;
        void pipeRemoved(uint16_t row, uint16_t column) override;

    private:
        PipelineModel* model_;
    };

    void init(uint16_t mappingCapacity, const QString* presetNames, const QString* defaultNames);
    void applyVersion(size_t version);
    void openReplay();
    void closeReplay();
    void notifyCell(int row, int column);
    void remapPersistent(const std::function<QModelIndex(const QModelIndex&)>& map);
    void shiftPersistentColumns(int row, int fromColumn, int delta);
    void restoreComments(const CommentsMap& comments);
    bool canInsertAt(int row, int column, const engine::pipe_t& record) const;
    bool canMovePipe(int fromRow, int fromColumn, int toRow, int toColumn) const;
    // Applies a change made outside the undo history to image and rows, with the
    // view notifications its effect on the rows needs.
    void applyOutsideChange(const std::function<void(engine::MidiPipes&)>& change);
    // Offers every column while a new pipe is dragged from the palette, and
    // announces the columns that come or go.
    void setDragColumns(bool active);
    engine::pipe_t prepareOutput(const engine::pipe_t& record, int row, bool pickPort) const;
    bool canDropComment(const QMimeData* mime, Qt::DropAction action) const;
    bool canDropPipes(const QMimeData* mime, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) const;
    bool dropOnlinePreset(const QMimeData* mime, int row, int column, const QModelIndex& parent);
    bool dropComment(const QMimeData* mime, Qt::DropAction action, int row, const QModelIndex& parent);
    bool dropPipes(const QMimeData* mime, Qt::DropAction action, int row, int column, const QModelIndex& parent,
                   bool withMappings);

    QString description_;
    std::array<engine::pipe_t, engine::MAX_PIPES> records_{};
    std::unique_ptr<engine::ParamMapping[]> mappingNodes_;
    uint16_t mappingHeads_[engine::MAPPING_BUCKETS] = {};
    engine::MidiPipes pipes_;
    engine::MidiMappings mappings_;
    TableListener tableListener_{this};
    MidiPipelineTableModel table_;
    IEditHistory* undoStack_ = nullptr;
    IPipeNameProvider* nameProvider_ = nullptr;
    size_t version_ = 0;
    size_t lastVersion_ = 0;
    QString portNames_[NAME_COUNT];
    ISync* sync_ = nullptr;
    IDuplicateCornerCaseHandler* duplicateHandler_ = nullptr;
    IDocumentPrompt* prompt_ = nullptr;
    uint16_t maxPipes_ = 0;
    int editDepth_ = 0;
    // A change of the open edit was refused by the device link (it switched
    // presets): the whole edit is taken back as it closes.
    bool editRefused_ = false;
    int policy_ = PolicyAll;
    bool dragColumns_ = false;
    int replayDepth_ = 0;
    CommentsMap commentsAtReplay_;
    int fileError_ = 0;
    qint64 ownerToken_ = 0;
};
