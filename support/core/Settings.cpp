/*
 * Reads both names from QCoreApplication at the call, so they must be set before it.
 */
#include "support/core/Settings.h"

#include <QCoreApplication>

std::shared_ptr<QSettings> makeSettings() {
    return std::make_shared<QSettings>(QCoreApplication::organizationName(), QCoreApplication::applicationName());
}
