#pragma once
// Names of ports and pipes. A port side has three names: the factory name
// (FROM or TO and a letter), the device's default name and the preset's name;
// a style says which one a caller wants, or in which order to fall back.

#include <QString>

#include <cstdint>

#include "engine/Pipe.h"
#include "pipeline/IPipeNameProvider.h"
#include "support/widgets/StringLengthInBytesValidator.h"

class ISync;
class PipelineModel;

// The layer a caller asks for and, with the same numbers, the layer that answered.
enum PortNameStyle : int {
    PNS_NONE = -1,      // nothing: an empty text
    PNS_FACTORY = 0,    // the factory name
    PNS_DEFAULT = 1,    // the device default name
    PNS_PRESET = 2,     // the preset name
    PNS_EFFECTIVE = 3,  // preset, else device default, else factory
    PNS_INHERITED = 4,  // device default, else factory
};

// A port side as one number: direction * 16 + port (inputs 0-15, outputs
// 16-31); 32 and above mean no particular port.
constexpr uint16_t PNID_NONE = 32;
constexpr uint16_t pnid(int direction, int port) { return uint16_t(direction * 16 + port); }
constexpr int pnidDirection(uint16_t id) { return id / 16; }
constexpr int pnidPort(uint16_t id) { return id % 16; }

// "FROM A" ... "TO H" for direction 0-1 and port 0-15; empty otherwise.
QString factoryPortName(int direction, int port);
// The port's letter within its kind: A-D for MIDI and USB ports, A-H for virtual ones.
QString portLetter(int port);

// One name table: [direction][port], passed flat as direction * 16 + port. A
// document holds two: table 0 the preset names, table 1 the device defaults;
// code that handles both uses 64 names, table * 32 + direction * 16 + port.
// An empty name is not set in that layer.
struct port_names_t {
    static constexpr int COUNT = 32;
    QString names[COUNT];

    QString& operator[](int index) { return names[index]; }
    const QString& operator[](int index) const { return names[index]; }
    QString& at(int direction, int port) { return names[direction * 16 + port]; }
    const QString& at(int direction, int port) const { return names[direction * 16 + port]; }
    bool operator==(const port_names_t& o) const {
        for (int i = 0; i < COUNT; ++i)
            if (names[i] != o.names[i]) return false;
        return true;
    }
    bool operator!=(const port_names_t& o) const { return !(*this == o); }
};
constexpr int PORT_NAME_COUNT = 64;
constexpr int portNameIndex(int table, int direction, int port) { return table * 32 + direction * 16 + port; }

// Knows the factory names only: every style answers the factory name.
class BasePipeNameProvider : public IPipeNameProvider {
public:
    QString portName(int* source, int direction, engine::port_t port, int style) const override;
    QString pipeName(const engine::pipe_t& pipe, bool shortLabel) const final;
};

// Reads the device's default names while it is synchronised and a document's
// two name tables. Holds both pointers without owning them; cheap to build on
// the stack for one question.
class SyncedPipeNameProvider : public BasePipeNameProvider {
public:
    SyncedPipeNameProvider(ISync* sync, PipelineModel* model) : sync_(sync), model_(model) {}

    QString portName(int* source, int direction, engine::port_t port, int style) const override;
    void setPipelineModel(PipelineModel* model) { model_ = model; }

private:
    ISync* sync_;
    PipelineModel* model_;
};

// The factory name spelled out with the port's kind: "FROM MIDI A", "TO USB D",
// "FROM VIRTUAL H"; empty for a side that does not exist.
QString portLongLabel(int direction, int port);

// The short type name of a pipe type id ("NOTE REMAP", "CC LFO", "?" past 37).
QString pipeTypeShortName(uint8_t typeId);

// The validator of port-name editors: upper case, line feeds and tabs become
// blanks, and the trimmed text is limited by its UTF-8 length.
class PortNameValidator : public StringLengthInBytesValidator {
public:
    explicit PortNameValidator(unsigned byteLimit = 32) : StringLengthInBytesValidator(byteLimit) {}

    State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

    // Upper case with line feeds and tabs replaced by blanks.
    static QString normalized(const QString& text);
};
