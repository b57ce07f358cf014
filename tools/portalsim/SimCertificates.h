#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made with the openssl command line in a folder. Clients trust
// the simulator by trusting caPath.
struct SimCertificates {
    QString caPath;
    QSslCertificate certificate;
    QSslKey key;

    // Nothing, with the reason in `error`, when openssl is missing or fails.
    static std::optional<SimCertificates> make(const QString &folder, QString *error);
    // The CA and server certificate make() left in `folder` when they are
    // still good for a day, else new ones: a browser's exception for the
    // server certificate, and the app's trust in the CA file, hold as long
    // as the folder does.
    static std::optional<SimCertificates> keep(const QString &folder, QString *error);

    // A certificate for the DNS name `host`, signed by the CA that make()
    // left in `folder`: "<host>.pem" and "<host>.key" there. False, with
    // the reason in `error`, when openssl fails.
    static bool issue(const QString &folder, const QString &host, QString *error);

private:
    static std::optional<SimCertificates> read(const QString &folder);
};
