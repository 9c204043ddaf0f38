/*
 * Turns pipe records and port numbers into the text and picture paths that the view shows. Type
 * ids index fixed tables of names and file names, while input and output pipes take their port
 * from the low four bits of their first byte. Port names pass through a name provider, and the
 * built-in provider stands in when the caller gives none. No state is kept between calls.
 */
#include "pipeline/view/PipeNames.h"

using namespace engine;

namespace {

// Letters restart with each port group: 0 to 3 and 4 to 7 are both A to D, 8 to 15 are A to H.
// Port 5 is therefore B, and a letter identifies a port only together with its group.
const char PORT_LETTERS[] = "ABCDABCDABCDEFGH";
const QString PREFIX = QStringLiteral(":/velmora_editor/Resources/");

QString factoryName(int direction, port_t port) {
    if ((direction != 0 && direction != 1) || port >= PORT_COUNT) return QString();
    return QString::fromLatin1(direction == 0 ? "FROM " : "TO ") + QLatin1Char(PORT_LETTERS[port]);
}

}  // namespace

// An unknown direction or port gives an empty name and leaves source untouched, so a caller has to
// set source beforehand.
QString BasePipeNameProvider::portName(QString& out, int* source, int direction, port_t port, int) {
    out = factoryName(direction, port);
    if (!out.isEmpty() && source) *source = 0;
    return out;
}

QString BasePipeNameProvider::pipeName(QString& out, const pipe_t& pipe, bool shortLabel) {
    // Indexed by type id, so the order of the names has to follow the ids.
    static const char* const NAMES[PIPE_TYPE_COUNT] = {
        "", "", "", "NOTE REMAP", "FILTER", "TRANSPOSE", "VEL AMP", "CH REMAP", "TEMPO DIV", "SYNC DELAY",
        "HARMON", "SC REMAP", "MCR SCALE", "CLOCK", "CC LFO", "CC LFO", "SUSTAIN", "FILTER", "CC REMAP",
        "LIMITER", "TRANSFORM", "DISPATCHER", "CHANCE", "RANDOM", "EQUALIZER", "RESCALE", "RANGE FLTR",
        "RANGE FLTR", "RANGE FLTR", "REPEATER", "ARP", "DELAY", "LENGTH", "SYNC DELAY MS", "CC TABLE", "CC",
        "CC RPN", "CC NRPN"};
    const uint8_t type = pipeTypeId(pipe);
    if (type == PT_INPUT || type == PT_OUTPUT) {
        const port_t port = pipe.bytes[0] & 0x0F;
        const int direction = type == PT_INPUT ? 0 : 1;
        // The call is virtual: a derived provider that overrides portName also changes the long
        // pipe names.
        if (!shortLabel) return portName(out, nullptr, direction, port, 3);
        const QString from = direction == 0 ? QStringLiteral("FROM") : QStringLiteral("TO");
        // The short form names the group without the letter: output port 5 becomes TO USB instead
        // of TO B.
        out = port < 4 ? from + QStringLiteral(" MIDI") : port < 8 ? from + QStringLiteral(" USB")
                                                                   : from + QStringLiteral(" VIRT");
        return out;
    }
    out = type < PIPE_TYPE_COUNT ? QString::fromLatin1(NAMES[type]) : QStringLiteral("?");
    return out;
}

QString portIconPath(port_t port) {
    if (port < 4) return PREFIX + QStringLiteral("midi_x.svg");
    if (port < 8) return PREFIX + QStringLiteral("pc_x.svg");
    if (port < 16) return PREFIX + QStringLiteral("virt_x.svg");
    return PREFIX + QStringLiteral("invalid.svg");
}

QString pipeIconPath(const pipe_t& pipe, bool hybrid) {
    static const char* const FILES[PIPE_TYPE_COUNT] = {
        "", "", "", "note_remap", "filter", "transpose", "vel_amp", "ch_remap", "tempo_div", "sync_delay",
        "harmon", "sc_remap", "mcr_scale", "", "", "", "sustain", "ch_filter", "cc_remap", "limiter",
        "transform", "dispatcher", "chance", "random", "equalizer", "rescale", "note_r_filter", "cc_r_filter",
        "ch_r_filter", "repeater", "arp", "delay", "n_length", "ms_delay", "", "", "", ""};
    const uint8_t type = pipeTypeId(pipe);
    QString file;
    switch (type) {
    case PT_NULL:
        // An empty path, without the prefix, tells the caller that there is nothing to draw.
        return QString();
    case PT_INPUT:
    case PT_OUTPUT:
        return portIconPath(pipe.bytes[0] & 0x0F);
    case PT_BPM:
        // The hybrid picture wins over the modifier one, here and in the cases below.
        file = hybrid ? "clock_hybrid" : bpmGetModifier(pipe) ? "clock_mod" : "clock";
        break;
    case PT_LFO_SOURCE:
    case PT_LFO_MODIFIER:
        file = hybrid ? "cc_lfo_hybrid" : type == PT_LFO_SOURCE ? "cc_lfo" : "cc_lfo_mod";
        break;
    case PT_CC_BANK:
        file = hybrid ? "cc_table_hybrid" : ccBankGetModifier(pipe) ? "cc_table_mod" : "cc_table";
        break;
    case PT_CC:
    case PT_RPN:
    case PT_NRPN:
        file = hybrid ? "nrpn_hybrid" : isModifierPipe(pipe) ? "nrpn_mod" : "nrpn";
        break;
    default:
        file = type < PIPE_TYPE_COUNT ? QString::fromLatin1(FILES[type]) : QStringLiteral("invalid");
    }
    return PREFIX + file + QStringLiteral(".svg");
}

QString portLabel(IPipeNameProvider* provider, port_t port, bool input) {
    BasePipeNameProvider base;
    IPipeNameProvider* p = provider ? provider : &base;
    QString name;
    // Stays -1 when the provider reports no source, so a name of unknown origin is not replaced by
    // a letter.
    int source = -1;
    p->portName(name, &source, input ? 0 : 1, port, 3);
    // A factory name already carries its direction, so it is cut to its letter: input port 5
    // arrives as FROM B and ends as USB B. Names from a preset or device are kept whole.
    if (source == 0 && port < PORT_COUNT) name = QString(QLatin1Char(PORT_LETTERS[port]));
    if (port < 4) return QStringLiteral("MIDI %1").arg(name);
    if (port < 8) return QStringLiteral("USB %1").arg(name);
    if (port < 16) return QStringLiteral("Virtual %1").arg(name);
    return name;
}

QString pipeSummary(const pipe_t& pipe, ILiveDeviceInfo*, IPipeNameProvider* provider, bool used) {
    // Interim: the type's name; the full sentences come with the catalogue.
    const uint8_t type = pipeTypeId(pipe);
    if (type == PT_NULL) return QString();
    QString text;
    if (type == PT_INPUT || type == PT_OUTPUT) {
        const bool input = type == PT_INPUT;
        // With no provider, a bypassed output on port 5 reads: Output USB B. Bypassed.
        text = (input ? QStringLiteral("Input ") : QStringLiteral("Output ")) +
               portLabel(provider, pipe.bytes[0] & 0x0F, input) + QLatin1Char('.');
    } else if (type >= PIPE_TYPE_COUNT) {
        text = QStringLiteral("Unrecognized pipe type %1. Please check for updates.").arg(type);
    } else {
        BasePipeNameProvider base;
        QString name;
        base.pipeName(name, pipe, false);
        text = name + QLatin1Char('.');
    }
    if (pipeGetInvalid(pipe)) text += QStringLiteral(" Causes a loop.");
    if (pipeGetBypass(pipe)) text += QStringLiteral(" Bypassed.");
    if (used) text += QStringLiteral(" This Virtual bus appears in the main preset too.");
    return text;
}
