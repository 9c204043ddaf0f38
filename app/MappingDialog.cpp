/*
 * Shows one mapping record as form fields and packs the fields back into the record's bytes. The
 * constructor unpacks the bytes, and editedRecord reverses that over a copy, so whole bytes with
 * no field keep their values, apart from a flag bit in byte 7. The stored record changes only when
 * the dialog is accepted; after a cancel it is still the one given.
 */
#include "app/MappingDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "properties/NoteSpinBox.h"
#include "properties/PipeCatalogue.h"

namespace {
// Numbers outside 0 to 127 are clamped, so 200 becomes 127.
NoteValue numberValue(int number, int type) {
    NoteValue v;
    v.value = std::min(std::max(number, 0), 127);
    v.min = 0;
    v.max = 127;
    v.kind = NoteValue::NOTE_NUMBER_KIND;
    // A CC number reads as a plain number, a note by its name.
    v.displayStyle = type != 0 ? NoteValue::DEFAULT_STYLE : NoteValue::NOTE_NUMBER;
    return v;
}
}  // namespace

MappingDialog::MappingDialog(QWidget* parent, const engine::MidiMappings::param_info_t& info, IPipeNameProvider* names)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      info_(info),
      names_(names) {
    setObjectName(QStringLiteral("MappingDialog"));
    resize(212, 172);
    setWindowTitle(QStringLiteral("Mapping"));
    const uint8_t* b = info_.mapping.bytes;

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    type_ = new QComboBox(this);
    type_->addItems({"CC", "Note On", "Note On & Note Off"});
    port_ = new QComboBox(this);
    // Entries must stay in port order, because the entry's index is stored as the port number.
    for (int i = 0; i < 16; ++i) port_->addItem(portLabel(names_, engine::port_t(i), i < 8));
    id_ = new NoteSpinBox(this, numberValue(info_.number, b[4] & 3));
    channel_ = new QSpinBox(this);
    channel_->setRange(1, 16);
    mode_ = new QComboBox(this);
    mode_->addItems({"Scale", "Toggle", "Clip", "Slice"});
    low_ = new QSpinBox(this);
    low_->setRange(0, 127);
    high_ = new QSpinBox(this);
    high_->setRange(0, 127);
    high_->setValue(127);
    skip_ = new QCheckBox(this);
    const struct {
        const char* label;
        QWidget* field;
    } rows[] = {{"&Type:", type_}, {"&Port:", port_}, {"&Id:", id_},    {"&Channel:", channel_},
                {"Mode:", mode_},  {"Low:", low_},    {"High:", high_}, {"Drop:", skip_}};
    int row = 0;
    for (const auto& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.label), this);
        label->setBuddy(r.field);
        grid->addWidget(label, row, 0);
        grid->addWidget(r.field, row, 1);
        ++row;
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Byte 0 holds the port in its high four bits and the channel, counted from 0, in its low
    // four: 0x25 selects port entry 2 and shows channel 6.
    port_->setCurrentIndex(b[0] >> 4);
    // Byte 4 packs three fields: 0xA1 gives type 1 (Note On), mode 1 (Toggle) and a checked Drop
    // box.
    type_->setCurrentIndex(b[4] & 3);
    mode_->setCurrentIndex((b[4] >> 5) & 3);
    channel_->setValue((b[0] & 0x0F) + 1);
    low_->setValue(b[2] & 0x7F);
    high_->setValue(b[3] & 0x7F);
    skip_->setChecked((b[4] & 0x80) != 0);
    // Connected after the fields are filled, so loading a record does not count as a change of
    // type; the number box was already built for the stored type.
    connect(type_, qOverload<int>(&QComboBox::currentIndexChanged), this, &MappingDialog::onTypeChanged);
}

// The number stays; only the way it is shown follows the new type.
void MappingDialog::onTypeChanged(int i) { id_->setValue(numberValue(id_->value().value, i)); }

engine::MidiMappings::param_info_t MappingDialog::editedRecord() const {
    engine::MidiMappings::param_info_t out = info_;
    uint8_t* b = out.mapping.bytes;
    // The reverse of the constructor's unpacking: port entry 2 and channel 6 give 0x25 again.
    b[0] = uint8_t((port_->currentIndex() & 0x0F) << 4 | ((channel_->value() - 1) & 0x0F));
    b[2] = uint8_t(low_->value() & 0x7F);
    b[3] = uint8_t(high_->value() & 0x7F);
    b[4] = uint8_t((skip_->isChecked() ? 0x80 : 0) | (mode_->currentIndex() & 3) << 5 | (type_->currentIndex() & 3));
    b[7] &= 0x7F;  // the node's busy bit is the device's own
    out.number = uint8_t(id_->value().value);
    return out;
}

void MappingDialog::done(int result) {
    // The record is stored before the base class ends the dialog and emits its signals, so a
    // receiver already reads the edited values.
    if (result == QDialog::Accepted) info_ = editedRecord();
    QDialog::done(result);
}
