// Port and pipe names: the factory layer, the layers a synchronised provider
// reads from a device and a document, short labels, and the port-name validator.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include "pipeline/EditHistory.h"

#include "device/DummySync.h"
#include "engine/DefaultPipes.h"
#include "pipeline/PipelineTestSupport.h"
#include "properties/PipeNameProvider.h"

namespace {

using engine::pipe_t;

TEST(FactoryNames, EveryPortSide) {
    // Indexed by port: 0 to 3, 4 to 7 and 8 to 11 each run through A to D, and 12 to 15 go on with
    // E to H. Ports 1, 5 and 9 thus share the letter B, so a factory name cannot be turned back
    // into a port.
    const char* const letters = "ABCDABCDABCDEFGH";
    for (int port = 0; port < 16; ++port) {
        EXPECT_EQ(factoryPortName(0, port), QStringLiteral("FROM %1").arg(QChar(letters[port])));
        EXPECT_EQ(factoryPortName(1, port), QStringLiteral("TO %1").arg(QChar(letters[port])));
    }
    EXPECT_EQ(factoryPortName(0, 12), QStringLiteral("FROM E"));
    EXPECT_EQ(factoryPortName(1, 12), QStringLiteral("TO E"));
    EXPECT_EQ(factoryPortName(0, 8), QStringLiteral("FROM A"));
    // Port 16 and the directions 2 and -1 are out of range. They give an empty string and are
    // neither clamped nor wrapped.
    EXPECT_TRUE(factoryPortName(0, 16).isEmpty());
    EXPECT_TRUE(factoryPortName(2, 0).isEmpty());
    EXPECT_TRUE(factoryPortName(-1, 0).isEmpty());
}

TEST(FactoryNames, BaseProviderIgnoresTheStyleAndKeepsTheSourceOnFailure) {
    const BasePipeNameProvider base;
    // The loop relies on the styles being consecutive numbers. Even PNS_NONE gets the factory name
    // here, whereas SyncedPipeNameProvider answers it with an empty one.
    for (int style = PNS_NONE; style <= PNS_INHERITED; ++style) {
        // 42 is a marker: it shows afterwards whether portName() wrote to source.
        int source = 42;
        EXPECT_EQ(base.portName(&source, 0, 12, style), QStringLiteral("FROM E")) << style;
        EXPECT_EQ(source, PNS_FACTORY);
    }
    int source = 42;
    EXPECT_TRUE(base.portName(&source, 0, 16, PNS_FACTORY).isEmpty());
    // A failed lookup leaves source as it was, so check the name before using it.
    // SyncedPipeNameProvider differs and writes -1.
    EXPECT_EQ(source, 42);
    EXPECT_TRUE(base.portName(&source, 2, 3, PNS_FACTORY).isEmpty());
    EXPECT_EQ(source, 42);
    EXPECT_TRUE(base.portName(nullptr, 1, 3, PNS_EFFECTIVE) == QStringLiteral("TO D"));
}

TEST(PortNameIds, DirectionTimesSixteenPlusPort) {
    EXPECT_EQ(pnid(0, 0), 0);
    // 1 * 16 + 5 = 21; going back, 21 / 16 = 1 is the direction and 21 % 16 = 5 the port.
    EXPECT_EQ(pnid(1, 5), 21);
    EXPECT_EQ(pnidDirection(21), 1);
    EXPECT_EQ(pnidPort(21), 5);
    // The highest valid id is 1 * 16 + 15 = 31, so 32 cannot collide with a port, and tables of 32
    // names hold both directions.
    EXPECT_EQ(PNID_NONE, 32);
}

// A document with port 3's names set in the given layers (empty: unset).
struct Named {
    // Fills one slot in each table, pnid(0, 3) = 3, which is input port 3. The other 31 stay null
    // strings and count as unset.
    Named(ISync* sync, const QString& preset, const QString& deflt) {
        QString presetNames[32];
        QString defaultNames[32];
        presetNames[pnid(0, 3)] = preset;
        defaultNames[pnid(0, 3)] = deflt;
        model = std::make_unique<PipelineModel>(nullptr, &stack, 256, 512, presetNames, defaultNames, sync, nullptr);
    }
    // The model receives the address of stack, so stack must come first: members are destroyed in
    // reverse order, and the model then goes before it.
    EditHistory stack;
    std::unique_ptr<PipelineModel> model;
};

struct LayerCase {
    const char* preset;
    const char* deflt;
    int style;
    const char* name;
    // The layer that supplied the name, or -1 when none did.
    int source;
};

TEST(SyncedNames, LayersOfADocumentWithoutDevice) {
    // PNS_EFFECTIVE tries the preset, then the default, then the factory name. PNS_INHERITED
    // starts below the preset, so PRE over DEF gives DEF. PNS_PRESET and PNS_DEFAULT ask one layer
    // and do not fall through: without a name there, the answer is empty and source is -1.
    const LayerCase cases[] = {
        {"", "", PNS_EFFECTIVE, "FROM D", PNS_FACTORY},
        {"", "", PNS_INHERITED, "FROM D", PNS_FACTORY},
        {"", "DEF", PNS_EFFECTIVE, "DEF", PNS_DEFAULT},
        {"", "DEF", PNS_INHERITED, "DEF", PNS_DEFAULT},
        {"PRE", "DEF", PNS_EFFECTIVE, "PRE", PNS_PRESET},
        {"PRE", "DEF", PNS_INHERITED, "DEF", PNS_DEFAULT},
        {"PRE", "DEF", PNS_PRESET, "PRE", PNS_PRESET},
        {"PRE", "DEF", PNS_DEFAULT, "DEF", PNS_DEFAULT},
        {"PRE", "DEF", PNS_FACTORY, "FROM D", PNS_FACTORY},
        {"", "", PNS_PRESET, "", -1},
        {"", "", PNS_DEFAULT, "", -1},
        {" ", "", PNS_EFFECTIVE, " ", PNS_PRESET},  // a name of blanks counts as set
        {"PRE", "DEF", 9, "FROM D", PNS_FACTORY},   // unknown styles answer the factory name
    };
    DummySync dummy;
    for (const LayerCase& c : cases) {
        Named doc(&dummy, QString::fromUtf8(c.preset), QString::fromUtf8(c.deflt));
        // The provider works on the document's model, so doc is declared first and outlives it.
        const SyncedPipeNameProvider names(&dummy, doc.model.get());
        int source = 42;
        EXPECT_EQ(names.portName(&source, 0, 3, c.style), QString::fromUtf8(c.name))
            << c.preset << "/" << c.deflt << " style " << c.style;
        EXPECT_EQ(source, c.source) << c.preset << "/" << c.deflt << " style " << c.style;
    }
}

TEST(SyncedNames, NoneAndInvalidSides) {
    DummySync dummy;
    Named doc(&dummy, QStringLiteral("PRE"), QStringLiteral("DEF"));
    SyncedPipeNameProvider names(&dummy, doc.model.get());
    int source = 42;
    EXPECT_TRUE(names.portName(&source, 0, 3, PNS_NONE).isEmpty());
    // PNS_NONE asks for no layer and leaves source alone. A lookup that finds nothing, as with
    // port 16 or direction 2 below, does write -1.
    EXPECT_EQ(source, 42);
    EXPECT_TRUE(names.portName(&source, 0, 16, PNS_FACTORY).isEmpty());
    EXPECT_EQ(source, -1);
    EXPECT_TRUE(names.portName(&source, 2, 3, PNS_EFFECTIVE).isEmpty());
    EXPECT_EQ(source, -1);
    // Without a document only the factory layer is left.
    names.setPipelineModel(nullptr);
    EXPECT_TRUE(names.portName(&source, 0, 3, PNS_PRESET).isEmpty());
    EXPECT_EQ(source, -1);
    EXPECT_EQ(names.portName(&source, 0, 3, PNS_EFFECTIVE), QStringLiteral("FROM D"));
    EXPECT_EQ(source, PNS_FACTORY);
}

TEST(SyncedNames, ASynchronisedDeviceAnswersTheDefaultsItself) {
    pipelinetest::RecordingSync sync;
    Named doc(&sync, QString(), QStringLiteral("DOC DEFAULT"));
    const SyncedPipeNameProvider names(&sync, doc.model.get());
    int source = 42;
    // Not synchronised: the document's table.
    EXPECT_EQ(names.portName(&source, 0, 3, PNS_DEFAULT), QStringLiteral("DOC DEFAULT"));
    // The provider is not told about the change. It has to ask the device at the time of the call,
    // since the same const object answers differently from here on.
    sync.synchronized = true;
    sync.defaults[0][3] = QStringLiteral("DEVICE");
    EXPECT_EQ(names.portName(&source, 0, 3, PNS_DEFAULT), QStringLiteral("DEVICE"));
    EXPECT_EQ(source, PNS_DEFAULT);
    // The device has no default: empty, no fall-back to the document.
    sync.defaults[0][3].clear();
    EXPECT_TRUE(names.portName(&source, 0, 3, PNS_DEFAULT).isEmpty());
    EXPECT_EQ(source, -1);
    // Style 3 with neither a preset nor a device default name: the factory name.
    EXPECT_EQ(names.portName(&source, 0, 3, PNS_EFFECTIVE), QStringLiteral("FROM D"));
    EXPECT_EQ(source, PNS_FACTORY);
}

TEST(PipeNames, ShortLabelsAndPortNames) {
    const BasePipeNameProvider base;
    // A short label gives the group of the port instead of its letter: input 5 is FROM USB, input
    // 2 FROM MIDI, and output 9 TO VIRT where the long form is TO B. A transpose pipe has the same
    // text in both forms.
    struct Case {
        pipe_t pipe;
        bool shortLabel;
        const char* name;
    } cases[] = {
        {engine::makeInputPipe(5), true, "FROM USB"},           {engine::makeInputPipe(2), true, "FROM MIDI"},
        {engine::makeOutputPipe(9), true, "TO VIRT"},           {engine::makeOutputPipe(9), false, "TO B"},
        {engine::makeInputPipe(12), false, "FROM E"},           {engine::makeTransposePipe(3), false, "TRANSPOSE"},
        {engine::makeTransposePipe(3), true, "TRANSPOSE"},      {engine::makeLFOSourcePipe(), true, "CC LFO"},
        {engine::makeSyncShiftMsPipe(), true, "SYNC DELAY MS"}, {engine::makeNRPNPipe(false), false, "CC NRPN"},
        {engine::makeFilterRangeCCPipe(), false, "RANGE FLTR"},
    };
    for (const Case& c : cases) EXPECT_EQ(base.pipeName(c.pipe, c.shortLabel), QString::fromUtf8(c.name)) << c.name;
    // A zeroed pipe has no name, while a type id that is not known shows a question mark, so the
    // two can be told apart.
    pipe_t empty{};
    EXPECT_TRUE(base.pipeName(empty, false).isEmpty());
    pipe_t unknown{};
    engine::pipeSetTypeId(unknown, 45);
    EXPECT_EQ(base.pipeName(unknown, false), QStringLiteral("?"));
    // Runs up to PIPE_TYPE_COUNT, so a type added later whose short name comes back empty fails
    // here. Ids 0 to 2 are not part of this check.
    for (uint8_t id = 3; id < engine::PIPE_TYPE_COUNT; ++id) EXPECT_FALSE(pipeTypeShortName(id).isEmpty()) << int(id);
}

TEST(PipeNames, AnInputPipeIsNamedByItsEffectivePortName) {
    DummySync dummy;
    Named doc(&dummy, QStringLiteral("KEYS"), QString());
    const SyncedPipeNameProvider names(&dummy, doc.model.get());
    // The long form prefers the preset name; the short label ignores names set by the user and
    // keeps the port group.
    EXPECT_EQ(names.pipeName(engine::makeInputPipe(3), false), QStringLiteral("KEYS"));
    EXPECT_EQ(names.pipeName(engine::makeInputPipe(3), true), QStringLiteral("FROM MIDI"));
}

TEST(PortNameValidator, UpperCaseBlanksAndTheByteLimit) {
    const PortNameValidator v;
    EXPECT_EQ(v.limit(), 32u);
    QString text = QStringLiteral("keys\tleft\nhand");
    int pos = 0;
    // validate() edits its argument: the text becomes upper case, and the tab and the line break
    // each turn into a blank. Callers must go on with the changed text.
    EXPECT_EQ(v.validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(text, QStringLiteral("KEYS LEFT HAND"));
    // 33 ASCII letters are 33 bytes, one more than the limit.
    QString long33(33, QLatin1Char('a'));
    EXPECT_EQ(v.validate(long33, pos), QValidator::Invalid);
    // Blanks around the name do not count.
    QString padded = QStringLiteral("  ") + QString(32, QLatin1Char('b')) + QStringLiteral("  ");
    // The text has 2 + 32 + 2 = 36 characters, but the 32 between the blanks just fit.
    EXPECT_EQ(v.validate(padded, pos), QValidator::Acceptable);
    QString cut = QString(40, QLatin1Char('c')) + QStringLiteral("\t");
    // Where validate() rejects a text that is too long, fixup() shortens it: the first 32 letters
    // remain, in upper case.
    v.fixup(cut);
    EXPECT_EQ(cut, QString(32, QLatin1Char('C')));
}

TEST(PortNameValidator, FixupKeepsTheLimitWhenUpperCaseGrows) {
    // U+0149 is two bytes, and its upper case (U+02BC U+004E) three.
    const PortNameValidator v;
    QString text = QString(15, QChar(0x0149));  // 30 bytes, 45 once upper-cased
    // The limit has to hold after the conversion to upper case. A check made before it would pass
    // the 30 bytes and let 45 through.
    v.fixup(text);
    // The limit counts UTF-8 bytes, while QString::size() counts UTF-16 units, so the text is
    // converted before it is measured.
    EXPECT_LE(text.toUtf8().size(), 32);
    int pos = 0;
    EXPECT_EQ(v.validate(text, pos), QValidator::Acceptable);
    // Upper-casing the result again must change nothing, or a later validate() could make it grow
    // past the limit.
    EXPECT_EQ(text, text.toUpper());
}

}  // namespace
