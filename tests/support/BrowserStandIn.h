#pragma once
// Stands in for the system's browser while it lives: every address the
// editor hands over is recorded, then taken, or refused as on a machine where
// no browser can be started.

#include <QUrl>

#include <vector>

#include "support/core/OpenUrl.h"

namespace testsupport {

class BrowserStandIn {
public:
    explicit BrowserStandIn(bool starts) {
        setUrlOpener([this, starts](const QUrl& url) {
            opened.push_back(url);
            return starts;
        });
    }
    ~BrowserStandIn() { setUrlOpener(nullptr); }
    BrowserStandIn(const BrowserStandIn&) = delete;
    BrowserStandIn& operator=(const BrowserStandIn&) = delete;

    std::vector<QUrl> opened;
};

}  // namespace testsupport
