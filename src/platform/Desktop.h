#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace tovrel {

// The desktop's handlers for addresses: opens a URL in the default browser
// (or whatever the desktop associates with its scheme).
class Desktop {
public:
    virtual ~Desktop() = default;
    // False when no handler took the URL.
    virtual bool openUrl(const QUrl &url) = 0;
    // Shows a file selected in the file manager, else opens the folder that
    // holds it. Never opens the file itself.
    virtual void reveal(const QString &path) = 0;
};

// QDesktopServices; reveal through org.freedesktop.FileManager1.
class LiveDesktop final : public Desktop {
public:
    bool openUrl(const QUrl &url) override;
    void reveal(const QString &path) override;

    static Desktop &shared();
};

// Test double: records every URL and answers `result`.
class RecordingDesktop final : public Desktop {
public:
    bool openUrl(const QUrl &url) override {
        opened.append(url);
        return result;
    }
    void reveal(const QString &path) override { revealed.append(path); }
    QList<QUrl> opened;
    QStringList revealed;
    bool result = true;
};

} // namespace tovrel
