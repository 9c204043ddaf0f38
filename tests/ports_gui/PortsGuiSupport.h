#pragma once
// What the dialog tests share: a name provider over three plain layers and
// screenshots under the build tree.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "properties/PipeNameProvider.h"
#include "tests/support/Screenshot.h"

// Preset names, default names and whether a device answers the defaults.
class LayerProvider : public BasePipeNameProvider {
public:
    QString preset[32];
    QString defaults[32];

    QString portName(int* source, int direction, engine::port_t port, int style) const override {
        if (direction < 0 || direction > 1 || port > 15) {
            if (source && style != PNS_NONE) *source = -1;
            return QString();
        }
        const int id = direction * 16 + port;
        auto answer = [&](const QString& name, int layer) {
            if (source) *source = name.isEmpty() ? -1 : layer;
            return name;
        };
        switch (style) {
        case PNS_NONE:
            return QString();
        case PNS_PRESET:
            return answer(preset[id], PNS_PRESET);
        case PNS_DEFAULT:
            return answer(defaults[id], PNS_DEFAULT);
        case PNS_EFFECTIVE:
            if (!preset[id].isEmpty()) return answer(preset[id], PNS_PRESET);
            [[fallthrough]];
        case PNS_INHERITED:
            if (!defaults[id].isEmpty()) return answer(defaults[id], PNS_DEFAULT);
            [[fallthrough]];
        default:
            return answer(factoryPortName(direction, port), PNS_FACTORY);
        }
    }
};

inline QColor baseColour(const QWidget* w) { return w->palette().color(QPalette::Base); }

// Shows the widget and writes it as a screenshot.
inline void saveScreenshot(QWidget* w, const QString& name) {
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(testsupport::screenshot(w, name));
}
