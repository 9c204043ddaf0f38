#pragma once
// The platform the editor runs on, as its texts and requests name it.

#include <QString>

// "Linux", "Windows" or "macOS": the name used in user agents and telemetry.
QString platformName();
// The download flavour offered for this machine, e.g. "Linux x64" or "Linux ARM".
QString platformDownloadName();
