#include "app/KestrelgroveApp.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/Relauncher.h"
#include "platform/SingleInstance.h"
#include "platform/SystemLog.h"

#include <QApplication>
#include <QLoggingCategory>

#include <QThread>

#include <cstdio>
#include <cstring>
#include <memory>

#include <signal.h>

namespace {

// "--show-running": only asks. The running instance, if any, brings its main
// window forward; nothing else starts, and no display is needed. The start
// script asks this before it starts simulators for a new instance.
constexpr int noneRunning = 3;

constexpr char refusedByRunning[] = "Tovrel is already running and did not take this request. "
                                    "Quit it, or end its process, and start it again.\n";

int showRunning(int argc, char **argv) {
    QCoreApplication core(argc, argv);
    const tovrel::Result<QString> socketPath = tovrel::SingleInstance::defaultPath();
    if (!socketPath)
        return noneRunning;
    switch (tovrel::SingleInstance::handOver(*socketPath, QString())) {
    case tovrel::SingleInstance::Handover::taken:
        return 0;
    case tovrel::SingleInstance::Handover::nobody:
        return noneRunning;
    case tovrel::SingleInstance::Handover::refused:
    case tovrel::SingleInstance::Handover::unsafe:
        break;
    }
    std::fputs(refusedByRunning, stderr);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--show-running") == 0)
        return showRunning(argc, argv);
    tovrel::SystemLog::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrel"));
    QApplication::setOrganizationDomain(QStringLiteral("quorvane.io"));
    QApplication::setDesktopFileName(QStringLiteral("tovrel"));

    // One instance per user. A browser sign-in comes back as a "tovrel:" URL
    // on a second start of the app, and a plain second start means "show me
    // the app": either goes to the running instance, and this start leaves.
    QString url;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString &a : arguments)
        if (a.startsWith(QLatin1String("tovrel:"), Qt::CaseInsensitive))
            url = a;
    // "Quit & Reopen the Installed Version" starts this instance before the
    // old one has quit: wait (briefly) for it to go, so that this one takes
    // the single-instance socket instead of handing itself over to it.
    const qsizetype after = arguments.indexOf(QLatin1String(tovrel::LiveRelauncher::afterPidArgument));
    if (after >= 0 && after + 1 < arguments.size()) {
        bool ok = false;
        const qint64 pid = arguments[after + 1].toLongLong(&ok);
        for (int i = 0; ok && pid > 1 && i < 100 && ::kill(pid_t(pid), 0) == 0; ++i)
            QThread::msleep(100);
    }
    std::unique_ptr<tovrel::SingleInstance> instance;
    const tovrel::Result<QString> socketPath = tovrel::SingleInstance::defaultPath();
    if (socketPath) {
        instance = std::make_unique<tovrel::SingleInstance>(*socketPath);
        switch (instance->start(url)) {
        case tovrel::SingleInstance::Start::handedOver:
            return 0;
        case tovrel::SingleInstance::Start::refused:
            std::fputs(refusedByRunning, stderr);
            return 1;
        case tovrel::SingleInstance::Start::run:
            break;
        }
    } else {
        qWarning().noquote() << socketPath.message() << "The browser sign-in cannot come back to this instance.";
    }

    tovrel::ExtraCaCertificates::trustFromEnvironment();
    tovrel::KestrelgroveApp tovrelApp;
    if (instance) {
        QObject::connect(instance.get(), &tovrel::SingleInstance::urlReceived, &tovrelApp,
                         &tovrel::KestrelgroveApp::openHandedOverURL);
        QObject::connect(instance.get(), &tovrel::SingleInstance::showRequested, &tovrelApp,
                         &tovrel::KestrelgroveApp::showMainWindow);
    }
    if (!url.isEmpty())
        tovrelApp.deliverURL(url);
    return tovrelApp.run();
}
