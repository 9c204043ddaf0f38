// The controllers' tests read and write settings of their own: not the user's,
// nor those of test programs running beside them. Set before main, so before
// the settings' location is first taken.
#include <QTemporaryDir>

namespace {
struct OwnSettings {
    QTemporaryDir dir;
    OwnSettings() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
} ownSettings;
}  // namespace
