#pragma once
// The dialog that edits one port-name table: the preset names of a document or
// the device default names. Shows in grey what a port is called without the
// edited layer, marks conflicts and names a preset overrides, and previews the
// focused port.

#include <QColor>
#include <QCursor>
#include <QDialog>
#include <QString>

#include <cstdint>

#include "properties/PipeNameProvider.h"

class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class StatusLabel;

class PortNamesDialog : public QDialog {
    Q_OBJECT
public:
    enum ViewMode { VIEW_NORMAL = 0, VIEW_COPY = 1, VIEW_CLEAR_DEFAULTS = 2 };

    PortNamesDialog(QWidget* parent, IPipeNameProvider* provider, bool defaultNames, bool synchronised,
                    uint16_t focusPnid);
    ~PortNamesDialog() override;

    // The typed names, trimmed, at index pnid; grey names are never returned.
    void portNames(QString out[32]) const;

    int viewMode() const { return mode_; }
    QLineEdit* box(uint16_t id) const { return id < 32 ? boxes_[id] : nullptr; }
    QString statusText() const;
    bool conflict(uint16_t id) const { return id < 32 && conflicts_[id]; }

public slots:
    void onClearDefaultsToggled(bool checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    QString shownName(uint16_t id) const;
    void refresh(uint16_t id);
    void recomputeConflicts();
    void recolour(uint16_t id);
    void updateStatus();
    void setViewMode(int mode);
    void clickBox(QLineEdit* box);
    void showPreview(uint16_t id);

    int mode_ = VIEW_NORMAL;
    bool defaultNames_;
    bool synchronised_;
    IPipeNameProvider* provider_;
    QGraphicsScene* scene_;
    QGraphicsView* preview_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    StatusLabel* status_ = nullptr;
    QPushButton* btnClearDefaults_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QList<QWidget*> virtualWidgets_;
    QLineEdit* boxes_[32] = {};
    QColor base_;
    QColor pink_{255, 174, 201};
    QColor lavender_{205, 204, 255};
    QColor green_{133, 224, 189};
    PortNameValidator validator_{32};
    QCursor boxCursor_;
    uint8_t conflicts_[32] = {};
};
