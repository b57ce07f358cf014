// Runs inside its own D-Bus session with a real gnome-keyring (see
// CMakeLists.txt); skips when the machine has no dbus-run-session.

#include "platform/DBusNotificationCenter.h"
#include "platform/Desktop.h"
#include "platform/KeychainSecretStore.h"
#include "support/Await.h"
#include "support/Patience.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// Stands in for the desktop's notification server.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Holds the arguments the tests check; icon, actions and timeout are dropped. Notify() fills
    // it by position, so the order of these members must match the order in its append() call.
    struct Call {
        QString app, title, body;
        uint replaces = 0;
        QVariantMap hints;
    };
    QList<Call> calls;

public Q_SLOTS:
    // QtDBus finds this slot by its name and parameter types, so the unused parameters must stay
    // for incoming calls to match. The returned id is the number of calls so far: 1 for the first,
    // 2 for the second, so never the 0 that stands for no notification.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout) {
        calls.append({app, summary, body, replaces, hints});
        return uint(calls.size());
    }
};

// Stands in for the desktop's file manager.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // URIs from each ShowItems() call are appended, so a repeated call would show up as extra
    // entries.
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId) { shown += uris; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, which is what keeps the
// keyring-locking test after the round trip. The fakes live on the same session bus connection as
// the code under test, and each test that claims a well-known name gives it up at its end.
class SessionBusTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase() skips every test of the class, so none of them touches a
        // missing bus.
        if (qEnvironmentVariableIsSet("TOVREL_NO_SESSION_BUS"))
            QSKIP("dbus-run-session is not installed");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void keychainRoundTrip() {
        // The keyring daemon forks before it takes its name on the bus: on a
        // busy machine that can come a moment after the test starts.
        QTRY_VERIFY2_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")),
            "gnome-keyring is not serving secrets on this bus", test::kPatienceMs);
        KeychainSecretStore store;
        const QString service = QStringLiteral("com.kestrelgrove.test");
        const QString account = QStringLiteral("farmAPIToken");

        // A missing secret is a successful read with an empty optional, not an error, so both
        // layers are checked.
        auto none = await(store.read(service, account));
        QVERIFY2(none.ok(), qPrintable(none.message()));
        QVERIFY(!none->has_value());

        QVERIFY(await(store.write(service, account, QByteArray("first"))).ok());
        // The length is explicit: t, o, k, C3, A9 and the line feed make 6 bytes. The non-ASCII
        // pair and the trailing line feed would expose a store that trims or re-encodes. Writing
        // under the same service and account must replace "first".
        const QByteArray binary("tok\xc3\xa9\n", 6);
        const Status replaced = await(store.write(service, account, binary));
        QVERIFY2(replaced.ok(), qPrintable(replaced.message()));
        auto back = await(store.read(service, account));
        QVERIFY2(back.ok(), qPrintable(back.message()));
        // With value_or() a lost secret fails the comparison instead of reading an empty optional.
        QCOMPARE(back->value_or(QByteArray()), binary);

        QVERIFY(await(store.remove(service, account)).ok());
        QVERIFY(!await(store.read(service, account))->has_value());
        // Removing what is not there counts as removed.
        QVERIFY(await(store.remove(service, account)).ok());
    }

    void notificationsReachTheServer() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        FakeNotificationServer server;
        // The object is registered before the name is claimed, so whoever sees the name on the bus
        // can already reach the object.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        DBusNotificationCenter center(bus);
        center.requestAuthorization();
        center.add(QStringLiteral("ID-1"), QStringLiteral("Device quarantined"), QStringLiteral("Alpha quarantined"), true);
        center.add(QStringLiteral("ID-2"), QStringLiteral("Device recovered"), QStringLiteral("Alpha recovered"), false);
        // Waits with the event loop running until both calls have arrived; only then is it valid
        // to index the list.
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2, test::kPatienceMs);
        QCOMPARE(server.calls[0].title, QStringLiteral("Device quarantined"));
        QCOMPARE(server.calls[0].body, QStringLiteral("Alpha quarantined"));
        // The body is markup to a server that offers it: a name's link or
        // image arrives as the characters it is made of.
        center.add(QStringLiteral("ID-3"), QStringLiteral("Device quarantined"),
                   QStringLiteral("<a href=\"https://x.example\">Alpha</a> & <img src=file:///etc/hostname>"), true);
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 3, test::kPatienceMs);
        QCOMPARE(server.calls[2].body,
                 QStringLiteral("&lt;a href=&quot;https://x.example&quot;&gt;Alpha&lt;/a&gt; &amp; &lt;img src=file:///etc/hostname&gt;"));
        // Zero asks the server for a new notification rather than the replacement of an earlier
        // one.
        QCOMPARE(server.calls[0].replaces, 0u);
        // The last argument of add() decides the hints: true gives the warning sound and urgency 2
        // (critical), false gives no sound and urgency 1 (normal).
        QCOMPARE(server.calls[0].hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("dialog-warning"));
        QCOMPARE(server.calls[0].hints.value(QStringLiteral("urgency")).toInt(), 2);
        QVERIFY(!server.calls[1].hints.contains(QStringLiteral("sound-name")));
        QCOMPARE(server.calls[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    // A phone named with markup reaches the server as text: servers read a
    // body as markup, so bold text, a link or an image from a file must
    // arrive escaped. The summary is plain text by the standard.
    void notificationBodiesCarryTextNotMarkup() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        FakeNotificationServer server;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        DBusNotificationCenter center(bus);
        // Mixes tags, quoted attributes and a bare ampersand. Each must be escaped exactly once:
        // "& co" arrives as "&amp; co", and the quotes as "&quot;".
        const QString name = QStringLiteral("<b>Alpha</b> <a href=\"https://x.example\">tap</a> <img src=\"file:///etc/passwd\"/> & co");
        // The fake server is new in this test, so its count starts again and this call is at index
        // 0.
        center.add(QStringLiteral("ID-3"), QStringLiteral("Device quarantined"),
                   name + QStringLiteral(" quarantined after repeated health failures"), true);
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, test::kPatienceMs);
        QCOMPARE(server.calls[0].title, QStringLiteral("Device quarantined"));
        QCOMPARE(server.calls[0].body,
                 QStringLiteral("&lt;b&gt;Alpha&lt;/b&gt; &lt;a href=&quot;https://x.example&quot;&gt;tap&lt;/a&gt; "
                                "&lt;img src=&quot;file:///etc/passwd&quot;/&gt; &amp; co quarantined after repeated "
                                "health failures"));
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    // Revealing selects the file in the file manager; the file itself is
    // never opened.
    void revealSelectsTheFile() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        FakeFileManager manager;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        LiveDesktop desktop;
        desktop.reveal(QStringLiteral("/tmp/shots/iPhone 01.png"));
        // The space stays a space in the URI rather than becoming %20. There is no waiting here,
        // so the test relies on the call having been delivered by the time reveal() returns.
        QCOMPARE(manager.shown, QStringList{QStringLiteral("file:///tmp/shots/iPhone 01.png")});
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    // Runs last: it locks the session's keyring, which cannot be unlocked
    // again without a prompt.
    void lockedKeyringSaysWhatToDo() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Asks the Secret Service which collection the alias "default" points to, so the test need
        // not assume its object path.
        QDBusMessage alias = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
        alias << QStringLiteral("default");
        const QDBusMessage collection = bus.call(alias);
        // An error or a timeout would give another message type, and the path taken from the first
        // argument below would then be meaningless.
        QCOMPARE(collection.type(), QDBusMessage::ReplyMessage);
        QDBusMessage lock = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        // Lock takes an array of object paths, so the single path is wrapped in a typed list; a
        // bare path would have the wrong D-Bus signature.
        lock << QVariant::fromValue(QList<QDBusObjectPath>{qvariant_cast<QDBusObjectPath>(collection.arguments().value(0))});
        QCOMPARE(bus.call(lock).type(), QDBusMessage::ReplyMessage);

        KeychainSecretStore store;
        const Status written = await(store.write(QStringLiteral("com.kestrelgrove.test"), QStringLiteral("locked"), "x"));
        QVERIFY(!written.ok());
        // The whole text is compared, so a change to the wording in the store has to be made here
        // too.
        QCOMPARE(written.message(), QStringLiteral("The keyring is locked or refused access. Unlock your login keyring "
                                                   "(or start one, such as GNOME Keyring) and try again."));
    }
};

// Supplies main() with a QCoreApplication: the event loop that D-Bus needs, without a display.
QTEST_GUILESS_MAIN(SessionBusTest)
#include "SessionBusTest.moc"
