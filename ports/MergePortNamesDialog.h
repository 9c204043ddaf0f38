#pragma once
// Two presets' port names side by side, one row per port side whose names
// differ; per row the current name, the incoming one or a typed name. Returns
// the merged names of both tables and a mask of the rows that did not keep
// the current name.

#include <QColor>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

#include "properties/PipeNameProvider.h"

class QGraphicsScene;
class QGraphicsView;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class StatusLabel;

struct MergeRow {
    int table = 0;  // 0 preset names, 1 default names
    uint16_t pnid = PNID_NONE;
    QLabel* location = nullptr;
    QLabel* port = nullptr;
    QPushButton* current = nullptr;
    QPushButton* incoming = nullptr;
    QLineEdit* merged = nullptr;
    bool currentHasName = false;
    bool incomingHasName = false;
    bool conflict = false;
};

class MergePortNamesDialog : public QDialog {
    Q_OBJECT
public:
    // current, incoming: 64 names each. tables: bit 1 the preset names, bit 2
    // the defaults. previousMask, when given, alone decides each row's start.
    MergePortNamesDialog(QWidget* parent, const uint64_t* previousMask, bool fillEmptyPreset, bool fillEmptyDefault,
                         const QString current[64], const QString incoming[64], int tables, bool onlyDiffering,
                         bool defaultsInUndo, bool hideVirtualPorts);
    ~MergePortNamesDialog() override;

    bool namesIdentical() const { return rows_.empty(); }
    // The merged names, trimmed, at table * 32 + pnid; entries without a row are left alone.
    void mergedNames(QString out[64]) const;
    uint64_t selectionMask() const;

    const std::vector<MergeRow>& rows() const { return rows_; }
    QString statusText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    QString inherited(const QString names[64], int table, int direction, int port) const;
    void addRow(int table, bool keepCurrent, uint16_t id, const QString& cur, const QString& inc,
                const QString& placeholder);
    void chooseSide(int row, int side);
    void textChanged(int row, const QString& text);
    void afterChange(int row);
    void setNavigation();
    void updateStatus();
    void showPreview(int row);
    static QString shownName(const QLineEdit* box);

    QGraphicsScene* scene_;
    QGraphicsView* preview_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* contents_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QSpacerItem* spacer_ = nullptr;
    StatusLabel* status_ = nullptr;
    QLabel* tmplLocation_ = nullptr;
    QLabel* tmplPort_ = nullptr;
    QPushButton* tmplCurrent_ = nullptr;
    QPushButton* tmplIncoming_ = nullptr;
    QLineEdit* tmplMerged_ = nullptr;
    QColor base_;
    QColor pink_{255, 174, 201};
    std::vector<MergeRow> rows_;
    QWidget* lastInChain_ = nullptr;
    int presetRowOf_[32];
    PortNameValidator validator_{32};
    bool starShown_ = false;
    bool defaultsChanged_ = false;
    bool onlyDiffering_;
    bool defaultsInUndo_;
    bool hideVirtualPorts_;
    QString current_[64];
    QString incoming_[64];
};
