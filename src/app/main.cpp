#include "app/KestrelgroveApp.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/SingleInstance.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrel"));
    QApplication::setOrganizationDomain(QStringLiteral("quorvane.io"));
    QApplication::setDesktopFileName(QStringLiteral("tovrel"));

    // A browser sign-in comes back as a "tovrel:" URL on a second start of
    // the app: hand it to the running one and leave.
    tovrel::SingleInstance instance;
    const QStringList args = QApplication::arguments();
    QString url;
    for (const QString &a : args.mid(1))
        if (a.startsWith(QLatin1String("tovrel:")))
            url = a;
    if (!url.isEmpty() && instance.tryForward(url))
        return 0;

    tovrel::ExtraCaCertificates::trustFromEnvironment();
    tovrel::KestrelgroveApp tovrelApp;
    QObject::connect(&instance, &tovrel::SingleInstance::urlReceived, &tovrelApp, &tovrel::KestrelgroveApp::deliverURL);
    instance.listen();
    if (!url.isEmpty())
        tovrelApp.deliverURL(url);
    return tovrelApp.run();
}
