#include "PeerNetwork.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <map>

namespace tovrel::PeerNetwork {

namespace {

// Managers that are never deleted, or not yet: held here so that they stay
// reachable (neither lost nor reported as leaked at exit).
std::map<Peer, QNetworkAccessManager *> &lasting() {
    static std::map<Peer, QNetworkAccessManager *> managers;
    return managers;
}

QList<QNetworkAccessManager *> &retiring() {
    static QList<QNetworkAccessManager *> managers;
    return managers;
}

} // namespace

QNetworkAccessManager &of(Peer peer) {
    QNetworkAccessManager *&manager = lasting()[peer];
    if (!manager)
        manager = new QNetworkAccessManager;
    return *manager;
}

void retire(QNetworkAccessManager *manager) {
    if (!manager)
        return;
    retiring().append(manager);
    // From the event loop, not here: retire() may be called inside a reply's
    // own finished() (a release that just ended) or from its holder's
    // destructor, where a reply deleted at once would pull the ground from
    // under the code that runs it, or resume a wait that finds its holder
    // half gone. By the time this runs, the holder is gone or done.
    QTimer::singleShot(0, manager, [manager] {
        const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        qDeleteAll(replies);
        // Port 0 takes no connection: the request fails as soon as the
        // manager's network thread gets to it, which it does only once it
        // is free.
        QNetworkRequest probe(QUrl(QStringLiteral("http://127.0.0.1:0/")));
        probe.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        QNetworkReply *answered = manager->get(probe);
        QObject::connect(answered, &QNetworkReply::finished, manager, [manager] {
            retiring().removeAll(manager);
            manager->deleteLater();
        });
    });
}

Owned own() {
    return Owned(new QNetworkAccessManager);
}

} // namespace tovrel::PeerNetwork
