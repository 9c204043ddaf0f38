/*
 * Turns a direction, port and style into the name to display, and a pipe record into its label.
 * The base provider answers from the factory names, which are computed from the port number alone.
 * The synced provider puts the preset and device default names in front of them and asks itself
 * for one layer after another until a name is not empty. An empty string therefore means "not set
 * here" throughout, and an out-of-range side gives one too. The validator keeps edited names in
 * upper case and within a byte limit.
 */
#include "properties/PipeNameProvider.h"

#include <QStringList>

#include "device/ISync.h"
#include "engine/PipeFields.h"
#include "pipeline/PipelineModel.h"
#include "properties/PipeCatalogue.h"

QString portLetter(int port) {
    if (port < 0 || port > 15) return QString();
    // Ports 0-3, 4-7 and 8-11 each start again at A, while 12-15 carry on from the third group as
    // E-H: port 5 gives 1, so B, and port 13 gives 5, so F.
    const int letter = port < 12 ? port % 4 : port - 8;
    return QString(QChar('A' + letter));
}

QString factoryPortName(int direction, int port) {
    if (direction < 0 || direction > 1 || port < 0 || port > 15) return QString();
    return (direction == 0 ? QStringLiteral("FROM ") : QStringLiteral("TO ")) + portLetter(port);
}

QString pipeTypeShortName(uint8_t typeId) {
    // Indexed by type id, so the order of the entries must follow the ids; ids 0-2 have an empty
    // name.
    static const char* const names[engine::PIPE_TYPE_COUNT] = {
        "",           "",          "",           "NOTE REMAP", "FILTER",   "TRANSPOSE",     "VEL AMP",
        "CH REMAP",   "TEMPO DIV", "SYNC DELAY", "HARMON",     "SC REMAP", "MCR SCALE",     "CLOCK",
        "CC LFO",     "CC LFO",    "SUSTAIN",    "FILTER",     "CC REMAP", "LIMITER",       "TRANSFORM",
        "DISPATCHER", "CHANCE",    "RANDOM",     "EQUALIZER",  "RESCALE",  "RANGE FLTR",    "RANGE FLTR",
        "RANGE FLTR", "REPEATER",  "ARP",        "DELAY",      "LENGTH",   "SYNC DELAY MS", "CC TABLE",
        "CC",         "CC RPN",    "CC NRPN"};
    if (typeId >= engine::PIPE_TYPE_COUNT) return QStringLiteral("?");
    return QString::fromLatin1(names[typeId]);
}

QString portLongLabel(int direction, int port) {
    const QString factory = BasePipeNameProvider().portName(nullptr, direction, engine::port_t(port), PNS_FACTORY);
    if (factory.isEmpty() || port < 0) return QString();
    // The factory name is two words, and the kind goes between them: "TO B" becomes "TO USB B".
    const QStringList words = factory.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2) return QString();
    static const char* const kinds[] = {"MIDI", "USB", "VIRTUAL"};
    const int kind = portKind(engine::port_t(port));
    if (kind < 0 || kind > 2) return QString();
    return QStringLiteral("%1 %2 %3").arg(words[0], QLatin1String(kinds[kind]), words[1]);
}

QString BasePipeNameProvider::portName(int* source, int direction, engine::port_t port, int) const {
    const QString name = factoryPortName(direction, port);
    // Written only when a name was found, so a caller must preset its variable.
    if (!name.isEmpty() && source) *source = PNS_FACTORY;
    return name;
}

QString BasePipeNameProvider::pipeName(const engine::pipe_t& pipe, bool shortLabel) const {
    const uint8_t type = engine::pipeTypeId(pipe);
    if (type != engine::PT_INPUT && type != engine::PT_OUTPUT) return pipeTypeShortName(type);
    const int direction = type == engine::PT_INPUT ? 0 : 1;
    const engine::port_t port = type == engine::PT_INPUT ? engine::inputGetPort(pipe) : engine::outputGetPort(pipe);
    // A virtual call, so a derived provider's own port names show up here although pipeName is
    // final.
    if (!shortLabel) return portName(nullptr, direction, port, PNS_EFFECTIVE);
    const QString side = direction == 0 ? QStringLiteral("FROM") : QStringLiteral("TO");
    if (port <= 3) return side + QStringLiteral(" MIDI");
    if (port <= 7) return side + QStringLiteral(" USB");
    if (port <= 15) return side + QStringLiteral(" VIRT");
    return QStringLiteral("?");
}

QString SyncedPipeNameProvider::portName(int* source, int direction, engine::port_t port, int style) const {
    // Returns before source is written, unlike the other styles, which store -1 when no name is
    // found.
    if (style == PNS_NONE) return QString();
    int from = -1;
    QString name;
    const bool sideValid = direction >= 0 && direction <= 1 && port <= 15;
    switch (style) {
    case PNS_DEFAULT:
        if (!sideValid) break;
        // The device's defaults whenever the link is in sync: they are its own,
        // whichever preset it runs.
        if (sync_ && sync_->isLinkSynchronized())
            name = sync_->defaultPortName(direction, port, QString());
        else if (model_)
            name = model_->portName(1, direction, port);
        if (!name.isEmpty()) from = PNS_DEFAULT;
        break;
    case PNS_PRESET:
        if (sideValid && model_) name = model_->portName(0, direction, port);
        if (!name.isEmpty()) from = PNS_PRESET;
        break;
    case PNS_EFFECTIVE:
    case PNS_INHERITED: {
        static const int effective[] = {PNS_PRESET, PNS_DEFAULT, PNS_FACTORY};
        // The inherited order is the effective one without its first entry, so the preset name is
        // skipped.
        const int* order = style == PNS_EFFECTIVE ? effective : effective + 1;
        const int count = style == PNS_EFFECTIVE ? 3 : 2;
        for (int i = 0; i < count && name.isEmpty(); ++i) {
            int layer = -1;
            // Recurses one level only, because the order lists hold single layers. With an empty
            // preset name and a device default set, the second pass ends the loop and layer is 1.
            name = portName(&layer, direction, port, order[i]);
            from = name.isEmpty() ? -1 : layer;
        }
        break;
    }
    default:
        // Takes unknown styles as well as the factory one; factoryPortName checks the range
        // itself.
        name = factoryPortName(direction, port);
        if (!name.isEmpty()) from = PNS_FACTORY;
        break;
    }
    if (source) *source = from;
    return name;
}

QString PortNameValidator::normalized(const QString& text) {
    QString out = text.toUpper();
    for (QChar& c : out)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    return out;
}

QValidator::State PortNameValidator::validate(QString& text, int& pos) const {
    text = normalized(text);
    // Only this copy is trimmed, so outer blanks stay in the editor but don't count towards the
    // limit.
    QString trimmed = text.trimmed();
    return StringLengthInBytesValidator::validate(trimmed, pos);
}

void PortNameValidator::fixup(QString& text) const {
    // Upper case first: some characters grow when upper-cased, so the cut
    // must come last to keep the limit.
    text = cutToBytes(normalized(text), limit());
}
