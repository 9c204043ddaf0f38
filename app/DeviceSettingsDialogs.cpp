/*
 * Turns the stored device-wide settings into widgets and the widgets back into the stored form;
 * nothing here writes to the device. The current values enter through the TheButtonConfigDialog
 * constructor, and its getters read the edited ones from the widgets on each call. The USB ids are
 * the exception: they live in members, because a nested UsbOverridesDialog edits them. Both the
 * live byte counter and the final check in done() strip spaces from the hex text before counting.
 * Ports, combo entries and mask bits are matched by position, so reordering those lists changes
 * what is stored.
 */
#include "app/DeviceSettingsDialogs.h"

#include "support/core/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "device/DeviceMemory.h"
#include "support/core/Prompt.h"
#include "support/widgets/ScreenFit.h"
#include "support/widgets/StringLengthInBytesValidator.h"

namespace {
// Naming the title-bar hints replaces Qt's default set, so no minimise, maximise or context-help
// button is asked for.
constexpr Qt::WindowFlags kSmallDialog = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The text is taken by value because remove() edits in place. Only the space character goes; a tab
// or line break stays and later fails the hex check.
QString withoutSpaces(QString text) { return text.remove(QLatin1Char(' ')); }

// Pads to four digits, so 0x1A becomes "0x001a": six characters, the full length HexValidator
// accepts for a prefixed text.
QString hexId(uint16_t id) { return QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0')); }

// Gives 0 for text that is not hex or exceeds 16 bits, so a caller cannot tell a failure from an
// entered zero. UsbOverridesDialog keeps OK disabled until both texts are complete, which keeps
// such texts from getting here.
uint16_t readHexId(const QString& text) {
    bool ok = false;
    const uint ok16 = text.trimmed().toUInt(&ok, 16);  // accepts a leading "0x"
    return ok && ok16 <= 0xFFFF ? uint16_t(ok16) : uint16_t(0);
}
}  // namespace

// Spaces are dropped before the digits are paired, so they need not fall between bytes: "f 07 E"
// becomes "f07e" and yields F0 7E. An empty text also yields an empty result, so a caller that
// must tell "no message" from "bad message" has to look at the text too, as done() does.
std::vector<uint8_t> parseHexBytes(const QString& text) {
    const QString hex = withoutSpaces(text.toLower());
    if (hex.size() % 2 != 0) return {};
    // One match anywhere condemns the text. Static, so the pattern is built once and not on each
    // call.
    static const QRegularExpression notHex(QStringLiteral("[^0-9a-f]"));
    if (notHex.match(hex).hasMatch()) return {};
    std::vector<uint8_t> bytes;
    // The checks above guarantee whole pairs of valid digits, so the conversion cannot fail and
    // its ok flag is not asked for.
    for (int i = 0; i < hex.size(); i += 2) bytes.push_back(uint8_t(hex.midRef(i, 2).toUInt(nullptr, 16)));
    return bytes;
}

// The codes are chosen in done(), and bytesRemainingText uses 3 as well; any other code gives an
// empty text.
QString hexErrorText(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("There must be an even number of characters!");
    case 2:
        return QStringLiteral("Only hex characters are allowed!");
    case 3:
        return QStringLiteral("The maximum length was exceeded!");
    default:
        return QString();
    }
}

// A half-typed byte does not count yet: with a capacity of 4, "f0 7" has three digits, 3 / 2 = 1
// byte, so 3 remain. An exactly full message shows 0, and only a negative remainder shows the
// error. Characters are counted without checking that they are hex.
QString bytesRemainingText(int capacity, const QString& hexText) {
    const int remaining = capacity - withoutSpaces(hexText).size() / 2;
    return remaining < 0 ? hexErrorText(3) : QString::number(remaining);
}

// The high nibble is the port and the low one the channel, both counted from 0: entry 5 ("USB A")
// on channel 10 gives 0x49. Entries 1 to 8 give at most 0x7F, so a set top bit marks "Disabled",
// which is what the dialog's constructor tests for.
uint8_t programChangeByte(int portIndex, int channel) {
    // Entry 0 ("Disabled") wraps to port nibble 15; the nibble is taken before
    // the shift, as a negative number may not be shifted.
    return uint8_t((unsigned(portIndex - 1) & 0x0Fu) << 4 | (unsigned(channel - 1) & 0x0Fu));
}

// QLineEdit refuses an edit that turns out Invalid and lets an Intermediate one stand, so every
// shorter text on the way to a full id has to be Intermediate. The trimmed text is written back
// through the reference. Examples: "12" is Intermediate, "1234" and "0x1234" are Acceptable,
// "12345" is Invalid because it exceeds 16 bits.
QValidator::State HexValidator::validate(QString& input, int&) const {
    input = input.trimmed();
    bool ok = false;
    const uint value = input.toUInt(&ok, 16);
    ok = ok && value <= 0xFFFF;
    const int n = input.size();
    if (n == 0) return Intermediate;
    // Has to come before the next test, which would otherwise let "1x" through as the start of a
    // prefix.
    if (n >= 2 && input[1] == QLatin1Char('x') && input[0] != QLatin1Char('0')) return Invalid;
    // A bare "0x" has no digits and does not parse, so it is let through here or the prefix could
    // not be typed.
    if (n == 2 && input[1] == QLatin1Char('x')) return Intermediate;
    if (n > 6) return Invalid;
    if (input.startsWith(QLatin1String("0x"))) {
        if (n == 6) return ok ? Acceptable : Invalid;
        return ok ? Intermediate : Invalid;
    }
    // Leading zeros can keep a long text within 16 bits: "001234" is only 0x1234, so its length is
    // what rules it out. Five characters still pass as Intermediate, such as the "01234" left when
    // the x of "0x1234" is deleted.
    if (input[0] == QLatin1Char('0') && n > 5) return Invalid;
    if (n == 4) return ok ? Acceptable : Invalid;
    return ok ? Intermediate : Invalid;
}

// The caller reads vid() and pid() as text once the dialog is accepted; the numbers passed in are
// not kept.
UsbOverridesDialog::UsbOverridesDialog(QWidget* parent, uint16_t vendorId, uint16_t productId) : QDialog(parent) {
    setObjectName(QStringLiteral("UsbOverrides"));
    setWindowTitle(QStringLiteral("USB Overrides"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    vid_ = new QLineEdit(this);
    vid_->setObjectName(QStringLiteral("vid"));
    pid_ = new QLineEdit(this);
    pid_->setObjectName(QStringLiteral("pid"));
    form->addRow(QStringLiteral("USB Vendor ID:"), vid_);
    form->addRow(QStringLiteral("USB Product ID:"), pid_);
    layout->addLayout(form);
    auto* explanation = new QLabel(this);
    explanation->setWordWrap(true);
    explanation->setText(
        QStringLiteral(
            "USB Vendor and Product IDs uniquely identify a class of product in USB world. Together with the "
            "unique Serial number, the fields identify a unique unit.\n\n"
            "Windows OS is known to have a bug where it assigns a USB MIDI device's name from its cache based only "
            "on the Vendor ID and Product ID pair, without paying attention to the Serial number, therefore, Windows "
            "OS users who own more than one Velmora might want to override the Vendor ID and Product ID so each "
            "unit has different values, in order to get the OS to properly assign the correct USB MIDI names for "
            "each Velmora.\n\n"
            "Other OSes do not exhibit the issue.\n\n"
            "It is enough to change only the Product ID, for example, keep %1 for the first unit, use %2 for the "
            "second one, %3 for the third one, etc...\n\n"
            "Default Velmora's Vendor ID: %4\n"
            "Default Velmora's Product ID: %1\n\n"
            "For changes to take place, turn the Velmora off and back on again.")
            .arg(hexId(FACTORY_USB_PRODUCT_ID), hexId(uint16_t(FACTORY_USB_PRODUCT_ID + 1)),
                 hexId(uint16_t(FACTORY_USB_PRODUCT_ID + 2)), hexId(FACTORY_USB_VENDOR_ID)));
    // The text is longer than the dialog's height on small screens.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the label take the viewport's width, so its text wraps and scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setWidget(explanation);
    layout->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setAutoDefault(false);
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    setTabOrder(vid_, pid_);
    setTabOrder(pid_, ok_);
    setTabOrder(ok_, cancel);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // One validator serves both fields because it keeps no state. The fields do not take
    // ownership; it is a member of the dialog.
    vid_->setValidator(&validator_);
    pid_->setValidator(&validator_);
    // hexId always produces a complete id, so OK can start enabled without a call to updateOk.
    // Setting the text from code does not emit textEdited either.
    vid_->setText(hexId(vendorId));
    pid_->setText(hexId(productId));
    connect(vid_, &QLineEdit::textEdited, this, &UsbOverridesDialog::updateOk);
    connect(pid_, &QLineEdit::textEdited, this, &UsbOverridesDialog::updateOk);
    fitToScreen(this, QSize(651, 425));
}

// Works on copies, since validate() may trim its argument. Both ids must be complete: with "0x12"
// in either field the state is Intermediate and OK is disabled.
void UsbOverridesDialog::updateOk() {
    QString v = vid_->text(), p = pid_->text();
    int pos = 0;
    ok_->setEnabled(validator_.validate(v, pos) == QValidator::Acceptable &&
                    validator_.validate(p, pos) == QValidator::Acceptable);
}

// The widgets are built first and filled last, since the initial values decide which of them are
// enabled. The capacity is in bytes of the custom message. The prompt is held by reference and
// must outlive the dialog.
TheButtonConfigDialog::TheButtonConfigDialog(QWidget* parent, uint32_t holdAction, uint8_t ports,
                                             const std::vector<uint8_t>& message, int capacity, uint8_t programChange,
                                             uint8_t initialPreset, const QString& deviceName,
                                             const QString& namePlaceholder, uint16_t vendorId, uint16_t productId,
                                             bool usbOverridesSupported, IPrompt& prompt)
    : QDialog(parent, kSmallDialog), capacity_(capacity), vendorId_(vendorId), productId_(productId), prompt_(prompt) {
    setObjectName(QStringLiteral("TheButton"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* outer = new QVBoxLayout(this);
    // The settings scroll on a screen too small for them; OK and Cancel stay below, in view.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* contents = new QWidget(scroll);
    auto* layout = new QVBoxLayout(contents);
    // The outer layout already provides the margins.
    layout->setContentsMargins(0, 0, 0, 0);

    auto* hold = new QGroupBox(QStringLiteral("The Button Hold Action"), contents);
    hold->setObjectName(QStringLiteral("groupBox"));
    auto* holdLayout = new QVBoxLayout(hold);
    // Listed in display order, while the last number is the stored action. Each button is filed in
    // modes_ under its action, so rows can be moved without changing what is stored. All four
    // actions must be present, because holdAction() reads every slot.
    const struct {
        const char* name;
        const char* text;
        int action;
    } modes[] = {{"modeNotesOff", "Send All Notes Off messages.", 2},
                 {"modeResetSys", "Send System Reset messages.", 1},
                 {"modeResetCtrl", "Send Reset Controller messages.", 0},
                 {"modeCustomMsg", "Send Custom MIDI messages.", 3}};
    for (const auto& m : modes) {
        auto* b = new QRadioButton(QString::fromLatin1(m.text), hold);
        b->setObjectName(QString::fromLatin1(m.name));
        holdLayout->addWidget(b);
        modes_[m.action] = b;
    }
    holdLayout->addWidget(new QLabel(QStringLiteral("Send to following output ports:"), hold));
    // The position is the bit number in the ports mask.
    const char* const portNames[8] = {"MIDI A", "MIDI B", "MIDI C", "MIDI D", "USB A", "USB B", "USB C", "USB D"};
    for (int row = 0; row < 2; ++row) {
        auto* line = new QHBoxLayout();
        for (int i = row * 4; i < row * 4 + 4; ++i) {
            portBoxes_[i] = new QCheckBox(QString::fromLatin1(portNames[i]), hold);
            portBoxes_[i]->setObjectName(QString::fromLatin1(portNames[i]).replace(QLatin1Char(' '), QLatin1Char('_')));
            line->addWidget(portBoxes_[i]);
        }
        holdLayout->addLayout(line);
    }
    holdLayout->addWidget(new QLabel(QStringLiteral("Custom Message:"), hold));
    auto* custom = new QFormLayout();
    hexData_ = new QLineEdit(hold);
    hexData_->setObjectName(QStringLiteral("HexData"));
    bytesRemaining_ = new QLineEdit(hold);
    bytesRemaining_->setObjectName(QStringLiteral("BytesRemaining"));
    bytesRemaining_->setReadOnly(true);
    custom->addRow(QStringLiteral("Hex Data:"), hexData_);
    custom->addRow(QStringLiteral("Bytes Remaining:"), bytesRemaining_);
    holdLayout->addLayout(custom);
    layout->addWidget(hold);

    auto* pc = new QGroupBox(QStringLiteral("Program Change Port For Preset Change"), contents);
    pc->setObjectName(QStringLiteral("groupBox_2"));
    auto* pcLayout = new QFormLayout(pc);
    inputPort_ = new QComboBox(pc);
    inputPort_->setObjectName(QStringLiteral("inputPort"));
    // Entry n stands for port n - 1, which is the offset programChangeByte and the code filling
    // this box rely on.
    inputPort_->addItems({"Disabled", "MIDI A", "MIDI B", "MIDI C", "MIDI D", "USB A", "USB B", "USB C", "USB D"});
    inputChannel_ = new QSpinBox(pc);
    inputChannel_->setObjectName(QStringLiteral("inputChannel"));
    // Shown as 1 to 16, stored as 0 to 15.
    inputChannel_->setRange(1, 16);
    pcLayout->addRow(QStringLiteral("Input Port:"), inputPort_);
    pcLayout->addRow(QStringLiteral("Channel:"), inputChannel_);
    layout->addWidget(pc);

    auto* general = new QGroupBox(QStringLiteral("General"), contents);
    general->setObjectName(QStringLiteral("groupBox_3"));
    auto* generalLayout = new QFormLayout(general);
    initialPreset_ = new QComboBox(general);
    initialPreset_->setObjectName(QStringLiteral("initialPreset"));
    initialPreset_->addItems({"Load last stored preset", "Load preset 1"});
    deviceName_ = new QLineEdit(general);
    deviceName_->setObjectName(QStringLiteral("deviceName"));
    editUsb_ = new QPushButton(QStringLiteral("Edit..."), general);
    editUsb_->setObjectName(QStringLiteral("editUsbOverrides"));
    generalLayout->addRow(QStringLiteral("Initial Preset:"), initialPreset_);
    generalLayout->addRow(QStringLiteral("Device Name:"), deviceName_);
    generalLayout->addRow(QStringLiteral("USB Overrides:"), editUsb_);
    layout->addWidget(general);
    layout->addStretch();
    scroll->setWidget(contents);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // setValidator does not take ownership, so the dialog is made the parent and deletes it.
    nameValidator_ = new VelmoraNameValidator;
    nameValidator_->setParent(this);
    deviceName_->setValidator(nameValidator_);
    connect(modes_[3], &QRadioButton::toggled, this, &TheButtonConfigDialog::onCustomModeToggled);

    modes_[holdAction <= 3 ? holdAction : 3]->setChecked(true);
    // With actions 0 to 2 the custom button never toggles, so its slot does not run and the fields
    // would stay enabled without these two calls.
    hexData_->setEnabled(holdAction == 3);
    bytesRemaining_->setEnabled(holdAction == 3);
    // Bit i belongs to box i: a mask of 0x11 ticks "MIDI A" and "USB A".
    for (int i = 0; i < 8; ++i) portBoxes_[i]->setChecked((ports >> i) & 1);
    QStringList hex;
    // Two digits for every byte, so 07 keeps its zero and the text still splits into the same
    // bytes once the spaces are removed.
    for (uint8_t b : message) hex << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    hexData_->setText(hex.join(QLatin1Char(' ')));
    // Called directly because the signal is connected only below, and an empty message would not
    // emit it anyway; the counter would start blank.
    onHexDataChanged(hexData_->text());
    connect(hexData_, &QLineEdit::textChanged, this, &TheButtonConfigDialog::onHexDataChanged);
    // The top bit means "Disabled", and the channel then shows 1 whatever the low nibble holds.
    // Otherwise 0x49 selects entry 4 + 1 = 5 ("USB A") and channel 9 + 1 = 10.
    if (programChange >= 0x80) {
        inputPort_->setCurrentIndex(0);
        inputChannel_->setValue(1);
    } else {
        inputPort_->setCurrentIndex((programChange >> 4) + 1);
        inputChannel_->setValue((programChange & 0x0F) + 1);
    }
    deviceName_->setText(deviceName);
    deviceName_->setPlaceholderText(namePlaceholder);
    // Masking to the lowest bit keeps the index within the two entries.
    initialPreset_->setCurrentIndex(initialPreset & 1);
    // Without support the ids cannot be edited, so vendorId() and productId() return what was
    // passed in.
    editUsb_->setEnabled(usbOverridesSupported);
    if (usbOverridesSupported)
        connect(editUsb_, &QPushButton::clicked, this, &TheButtonConfigDialog::onUsbOverridesClicked);
    else
        editUsb_->setToolTip(
            QStringLiteral("USB overrides are not supported in this Velmora firmware's version, check for updates!"));
    fitToScreen(this, QSize(386, 610), scroll);
}

// The buttons share a parent and so exclude one another, and the constructor checks one; the last
// return covers the case of none being checked.
uint32_t TheButtonConfigDialog::holdAction() const {
    if (modes_[0]->isChecked()) return 0;
    if (modes_[1]->isChecked()) return 1;
    if (modes_[2]->isChecked()) return 2;
    if (modes_[3]->isChecked()) return 3;
    return 1;
}

// The reverse of the constructor's loop: "MIDI B" and "USB D" set bits 1 and 7, giving 0x82.
uint8_t TheButtonConfigDialog::ports() const {
    uint8_t mask = 0;
    for (int i = 0; i < 8; ++i)
        if (portBoxes_[i]->isChecked()) mask |= uint8_t(1u << i);
    return mask;
}

// Returned whichever hold action is chosen. Once the dialog has been accepted, an empty result
// means an empty field, as done() refuses text that does not parse.
std::vector<uint8_t> TheButtonConfigDialog::message() const { return parseHexBytes(hexData_->text()); }

// "Disabled" still carries the channel in its low nibble: with channel 1 it gives 0xF0.
uint8_t TheButtonConfigDialog::programChange() const {
    return programChangeByte(inputPort_->currentIndex(), inputChannel_->value());
}

uint8_t TheButtonConfigDialog::initialPreset() const { return initialPreset_->currentIndex() == 1 ? 1 : 0; }

QString TheButtonConfigDialog::deviceName() const { return deviceName_->text(); }

void TheButtonConfigDialog::onHexDataChanged(QString data) {
    bytesRemaining_->setText(bytesRemainingText(capacity_, data));
}

// Also runs with false when another action is picked. The text is only disabled, not cleared, so
// returning to the custom mode finds it again.
void TheButtonConfigDialog::onCustomModeToggled(bool checked) {
    hexData_->setEnabled(checked);
    bytesRemaining_->setEnabled(checked);
}

// Starts from the members, so opening it again shows the ids accepted last. Cancelling leaves both
// unchanged.
void TheButtonConfigDialog::onUsbOverridesClicked() {
    UsbOverridesDialog dialog(this, vendorId_, productId_);
    dialog.setModal(true);
    if (prompt_.run(dialog) != QDialog::Accepted) return;
    vendorId_ = readHexId(dialog.vid()->text());
    productId_ = readHexId(dialog.pid()->text());
}

// Accepting and rejecting both end here, so this one check covers every way of accepting.
// Returning without calling the base class keeps the dialog open for correction; a rejected dialog
// closes unchecked.
void TheButtonConfigDialog::done(int r) {
    if (r == QDialog::Accepted) {
        const QString hex = withoutSpaces(hexData_->text());
        const bool parses = !parseHexBytes(hex).empty();
        // A message the device cannot hold is refused like one it cannot read.
        const bool tooLong = hex.size() > 2 * capacity_;
        // An empty field is allowed and means no custom message. The text is checked for every
        // hold action, since message() returns it for every one.
        if (!hex.isEmpty() && (!parses || tooLong)) {
            // Excess length is reported first, and it is counted in digits: with a capacity of 4,
            // nine digits give 3 although their number is odd. "f0 7" gives 1. What remains is an
            // even text that did not parse, such as "zz", which gives 2.
            const int reason = tooLong ? 3 : (hex.size() % 2 != 0 ? 1 : 2);
            prompt_.critical(this, QStringLiteral("Error!"),
                             QStringLiteral("Invalid data in custom message detected! %1").arg(hexErrorText(reason)));
            return;
        }
    }
    QDialog::done(r);
}
