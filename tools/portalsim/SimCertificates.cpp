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

// The extensions of a server certificate for `names` (openssl's
// subjectAltName form).
bool writeExtensions(const QString &path, const QByteArray &names, QString *error) {
    QFile ext(path);
    if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = ext.errorString();
        return false;
    }
    ext.write("subjectAltName=" + names + "\n"
              "basicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n");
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
    if (!writeExtensions(dir.filePath(QStringLiteral("server.ext")), "IP:127.0.0.1,DNS:localhost", error))
        return std::nullopt;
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

bool SimCertificates::issue(const QString &folder, const QString &host, QString *error) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *error = QStringLiteral("openssl is not installed");
        return false;
    }
    const QDir dir(folder);
    const QString ext = host + QStringLiteral(".ext");
    if (!writeExtensions(dir.filePath(ext), "DNS:" + host.toLatin1(), error))
        return false;
    const QStringList steps[] = {
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", host + ".key", "-out", host + ".csr", "-subj",
         "/CN=" + host},
        {"x509", "-req", "-in", host + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         host + ".pem", "-days", "3", "-extfile", ext},
    };
    for (const QStringList &step : steps)
        if (!run(openssl, step, folder, error))
            return false;
    return true;
}
