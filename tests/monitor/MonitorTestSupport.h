/*
 * Builds events for the monitor's tests and turns a model into plain strings that can be compared.
 * The short builders all go through one function that fills the event record, and the picture of a
 * model is made cell by cell over its top rows and their children. The display style of notes is
 * global state, so a guard object changes it and puts it back.
 */
#pragma once
// Events and a compact picture of the event model for the monitor's tests.

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

#include "engine/MidiEvent.h"
#include "monitor/EventModel.h"
#include "properties/ParamValues.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// In the global namespace, like QString, so that the test library finds it by argument-dependent
// lookup.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral("|")).toStdString() << ']';
}

namespace monitortest {

using engine::makeEvent;
using Event = ProbeDecoder::event_t;

// Bit 0 of the flags marks an outgoing event. A parameter change carries the parameter in word and
// its value in second.
inline Event ev(uint32_t time, uint16_t type, bool outgoing, uint32_t word, uint32_t second = 0) {
    return Event{time, type, uint16_t(outgoing ? 1 : 0), {word, second}};
}
inline Event in(uint32_t time, uint32_t word) { return ev(time, EventModel::ET_EVENT, false, word); }
inline Event out(uint32_t time, uint32_t word) { return ev(time, EventModel::ET_EVENT, true, word); }
inline uint32_t noteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
    return engine::noteOnEvent(channel, note, velocity);
}

inline std::string cell(const QVariant& v) {
    // Keeps a cell without data apart from one holding an empty string.
    if (!v.isValid()) return "-";
    // Custom types are tested before the toString() at the end, which would give an empty string
    // for them. Hex has no leading zeros: 0x09903C64 reads 9903c64.
    if (v.userType() == qMetaTypeId<MidiEventWord>())
        return QString::number(v.value<MidiEventWord>().word, 16).toStdString();
    if (v.userType() == qMetaTypeId<EventModel::set_param_entry_t>()) {
        const auto p = v.value<EventModel::set_param_entry_t>();
        return "p" + std::to_string(p.param) + "=" + std::to_string(p.value);
    }
    if (v.userType() == qMetaTypeId<EventModel::EventType>())
        return std::to_string(int(v.value<EventModel::EventType>()));
    return v.toString().toStdString();
}

// One line per row: "time type incoming outgoing", child rows indented by two blanks.
inline std::vector<std::string> picture(const QAbstractItemModel& m) {
    std::vector<std::string> lines;
    auto line = [&](const QModelIndex& parent, int row) {
        std::string s = parent.isValid() ? "  " : "";
        for (int c = 0; c < 4; ++c) s += (c ? " " : "") + cell(m.index(row, c, parent).data());
        lines.push_back(s);
    };
    for (int r = 0; r < m.rowCount(); ++r) {
        line(QModelIndex(), r);
        const QModelIndex top = m.index(r, 0);
        for (int c = 0; c < m.rowCount(top); ++c) line(top, c);
    }
    return lines;
}

// Notes shown as numbers while it lives (the application starts with names).
class NoteNumbers {
public:
    NoteNumbers() : previous_(NoteValue::globalDisplayStyle()) {
        NoteValue::setGlobalDisplayStyle(NoteValue::NOTE_NUMBER);
    }
    ~NoteNumbers() { NoteValue::setGlobalDisplayStyle(previous_); }
    // A copy would restore the style a second time, at the wrong moment.
    NoteNumbers(const NoteNumbers&) = delete;
    NoteNumbers& operator=(const NoteNumbers&) = delete;

private:
    int previous_;
};

inline void ensureApp() {
    // Qt allows one application object, so one that already exists is kept.
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    // The object is never deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "monitor_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

}  // namespace monitortest
