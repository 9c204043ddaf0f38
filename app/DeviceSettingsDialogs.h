#pragma once
// The device-wide settings: the button's hold action and its custom message,
// the program-change port, the initial preset, the device name and the USB
// identity overrides.

#include <QDialog>
#include <QValidator>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The bytes of a hex text (spaces ignored, any case); empty when it is not one.
std::vector<uint8_t> parseHexBytes(const QString& text);
// Why a custom message was refused: 1 odd length, 2 not hex, 3 too long.
QString hexErrorText(int code);
// The bytes-remaining field's text for a hex text against the capacity.
QString bytesRemainingText(int capacity, const QString& hexText);
// The program-change byte: input port entry (0 "Disabled") and channel 1-16.
uint8_t programChangeByte(int portIndex, int channel);

// Four hexadecimal digits, with or without "0x"; shorter texts stay editable.
class HexValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

class UsbOverridesDialog : public QDialog {
    Q_OBJECT
public:
    UsbOverridesDialog(QWidget* parent, uint16_t vendorId, uint16_t productId);

    QLineEdit* vid() const { return vid_; }
    QLineEdit* pid() const { return pid_; }
    QPushButton* okButton() const { return ok_; }

private:
    void updateOk();

    HexValidator validator_;
    QLineEdit* vid_;
    QLineEdit* pid_;
    QPushButton* ok_;
};

class IPrompt;

class TheButtonConfigDialog : public QDialog {
    Q_OBJECT
public:
    TheButtonConfigDialog(QWidget* parent, uint32_t holdAction, uint8_t ports, const std::vector<uint8_t>& message,
                          int capacity, uint8_t programChange, uint8_t initialPreset, const QString& deviceName,
                          const QString& namePlaceholder, uint16_t vendorId, uint16_t productId,
                          bool usbOverridesSupported, IPrompt& prompt);

    // The edited values.
    uint32_t holdAction() const;
    uint8_t ports() const;
    std::vector<uint8_t> message() const;
    uint8_t programChange() const;
    uint8_t initialPreset() const;
    QString deviceName() const;
    uint16_t vendorId() const { return vendorId_; }
    uint16_t productId() const { return productId_; }

    QRadioButton* modeButton(int action) const { return modes_[action]; }
    QCheckBox* portBox(int bit) const { return portBoxes_[bit]; }
    QLineEdit* hexData() const { return hexData_; }
    QLineEdit* bytesRemaining() const { return bytesRemaining_; }
    QComboBox* inputPort() const { return inputPort_; }
    QSpinBox* inputChannel() const { return inputChannel_; }
    QComboBox* initialPresetBox() const { return initialPreset_; }
    QLineEdit* deviceNameEdit() const { return deviceName_; }
    QPushButton* editUsbOverrides() const { return editUsb_; }
    QPushButton* okButton() const { return ok_; }

    void done(int r) override;

public slots:
    void onHexDataChanged(QString data);
    void onCustomModeToggled(bool checked);
    void onUsbOverridesClicked();

private:
    QRadioButton* modes_[4];  // by hold action: reset controllers, system reset, notes off, custom
    QCheckBox* portBoxes_[8];
    QLineEdit* hexData_;
    QLineEdit* bytesRemaining_;
    QComboBox* inputPort_;
    QSpinBox* inputChannel_;
    QComboBox* initialPreset_;
    QLineEdit* deviceName_;
    QPushButton* editUsb_;
    QPushButton* ok_;
    QValidator* nameValidator_;
    int capacity_;
    uint16_t vendorId_;
    uint16_t productId_;
    IPrompt& prompt_;
};
