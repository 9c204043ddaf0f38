#pragma once
// The item delegate of the properties tree: one editor per value type, a live
// preview of the value while it changes, the commit of the final value as one
// undo step and the start value restored on Escape. Check boxes and buttons
// work without an editor; the Map column gets two small mapping buttons.

#include <QPair>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>

#include <cstdint>

#include "engine/Pipe.h"

class QAbstractItemView;
class QComboBox;
class QLineEdit;
class PipelineModel;
class PipeModel;
class IPipeNameProvider;
class ILiveDeviceInfo;
class IPrompt;
class RangeValueValidator;
struct NoteValue;

class ParamDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The view becomes the delegate's parent.
    explicit ParamDelegate(QAbstractItemView* view);

    // The shown pipe, told by PipeModel::setPipe.
    void setPipe(engine::pipe_id_t pipeId, IPipeNameProvider* names, PipelineModel* model, ILiveDeviceInfo* liveInfo);
    // The window's prompt, through which an open editor holds the edited
    // document (null holds nothing).
    void setPrompt(IPrompt* prompt) { prompt_ = prompt; }
    // The index whose change is being applied (invalid: none).
    void setCurrentIndex(const QModelIndex& index) { currentIndex_ = index; }
    QModelIndex currentIndex() const { return currentIndex_; }

    // The left and right mapping buttons of a cell.
    QPair<QRect, QRect> buttonRects(const QRect& cell) const;
    // The tool tip of the mapping button under the cursor; invalid outside both.
    QVariant mappingButtonToolTip(const QModelIndex& index) const;
    double buttonWidth() const { return buttonWidth_; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The help tool tip of a range line edit while its text does not parse.
    static void showRangeHelp(QLineEdit* edit, const RangeValueValidator* validator);
    // The text showRangeHelp shows for a text; empty when the text would be stored.
    static QString rangeHelpText(const QString& text, const RangeValueValidator& validator);
    // Why a typed note is refused: its form and bounds, in the value's texts.
    static QString noteHelpText(const NoteValue& value);

public slots:
    void onEditorClosed(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QAbstractItemView* view() const;
    void commitPreview(QWidget* editor) const;
    // Enter on an editor whose text would not be stored: says why, marks the
    // text and keeps the editor open. True when refused.
    bool refuseEntry(QWidget* editor) const;
    void schedulePopup(QComboBox* combo) const;
    void paintMappingButtons(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Runs the mapping button under pos on a released cell of column 2.
    void clickMappingButton(PipeModel* model, const QModelIndex& index, const QPoint& pos);

    engine::pipe_id_t pipeId_ = 0;
    PipelineModel* model_ = nullptr;
    ILiveDeviceInfo* liveInfo_ = nullptr;
    IPipeNameProvider* names_ = nullptr;
    IPrompt* prompt_ = nullptr;
    QPersistentModelIndex currentIndex_;
    double buttonWidth_ = 0;
    double buttonGap_ = 1.0;
    QPoint lastPos_;
};
