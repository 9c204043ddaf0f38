#pragma once
// The application's settings store: the native store of the organisation and
// application names. Each call opens a new object; all of them see the same store.

#include <QSettings>

#include <memory>

std::shared_ptr<QSettings> makeSettings();
