#pragma once
// The palette: lists of ready-made pipes shown as buttons; an enabled entry
// is dragged into the grid as a new pipe.

#include <QListWidget>
#include <QPointer>
#include <QStyledItemDelegate>

#include "engine/Pipe.h"
#include "pipeline/PipelineMetaTypes.h"

class IPrompt;
class PipesList;
class QDrag;

class PipeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit PipeDelegate(PipesList* list) : QStyledItemDelegate(nullptr), list_(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    PipesList* list_;
};

class PipesList : public QListWidget {
    Q_OBJECT

public:
    explicit PipesList(QWidget* parent = nullptr);
    ~PipesList() override;

    // An entry holding the pipe, with its palette icon and size.
    QListWidgetItem* addPipe(const engine::pipe_t& pipe);
    void setItemsEnabled(bool enabled);
    bool itemsEnabled() const { return itemsEnabled_; }
    bool canAddModifiersAndOutputs() const { return canAddModifiersAndOutputs_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QListWidgetItem* itemAtIndex(const QModelIndex& index) const { return itemFromIndex(index); }
    // What holds the edited document while an entry is dragged (null: nothing).
    void setPrompt(IPrompt* prompt) { prompt_ = prompt; }
    IPrompt* prompt() const { return prompt_; }
    void emitPipeTouched(const engine::pipe_t& pipe) { emit pipeTouched(pipe); }

    // The 12 record bytes as a palette entry stores them.
    static QByteArray pipeBytes(const engine::pipe_t& pipe);
    static engine::pipe_t pipeFromBytes(const QByteArray& bytes);
    // The drag payload of a new pipe (source column and row -1).
    static QByteArray newPipePayload(const engine::pipe_t& pipe);

signals:
    void pipeTouched(engine::pipe_t pipe);

public slots:
    void onDpiChanged(double dpi);
    void onPipelineChange(bool canAddModifiersAndOutputs);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void applyEnabling();

    bool itemsEnabled_ = true;
    bool canAddModifiersAndOutputs_ = false;
    IPrompt* prompt_ = nullptr;
    PipeDelegate* delegate_;
};

// The palette's sections in order: (title, pipes).
struct PaletteSection {
    QString title;
    QList<engine::pipe_t> pipes;
};
QList<PaletteSection> paletteSections();
// Fills layout with a title label and a PipesList per section, then a spacer;
// answers the lists.
class QVBoxLayout;
QList<PipesList*> buildPalette(QWidget* parent, QVBoxLayout* layout);
