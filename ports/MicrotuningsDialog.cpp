/*
 * Shows the device's microtuning slots in a combo box whose item index equals the slot number,
 * with the selected slot rendered as Scala text below it. indexChanged is the single refresh path:
 * the constructor, a new selection and a finished import go through it, and it sets the button
 * states too. Import runs from file to parsed record to device upload, and touches the display
 * only once the upload has succeeded. A null sync_ is allowed and leaves the list empty.
 */
#include "ports/MicrotuningsDialog.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/VelmoraSync.h"
#include "ports/Microtuning.h"
#include "ports/text/ScalaFile.h"
#include "support/core/Prompt.h"

namespace {
const char* const scalaFilter = "Scala files (*.scl)";
}

// Child widgets belong to the dialog through Qt parenting, while sync and prompt are only borrowed
// and must outlive it.
MicrotuningsDialog::MicrotuningsDialog(QWidget* parent, VelmoraSync* sync, IPrompt& prompt)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      sync_(sync),
      prompt_(prompt) {
    setObjectName(QStringLiteral("MicrotuningsDialog"));
    setWindowTitle(QStringLiteral("Microtunings"));
    resize(723, 465);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Slot:"), this);
    slot_ = new QComboBox(this);
    slot_->setObjectName(QStringLiteral("slot"));
    label->setBuddy(slot_);
    top->addWidget(label);
    top->addWidget(slot_, 1);
    outer->addLayout(top);
    contents_ = new QPlainTextEdit(this);
    contents_->setObjectName(QStringLiteral("contents"));
    contents_->setReadOnly(true);
    contents_->setLineWrapMode(QPlainTextEdit::NoWrap);
    outer->addWidget(contents_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnImport_ = new QPushButton(QStringLiteral("&Import"), this);
    btnImport_->setObjectName(QStringLiteral("btnImport"));
    btnExport_ = new QPushButton(QStringLiteral("&Export"), this);
    btnExport_->setObjectName(QStringLiteral("btnExport"));
    btnClose_ = new QPushButton(QStringLiteral("&Close"), this);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(btnImport_);
    bottom->addWidget(btnExport_);
    bottom->addWidget(btnClose_);
    outer->addLayout(bottom);
    connect(btnClose_, &QPushButton::pressed, this, &QDialog::accept);

    const int count = sync_ ? sync_->microtuningCount() : 0;
    for (int i = 0; i < count; ++i) slot_->addItem(entryText(i, sync_->microtuning(i)), i);
    // Connected after the list is filled, because adding the first item to an empty combo box
    // already changes its current index. The explicit indexChanged call below then does the first
    // display, and with no slots it gets -1, which clears the text and disables both buttons.
    connect(slot_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MicrotuningsDialog::indexChanged);
    connect(btnImport_, &QPushButton::clicked, this, &MicrotuningsDialog::importScala);
    connect(btnExport_, &QPushButton::clicked, this, &MicrotuningsDialog::exportScala);
    indexChanged(slot_->currentIndex());
}

MicrotuningsDialog::~MicrotuningsDialog() = default;

// Slots count from 0 but are shown from 1, so slot 0 without a tuning reads "1: None". A tuning
// that has values but no name is not empty and shows a blank name. The name is inserted last, so a
// "%1" inside it stays literal.
QString MicrotuningsDialog::entryText(int slot, const microtuning_t* tuning) {
    const QString name = !tuning || tuning->isEmpty() ? QStringLiteral("None") : tuning->name;
    return QStringLiteral("%1: %2").arg(slot + 1).arg(name);
}

void MicrotuningsDialog::indexChanged(int index) {
    const microtuning_t* tuning = sync_ && index >= 0 ? sync_->microtuning(index) : nullptr;
    if (tuning)
        contents_->setPlainText(writeScala(microtuning_t(*tuning)));
    else
        contents_->clear();
    updateButtons();
}

void MicrotuningsDialog::updateButtons() {
    // Nothing to import into or export from while no slot is selected.
    const bool selected = slot_->currentIndex() >= 0;
    btnImport_->setEnabled(selected);
    btnExport_->setEnabled(selected);
}

void MicrotuningsDialog::critical(const QString& text) { prompt_.critical(this, QStringLiteral("Error"), text); }

// Each failure returns before the label or text changes, so the dialog keeps showing the old slot.
// A cancelled file prompt gives an empty path and ends silently.
void MicrotuningsDialog::importScala() {
    const int index = slot_->currentIndex();
    if (index < 0 || !sync_) return;
    const QString path = prompt_.openFileName(this, QStringLiteral("Import"), QString(), QLatin1String(scalaFilter));
    if (path.isEmpty()) return;
    const QString native = QDir::toNativeSeparators(path);
    microtuning_t tuning;
    switch (readScalaFile(tuning, path)) {
    case ScalaFileResult::Ok:
        break;
    case ScalaFileResult::OpenFailed:
        critical(QStringLiteral("File %1 couldn't be opened for reading!").arg(native));
        return;
    default:
        critical(QStringLiteral("Failed parsing contents of %1!").arg(native));
        return;
    }
    if (!sync_->writeMicrotunings(index, tuning.values, tuning.name.toUtf8())) {
        critical(QStringLiteral("Failed uploading to Velmora!"));
        return;
    }
    slot_->setItemText(index, entryText(index, &tuning));
    // Changing an item's text does not change the current index, so the refresh has to be called
    // by hand. It reads the slot again through sync_, whereas the label above comes from the
    // parsed file.
    indexChanged(index);
}

void MicrotuningsDialog::exportScala() {
    const int index = slot_->currentIndex();
    const microtuning_t* slot = sync_ && index >= 0 ? sync_->microtuning(index) : nullptr;
    if (!slot) return;
    // Copied before the file prompt opens, so the export holds the slot as it was at that moment
    // even if the record changes while the user picks a file.
    const microtuning_t copy = *slot;
    const QString path = prompt_.saveFileWithSuffix(this, QStringLiteral("Export As"), QString(),
                                                    QLatin1String(scalaFilter), QStringLiteral(".scl"));
    if (path.isEmpty()) return;
    const QString native = QDir::toNativeSeparators(path);
    switch (writeScalaFile(copy, path)) {
    case ScalaFileResult::Ok:
        break;
    case ScalaFileResult::OpenFailed:
        critical(QStringLiteral("File %1 couldn't be opened for writing!").arg(native));
        break;
    default:
        critical(QStringLiteral("Error when saving to %1!").arg(native));
        break;
    }
}
