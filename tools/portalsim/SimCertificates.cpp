#include "SimCertificates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {
// Long enough that a kept state folder's certificates outlive any working
// session with it; per-host certificates are issued anew on every start.
constexpr int caDays = 3650;
constexpr int serverDays = 825;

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
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", QString::number(caDays),
         "-subj", "/CN=portalsim CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
         "/CN=127.0.0.1"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.pem", "-days", QString::number(serverDays), "-extfile", "server.ext"},
    };
    for (const QStringList &step : steps)
        if (!run(openssl, step, folder, error))
            return std::nullopt;
    std::optional<SimCertificates> out = read(folder);
    if (!out)
        *error = QStringLiteral("the server certificate could not be read");
    return out;
}

std::optional<SimCertificates> SimCertificates::read(const QString &folder) {
    const QDir dir(folder);
    QFile caFile(dir.filePath(QStringLiteral("ca.pem")));
    QFile certFile(dir.filePath(QStringLiteral("server.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("server.key")));
    if (!caFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QSslCertificate ca(caFile.readAll(), QSsl::Pem);
    SimCertificates out{caFile.fileName(), QSslCertificate(certFile.readAll(), QSsl::Pem),
                        QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem)};
    if (ca.isNull() || out.certificate.isNull() || out.key.isNull())
        return std::nullopt;
    return out;
}

std::optional<SimCertificates> SimCertificates::keep(const QString &folder, QString *error) {
    // A day's margin, so a certificate does not run out during a session.
    const QDateTime soon = QDateTime::currentDateTimeUtc().addDays(1);
    if (std::optional<SimCertificates> kept = read(folder)) {
        QFile caFile(kept->caPath);
        const QSslCertificate ca = caFile.open(QIODevice::ReadOnly) ? QSslCertificate(caFile.readAll(), QSsl::Pem)
                                                                    : QSslCertificate();
        if (!ca.isNull() && ca.expiryDate() > soon && kept->certificate.expiryDate() > soon &&
            kept->certificate.issuerInfo(QSslCertificate::CommonName) == ca.subjectInfo(QSslCertificate::CommonName))
            return kept;
    }
    return make(folder, error);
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
