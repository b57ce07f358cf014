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

    // A certificate for the DNS name `host`, signed by the CA that make()
    // left in `folder`: "<host>.pem" and "<host>.key" there. False, with
    // the reason in `error`, when openssl fails.
    static bool issue(const QString &folder, const QString &host, QString *error);
};
