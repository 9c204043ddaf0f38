/*
 * Asks for a port in an application-modal dialog: the constructor fills a combo box and greys out
 * the ports not allowed, and after acceptance the caller reads selectedPort().
 */
#include "pipeline/view/PortSelection.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

PortSelection::PortSelection(const QStringList& labels, const bool allowed[16], int current, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Port Selection"));
    setWindowModality(Qt::ApplicationModal);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Port:"), this), 0, 0);
    combo_ = new QComboBox(this);
    combo_->addItems(labels);
    if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model())) {
        // Stops at the shorter of flags and labels, as an item without a label does not exist.
        for (int i = 0; i < 16 && i < labels.size(); ++i)
            if (!allowed[i]) model->item(i)->setEnabled(false);
    }
    // Setting the index in code also works for a greyed-out entry, so current is shown even when
    // not allowed.
    combo_->setCurrentIndex(current);
    grid->addWidget(combo_, 0, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 0, 2);
    auto* note = new QLabel(tr("* Virtual ports may be greyed out to avoid loops."), this);
    grid->addWidget(note, 1, 0, 1, 3);
    // 253 x 88, or more where the fonts need it: the fixed size alone cuts the note.
    setFixedSize(QSize(253, 88).expandedTo(grid->totalMinimumSize()));
}

// Labels are added in port order, so the index is the port number.
int PortSelection::selectedPort() const { return combo_->currentIndex(); }
