#pragma once
// The dialog that picks one of the 16 ports; ports that would make a loop are
// greyed out.

#include <QDialog>
#include <QStringList>

class QComboBox;

class PortSelection : public QDialog {
    Q_OBJECT

public:
    // labels: 16 port labels; allowed: 16 flags; current: the port shown first.
    PortSelection(const QStringList& labels, const bool allowed[16], int current, QWidget* parent = nullptr);
    int selectedPort() const;
    QComboBox* comboBox() const { return combo_; }

private:
    QComboBox* combo_ = nullptr;
};
