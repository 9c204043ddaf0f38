/*
 * Passes icon and label requests on to two installed functions and falls back while either is
 * null. Both pointers are shared by the whole program, so the last installation counts for later
 * calls.
 */
#include "pipeline/PipeDisplay.h"

namespace {
PipeIconFunction iconFunction = nullptr;
PortLabelFunction labelFunction = nullptr;
}  // namespace

void setPipeDisplayFunctions(PipeIconFunction icon, PortLabelFunction label) {
    iconFunction = icon;
    labelFunction = label;
}

QIcon displayPipeIcon(const engine::pipe_t& pipe, bool shortLabel, IPipeNameProvider* provider) {
    return iconFunction ? iconFunction(pipe, shortLabel, provider) : QIcon();
}

QString displayPortLabel(IPipeNameProvider* provider, engine::port_t port, bool input) {
    if (labelFunction) return labelFunction(provider, port, input);
    // Port 2 becomes "MIDI C", 5 "USB B" and 9 "Virtual B"; from 16 on the label is empty.
    static const char letters[] = "ABCDABCDABCDEFGH";
    const QString letter = port < 16 ? QString(QLatin1Char(letters[port])) : QString();
    if (port < 4) return QStringLiteral("MIDI %1").arg(letter);
    if (port < 8) return QStringLiteral("USB %1").arg(letter);
    if (port < 16) return QStringLiteral("Virtual %1").arg(letter);
    return letter;
}
