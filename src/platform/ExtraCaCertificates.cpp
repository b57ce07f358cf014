#include "ExtraCaCertificates.h"

#include "core/SmallFile.h"
#include "platform/CurlTransfers.h"

#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslConfiguration>

Q_LOGGING_CATEGORY(lcTls, "io.quorvane.kestrelgrove.tls")

namespace tovrel::ExtraCaCertificates {

Result<int> trust(const QString &pemPath) {
    // Read at start on the main thread: whatever the variable names is never
    // waited on (a FIFO would hold the start for good), nor read past a size
    // no bundle of authorities reaches.
    const SmallFile file = SmallFile::read(pemPath, fileLimit);
    if (!file.ok()) {
        const QString why = file.kind == SmallFile::Kind::absent      ? QStringLiteral("there is no such file")
                            : file.kind == SmallFile::Kind::directory ? QStringLiteral("it is a folder")
                                                                      : file.problem();
        return Error(QStringLiteral("The extra CA file could not be read: ") + why + QLatin1Char('.'), QStringLiteral("TLS"));
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.bytes, QSsl::Pem);
    if (certificates.isEmpty())
        return Error(QStringLiteral("The extra CA file holds no PEM certificate."), QStringLiteral("TLS"));
    // Only what parsed as a certificate is handed on, re-encoded.
    QByteArray pem;
    for (const QSslCertificate &certificate : certificates)
        pem += certificate.toPem();
    CurlTransfers::trustAuthorities(pem);
    // Qt's own default as well: the simulators and the tests beside them
    // speak TLS through Qt.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(config);
    return int(certificates.size());
}

void trustFromEnvironment() {
    if (!qEnvironmentVariableIsSet(environmentVariable))
        return;
    const QString path = qEnvironmentVariable(environmentVariable);
    const Result<int> added = trust(path);
    if (added)
        qCInfo(lcTls).noquote() << "tls: trusting" << *added << "extra CA certificate(s) from" << path;
    else
        qCWarning(lcTls).noquote() << "tls: extra CA certificates from" << path << "not trusted:" << added.message();
}

} // namespace tovrel::ExtraCaCertificates
