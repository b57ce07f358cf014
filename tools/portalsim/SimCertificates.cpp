#include "SimCertificates.h"

#include "core/SmallFile.h"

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
// Far above any certificate or key openssl writes here.
constexpr qint64 pemLimit = 1 << 20;

// A PEM file of the folder, read without waiting on what stands at its name
// (a kept folder lies under the user's state folder); empty when it is no
// small regular file.
QByteArray pem(const QDir &dir, const QString &name) {
    const tovrel::SmallFile file = tovrel::SmallFile::read(dir.filePath(name), pemLimit);
    return file.ok() ? file.bytes : QByteArray();
}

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
    // Made anew: whatever stands at an output's name goes first, so openssl
    // never writes into a FIFO (and waits there for a reader).
    for (const char *name : {"server.ext", "ca.key", "ca.pem", "ca.srl", "server.key", "server.csr", "server.pem"})
        QFile::remove(dir.filePath(QString::fromLatin1(name)));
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
    const QSslCertificate ca(pem(dir, QStringLiteral("ca.pem")), QSsl::Pem);
    SimCertificates out{dir.filePath(QStringLiteral("ca.pem")), QSslCertificate(pem(dir, QStringLiteral("server.pem")), QSsl::Pem),
                        QSslKey(pem(dir, QStringLiteral("server.key")), QSsl::Rsa, QSsl::Pem)};
    if (ca.isNull() || out.certificate.isNull() || out.key.isNull())
        return std::nullopt;
    return out;
}

std::optional<SimCertificates> SimCertificates::keep(const QString &folder, QString *error) {
    // A day's margin, so a certificate does not run out during a session.
    const QDateTime soon = QDateTime::currentDateTimeUtc().addDays(1);
    if (std::optional<SimCertificates> kept = read(folder)) {
        const QSslCertificate ca(pem(QDir(folder), QStringLiteral("ca.pem")), QSsl::Pem);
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
