#include "SimCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {
bool run(const QString &openssl, const QStringList &args, const QString &folder, QString *error) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(openssl, args);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("openssl ") + args.value(0) + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}
} // namespace

std::optional<SimCertificates> SimCertificates::make(const QString &folder, QString *error) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *error = QStringLiteral("openssl is not installed");
        return std::nullopt;
    }
    const QDir dir(folder);
    QFile ext(dir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = ext.errorString();
        return std::nullopt;
    }
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
              "basicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n");
    ext.close();
    const QStringList steps[] = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
         "-subj", "/CN=portalsim CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
         "/CN=127.0.0.1"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.pem", "-days", "3", "-extfile", "server.ext"},
    };
    for (const QStringList &step : steps)
        if (!run(openssl, step, folder, error))
            return std::nullopt;
    QFile certFile(dir.filePath(QStringLiteral("server.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("server.key")));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the server certificate could not be read");
        return std::nullopt;
    }
    SimCertificates out{dir.filePath(QStringLiteral("ca.pem")), QSslCertificate(certFile.readAll(), QSsl::Pem),
                        QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem)};
    if (out.certificate.isNull() || out.key.isNull()) {
        *error = QStringLiteral("the server certificate could not be read");
        return std::nullopt;
    }
    return out;
}
