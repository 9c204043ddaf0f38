/*
 * Takes the system's name at compile time and the processor at run time; a CPU whose name does not
 * start with "arm" is offered as x64.
 */
#include "support/core/Platform.h"

#include <QSysInfo>

QString platformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QStringLiteral("Linux");
#endif
}

QString platformDownloadName() {
    const QString cpu = QSysInfo::currentCpuArchitecture();
    const bool arm = cpu.startsWith(QLatin1String("arm"));
    return platformName() + (arm ? QStringLiteral(" ARM") : QStringLiteral(" x64"));
}
