#pragma once

#include <QList>
#include <QUrl>

namespace tovrel {

// The desktop's handlers for addresses: opens a URL in the default browser
// (or whatever the desktop associates with its scheme).
class Desktop {
public:
    virtual ~Desktop() = default;
    // False when no handler took the URL.
    virtual bool openUrl(const QUrl &url) = 0;
};

// QDesktopServices.
class LiveDesktop final : public Desktop {
public:
    bool openUrl(const QUrl &url) override;
};

// Test double: records every URL and answers `result`.
class RecordingDesktop final : public Desktop {
public:
    bool openUrl(const QUrl &url) override {
        opened.append(url);
        return result;
    }
    QList<QUrl> opened;
    bool result = true;
};

} // namespace tovrel
