#pragma once
// A test program's settings in a throw-away store of its own, set up before
// its first test: the program's names, and the store's place, which Qt reads
// once, before the first settings object.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <utility>

namespace testsupport {

class FreshSettings : public ::testing::Environment {
public:
    explicit FreshSettings(QString applicationName = QStringLiteral("Velmora Editor"))
        : applicationName_(std::move(applicationName)) {}

    void SetUp() override {
        QCoreApplication::setOrganizationName(QStringLiteral("Dravik"));
        QCoreApplication::setApplicationName(applicationName_);
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }

private:
    QString applicationName_;
    QTemporaryDir dir_;
};

}  // namespace testsupport
