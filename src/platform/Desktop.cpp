/*
 * Hands addresses to Qt's desktop services and asks the file manager over the session bus to
 * select a file. The reveal falls back to opening the containing folder when the bus is down or
 * the call brings no reply.
 */
#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace tovrel {

bool LiveDesktop::openUrl(const QUrl &url) {
    return QDesktopServices::openUrl(url);
}

void LiveDesktop::reveal(const QString &path) {
    const QFileInfo file(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
        // Blocks the calling thread for up to 3000 ms. An error or a timeout is not a
        // ReplyMessage, so both go on to the folder below.
        const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return;
    }
    // No file manager that selects items: the folder, never the file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

Desktop &LiveDesktop::shared() {
    static LiveDesktop desktop;
    return desktop;
}

} // namespace tovrel
