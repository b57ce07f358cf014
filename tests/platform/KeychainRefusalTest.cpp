#include "platform/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QTest>

using namespace tovrel;

// What the user reads when the desktop's keyring refuses: what happened and
// what to do about it, in the desktop's own words.
class KeychainRefusalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusal_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("sentence");
        const QString remedy = QStringLiteral("Unlock your login keyring (or start one, such as GNOME Keyring) and try again.");
        QTest::newRow("locked") << int(QKeychain::AccessDenied) << "Cannot create an item in a locked collection"
                                << "The keyring is locked or refused access. " + remedy;
        QTest::newRow("unlock declined") << int(QKeychain::AccessDeniedByUser) << "Prompt dismissed"
                                         << "The keyring is locked or refused access. " + remedy;
        QTest::newRow("no keyring") << int(QKeychain::NoBackendAvailable) << "" << "No keyring is running. " + remedy;
        QTest::newRow("no service on the bus")
            << int(QKeychain::OtherError) << "The name org.freedesktop.secrets was not provided by any .service files"
            << "The keyring refused the request: The name org.freedesktop.secrets was not provided by any .service "
               "files. " + remedy;
        QTest::newRow("detail with its own full stop") << int(QKeychain::OtherError) << "Broken. "
                                                       << "The keyring refused the request: Broken. " + remedy;
        QTest::newRow("no detail") << int(QKeychain::OtherError) << "" << "The keyring refused the request. " + remedy;
    }
    void refusal() {
        QFETCH(int, code);
        QFETCH(QString, detail);
        QFETCH(QString, sentence);
        const QString said = KeychainSecretStore::refusal(code, detail);
        QCOMPARE(said, sentence);
        QVERIFY(!said.contains(QLatin1String("Keychain"), Qt::CaseInsensitive));
    }
};

QTEST_GUILESS_MAIN(KeychainRefusalTest)
#include "KeychainRefusalTest.moc"
