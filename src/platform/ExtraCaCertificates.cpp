#include "ExtraCaCertificates.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslConfiguration>

Q_LOGGING_CATEGORY(lcTls, "io.quorvane.kestrelgrove.tls")

namespace tovrel::ExtraCaCertificates {

Result<int> trust(const QString &pemPath) {
    QFile file(pemPath);
    if (!file.open(QIODevice::ReadOnly))
        return Error(QStringLiteral("The extra CA file could not be read: ") + file.errorString() + QLatin1Char('.'),
                     QStringLiteral("TLS"));
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        return Error(QStringLiteral("The extra CA file holds no PEM certificate."), QStringLiteral("TLS"));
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
