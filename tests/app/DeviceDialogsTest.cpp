// The device settings and mapping dialogs and the small texts of the device
// commands, driven in their real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "app/DeviceSettingsDialogs.h"
#include "app/MappingDialog.h"
#include "app/velmora_editor.h"
#include "properties/NoteSpinBox.h"
#include "properties/PipeNameProvider.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"

namespace {

using testsupport::screenshot;

// The index counts from 0 and the text from 1. The ampersand marks the mnemonic digit: 1 to 9 use
// their own digit, 10 uses its 0 because 1 is taken, and from index 10 on there is none.
TEST(DeviceTexts, PresetNumbersCarryTheirMnemonic) {
    const struct {
        int index;
        const char* text;
    } cases[] = {{0, "&1"}, {8, "&9"}, {9, "1&0"}, {10, "11"}, {15, "16"}};
    for (const auto& c : cases) EXPECT_EQ(presetNumberText(c.index), QLatin1String(c.text)) << c.index;
}

// Capacities up to 256 pass unchanged and larger ones are cut, so 300 gives 256. The mapping
// records below keep the pipe in one byte, which can tell 256 pipes apart.
TEST(DeviceTexts, PipeCapacityStopsAtWhatAPipeIdReaches) {
    EXPECT_EQ(usablePipeCapacity(128), 128);
    EXPECT_EQ(usablePipeCapacity(256), 256);
    EXPECT_EQ(usablePipeCapacity(300), 256);
    EXPECT_EQ(usablePipeCapacity(0xFFFF), 256);
}

// The custom message checks: the parser, its reasons and the USB id validator in one table.
TEST(DeviceSettings, HexTextsParseValidateAndExplain) {
    // Spaces are dropped before the digits are paired, so " 0 a " becomes the single byte 0x0A,
    // and either case is read. Bad input yields an empty vector just as empty text does, so the
    // result alone cannot tell the two apart.
    const struct {
        const char* text;
        std::vector<uint8_t> bytes;
    } parses[] = {{"f0 7e 7f", {0xF0, 0x7E, 0x7F}},
                  {"F0 7E", {0xF0, 0x7E}},
                  {"F07", {}},
                  {"f0zz", {}},
                  {"", {}},
                  {" 0 a ", {0x0A}}};
    for (const auto& p : parses) EXPECT_EQ(parseHexBytes(QLatin1String(p.text)), p.bytes) << p.text;

    // Codes 1 to 3 have a text; codes on either side of that range give an empty one.
    EXPECT_EQ(hexErrorText(1), QStringLiteral("There must be an even number of characters!"));
    EXPECT_EQ(hexErrorText(2), QStringLiteral("Only hex characters are allowed!"));
    EXPECT_EQ(hexErrorText(3), QStringLiteral("The maximum length was exceeded!"));
    EXPECT_EQ(hexErrorText(0), QString());
    EXPECT_EQ(hexErrorText(4), QString());

    // The limit is in bytes: three of 16 are used, 13 remain. 34 digits make 17 bytes, one too
    // many. 33 digits still count as 16 whole bytes with none remaining, although OK refuses that
    // text in the test further down.
    EXPECT_EQ(bytesRemainingText(16, QStringLiteral("f0 7e 7f")), QStringLiteral("13"));
    EXPECT_EQ(bytesRemainingText(16, QString(34, QLatin1Char('a'))),
              QStringLiteral("The maximum length was exceeded!"));
    EXPECT_EQ(bytesRemainingText(16, QString(33, QLatin1Char('a'))), QStringLiteral("0"));

    // Intermediate lets the user go on typing, while a line edit refuses a keystroke that leads to
    // Invalid. The 0x prefix and outer spaces are optional, but exactly four digits are needed and
    // leading zeros count, so "001234" is already too long.
    const struct {
        const char* text;
        QValidator::State state;
    } ids[] = {
        {"", QValidator::Intermediate},       {"1234", QValidator::Acceptable},    {"0x1234", QValidator::Acceptable},
        {" 0xbeef ", QValidator::Acceptable}, {"0x123", QValidator::Intermediate}, {"0x", QValidator::Intermediate},
        {"12", QValidator::Intermediate},     {"1x12", QValidator::Invalid},       {"1ffff", QValidator::Invalid},
        {"0x12345", QValidator::Invalid},     {"0012345", QValidator::Invalid},    {"001234", QValidator::Invalid},
        {"12g4", QValidator::Invalid},        {"0xzz", QValidator::Invalid}};
    HexValidator validator;
    for (const auto& c : ids) {
        // validate() takes both arguments by non-const reference, so each row gets its own string
        // and cursor.
        QString text = QLatin1String(c.text);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text;
    }
}

// The high four bits hold port - 1 and the low four channel - 1. Port 8, channel 3 gives 0x72;
// port 0 wraps to the high nibble F, so with channel 5 it gives 0xF4.
TEST(DeviceSettings, ProgramChangeByteOfPortAndChannel) {
    const struct {
        int port, channel;
        uint8_t byte;
    } cases[] = {{0, 5, 0xF4}, {0, 1, 0xF0}, {1, 1, 0x00}, {4, 16, 0x3F}, {8, 3, 0x72}};
    for (const auto& c : cases) EXPECT_EQ(programChangeByte(c.port, c.channel), c.byte) << c.port << "/" << c.channel;
}

TEST(DeviceSettings, DialogShowsTheDeviceValuesAndReadsThemBack) {
    RecordingPrompt prompt;
    // 0x21 has bits 0 and 5 set, which check port boxes 0 and 5. 0x52 splits into 5 and 2: the
    // input port two places after MIDI D, and channel 2 + 1 = 3.
    TheButtonConfigDialog d(nullptr, 3, 0x21, {0xF0, 0x7E, 0x7F}, 16, 0x52, 1, QStringLiteral("Stage"),
                            QStringLiteral("Velmora VL-1"), 0x1209, 0x7E1A, false, prompt);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Settings"));
    EXPECT_TRUE(d.modeButton(3)->isChecked());
    EXPECT_EQ(d.hexData()->text(), QStringLiteral("f0 7e 7f"));
    EXPECT_EQ(d.bytesRemaining()->text(), QStringLiteral("13"));
    EXPECT_TRUE(d.portBox(0)->isChecked());
    EXPECT_TRUE(d.portBox(5)->isChecked());
    EXPECT_EQ(d.inputPort()->currentText(), QStringLiteral("USB B"));
    EXPECT_EQ(d.inputChannel()->value(), 3);
    EXPECT_EQ(d.initialPresetBox()->currentIndex(), 1);
    EXPECT_EQ(d.deviceNameEdit()->placeholderText(), QStringLiteral("Velmora VL-1"));
    EXPECT_FALSE(d.editUsbOverrides()->isEnabled());
    EXPECT_EQ(d.editUsbOverrides()->toolTip(),
              QStringLiteral("USB overrides are not supported in this Velmora firmware's version, check for updates!"));
    EXPECT_EQ(d.programChange(), 0x52);
    EXPECT_EQ(d.ports(), 0x21);
    screenshot(&d, "settings-dialog");

    // Another mode switches the custom message off; the counter follows the typing.
    d.modeButton(2)->setChecked(true);
    EXPECT_FALSE(d.hexData()->isEnabled());
    // The index of the checked mode button is what holdAction() returns.
    EXPECT_EQ(d.holdAction(), 2u);
    d.modeButton(3)->setChecked(true);
    d.hexData()->setText(QStringLiteral("F0 7E"));
    EXPECT_EQ(d.bytesRemaining()->text(), QStringLiteral("14"));
    EXPECT_EQ(d.message(), (std::vector<uint8_t>{0xF0, 0x7E}));
    // The first entry of the input port box is port 0, so with channel 5 the byte is 0xF4, as in
    // the table of the previous test.
    d.inputPort()->setCurrentIndex(0);
    d.inputChannel()->setValue(5);
    EXPECT_EQ(d.programChange(), 0xF4);
}

// OK with a message the device cannot take keeps the dialog open and the text as typed.
TEST(DeviceSettings, InvalidCustomMessagesAreRefusedOnOk) {
    // Each reason needs a text that reaches its check. "f0zz" has an even length, so only its
    // characters are wrong; 33 digits are both odd and too long, and the length is what gets
    // reported.
    const struct {
        QString text;
        const char* reason;
    } cases[] = {{QStringLiteral("f07"), "There must be an even number of characters!"},
                 {QStringLiteral("f0zz"), "Only hex characters are allowed!"},
                 {QString(34, QLatin1Char('a')), "The maximum length was exceeded!"},
                 {QString(33, QLatin1Char('a')), "The maximum length was exceeded!"}};
    for (const auto& c : cases) {
        RecordingPrompt prompt;
        TheButtonConfigDialog d(nullptr, 3, 0, {}, 16, 0x80, 0, QString(), QString(), 1, 2, true, prompt);
        d.show();
        d.hexData()->setText(c.text);
        // The answer is set before the click, because the box has been raised and answered by the
        // time click() returns.
        prompt.press(QStringLiteral("OK"));
        d.okButton()->click();
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].box.icon, PromptRequest::Critical);
        EXPECT_EQ(prompt.asked[0].parent, &d);
        EXPECT_EQ(prompt.asked[0].title(), QStringLiteral("Error!"));
        EXPECT_EQ(prompt.asked[0].box.text,
                  QStringLiteral("Invalid data in custom message detected! ") + QLatin1String(c.reason));
        EXPECT_TRUE(d.isVisible()) << c.reason;
        EXPECT_EQ(d.hexData()->text(), c.text);
    }
    RecordingPrompt prompt;
    TheButtonConfigDialog ok(nullptr, 3, 0, {}, 16, 0x80, 0, QString(), QString(), 1, 2, true, prompt);
    ok.show();
    // 32 digits are exactly the 16 bytes allowed, the longest message that OK accepts.
    ok.hexData()->setText(QString(32, QLatin1Char('a')));
    ok.okButton()->click();
    EXPECT_EQ(ok.result(), QDialog::Accepted);
}

// The device shows its name in ASCII: typed or pasted accents never reach it.
TEST(DeviceSettings, TheNameFieldTakesAtMost31AsciiCharacters) {
    RecordingPrompt prompt;
    TheButtonConfigDialog d(nullptr, 0, 0, {}, 16, 0x80, 0, QStringLiteral("Stage"), QString(), 1, 2, true, prompt);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QLineEdit* name = d.deviceNameEdit();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Caf"));
    // A line edit inserts the text of a key event, so the accent travels there and the key code
    // does not matter. The keystroke is dropped and the typing goes on after it.
    QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QStringLiteral("\u00e9"), Qt::NoModifier);
    QTest::keyClicks(name, QStringLiteral("e"));
    EXPECT_EQ(name->text(), QStringLiteral("Cafe"));
    name->selectAll();
    // The insert would replace the selected text. Since the result is refused, the old text comes
    // back too instead of leaving the field empty.
    name->insert(QStringLiteral("Caf\u00e9 Noir"));  // a paste
    EXPECT_EQ(name->text(), QStringLiteral("Cafe")) << "a paste with an accent is refused whole";
    name->selectAll();
    QTest::keyClicks(name, QString(40, QLatin1Char('x')));
    EXPECT_EQ(name->text(), QString(31, QLatin1Char('x')));
    d.okButton()->click();
    EXPECT_EQ(d.deviceName(), QString(31, QLatin1Char('x')));
}

// The ids are shown as 0x and four lower-case digits. OK depends on both fields: with three digits
// in one of them the text is only Intermediate, and the fourth digit enables the button.
TEST(DeviceSettings, UsbOverridesEnableOkOnlyForTwoWholeIds) {
    UsbOverridesDialog d(nullptr, 0x1209, 0x7E1A);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.vid()->text(), QStringLiteral("0x1209"));
    EXPECT_EQ(d.pid()->text(), QStringLiteral("0x7e1a"));
    d.pid()->selectAll();
    QTest::keyClicks(d.pid(), QStringLiteral("0x7e1"));
    EXPECT_FALSE(d.okButton()->isEnabled());
    QTest::keyClicks(d.pid(), QStringLiteral("b"));
    EXPECT_TRUE(d.okButton()->isEnabled());
    screenshot(&d, "usb-overrides-dialog");
}

// Gives one port a name of its own, so that the dialog's use of the provider shows: port 5 in
// direction 0 is "Keys", and other requests fall through to the base class. The source pointer may
// be null and is written only when given.
class Names : public BasePipeNameProvider {
public:
    QString portName(int* source, int direction, engine::port_t port, int style) const override {
        if (direction == 0 && port == 5) {
            if (source) *source = PNS_PRESET;
            return QStringLiteral("Keys");
        }
        return BasePipeNameProvider::portName(source, direction, port, style);
    }
};

// Fills the mapping bytes in order from 0; the callers here pass all eight. The node and spare
// values are arbitrary marks that have no widget in the dialog, so a test can see whether they
// come through unchanged.
engine::MidiMappings::param_info_t mappingRecord(std::initializer_list<uint8_t> bytes, uint8_t number) {
    engine::MidiMappings::param_info_t info;
    int i = 0;
    for (uint8_t b : bytes) info.mapping.bytes[i++] = b;
    info.node = 0x1234;
    info.number = number;
    info.spare = 0x5A;
    return info;
}

TEST(MappingDialogTest, DefaultsShowAFreshCcMapping) {
    Names names;
    engine::MidiMappings::param_info_t info;
    MappingDialog d(nullptr, info, &names);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Mapping"));
    EXPECT_EQ(d.port()->currentIndex(), 0);
    EXPECT_EQ(d.port()->itemText(0), QStringLiteral("MIDI A"));
    // The kind of port stays in front of the provider's name, so "Keys" is listed as "USB Keys".
    EXPECT_EQ(d.port()->itemText(5), QStringLiteral("USB Keys"));
    EXPECT_EQ(d.port()->itemText(15), QStringLiteral("Virtual H"));
    EXPECT_EQ(d.channel()->value(), 1);
    EXPECT_EQ(d.type()->currentText(), QStringLiteral("CC"));
    EXPECT_EQ(d.id()->value().value, 0);
    EXPECT_EQ(d.id()->text(), QStringLiteral("0"));
    EXPECT_EQ(d.mode()->currentText(), QStringLiteral("Scale"));
    EXPECT_EQ(d.low()->value(), 0);
    EXPECT_EQ(d.high()->value(), 127);
    EXPECT_FALSE(d.skip()->isChecked());
    screenshot(&d, "mapping-dialog");
}

// Byte 0 packs the port above channel - 1, so 0x3F is port 3, channel 16. Byte 4 holds the mode
// from bit 5 up and the type in the low bits. Low may be greater than high, and the pair is kept
// in that order.
TEST(MappingDialogTest, RecordPackingKeepsWhatTheDialogDoesNotShow) {
    Names names;
    // port 3, channel 16, pipe 9, low 100, high 20, note on/off, clip, drop, param 7, next 0x8123.
    const auto info = mappingRecord({0x3F, 9, 100, 20, uint8_t(0x80 | 2 << 5 | 2), 7, 0x23, 0x81}, 200);
    MappingDialog d(nullptr, info, &names);
    EXPECT_EQ(d.port()->currentIndex(), 3);
    EXPECT_EQ(d.channel()->value(), 16);
    EXPECT_EQ(d.type()->currentIndex(), 2);
    EXPECT_EQ(d.mode()->currentIndex(), 2);
    EXPECT_EQ(d.id()->value().value, 127);  // a number above 127 shows as 127
    EXPECT_EQ(d.low()->value(), 100);
    EXPECT_EQ(d.high()->value(), 20);
    EXPECT_TRUE(d.skip()->isChecked());

    // The type switch keeps the number.
    d.type()->setCurrentIndex(0);
    EXPECT_EQ(d.id()->value().value, 127);
    EXPECT_EQ(d.id()->text(), QStringLiteral("127"));
    d.skip()->setChecked(false);
    d.mode()->setCurrentIndex(1);
    d.port()->setCurrentIndex(12);
    d.channel()->setValue(2);

    // The widgets are written into the record on accept, so record() is read after it.
    d.accept();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    const auto& out = d.record();
    // Port 12 and channel 2 pack to 0xC1, and mode 1 with type 0 to 0x20. The pipe, the parameter
    // and the low bits of the last two bytes stay as they came in, while the top bits of bytes 4
    // and 7 are now clear.
    const uint8_t expected[8] = {0xC1, 9, 100, 20, uint8_t(1 << 5 | 0), 7, 0x23, 0x01};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out.mapping.bytes[i], expected[i]) << "byte " << i;
    // The number is stored as the dialog showed it: 200 came in, 127 goes out.
    EXPECT_EQ(out.number, 127);
    EXPECT_EQ(out.node, 0x1234);
    EXPECT_EQ(out.spare, 0x5A);
}

// Changing the type changes how the number is displayed, not its value: 60 reads as a plain number
// for type 0 and as a note name for type 1.
TEST(MappingDialogTest, ANoteNumberSurvivesTheSwitchAndReadsAsANote) {
    Names names;
    MappingDialog d(nullptr, mappingRecord({0, 0, 0, 127, 0, 0, 0, 0}, 60), &names);
    EXPECT_EQ(d.id()->text(), QStringLiteral("60"));
    d.type()->setCurrentIndex(1);
    EXPECT_EQ(d.id()->value().value, 60);
    EXPECT_NE(d.id()->text(), QStringLiteral("60"));  // a note name under the application's style
    d.reject();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.record().mapping.bytes[4], 0);  // a cancelled dialog keeps its record
}

}  // namespace
