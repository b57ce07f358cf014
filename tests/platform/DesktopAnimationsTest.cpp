// Runs inside a D-Bus session of its own (see CMakeLists.txt), where a fake
// settings portal on a second connection answers as the desktop's would;
// skips when the machine has no dbus-run-session.

#include "platform/DesktopAnimations.h"
#include "support/Patience.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace tovrel;

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString gnome = QStringLiteral("org.gnome.desktop.interface");
const QString key = QStringLiteral("enable-animations");

// Stands in for xdg-desktop-portal's settings interface. Read answers the
// value wrapped twice, as the portal does for older callers.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant animations; // invalid: the desktop has no such setting
    int reads = 0;

    void change(const QString &nameSpace, const QString &name, const QVariant &value) {
        Q_EMIT SettingChanged(nameSpace, name, QDBusVariant(value));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &name) {
        ++reads;
        if (nameSpace != gnome || name != key || !animations.isValid()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &name, const QDBusVariant &value);
};

} // namespace

class DesktopAnimationsTest : public QObject {
    Q_OBJECT

    QDBusConnection portalBus{QStringLiteral("none")};
    // The shared session connection holds signals back until the event loop
    // runs exec(), which a test never does: the client gets its own.
    QDBusConnection clientBus{QStringLiteral("none")};
    FakeSettingsPortal *portal = nullptr;

    void startPortal(const QVariant &animations) {
        portal = new FakeSettingsPortal;
        portal->animations = animations;
        QVERIFY(portalBus.registerObject(path, portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(portalBus.registerService(service));
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsSet("TOVREL_NO_SESSION_BUS"))
            QSKIP("dbus-run-session is not installed");
        portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        QVERIFY(portalBus.isConnected());
        clientBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        QVERIFY(clientBus.isConnected());
    }
    void cleanup() {
        if (portal) {
            portalBus.unregisterService(service);
            portalBus.unregisterObject(path);
            delete portal;
            portal = nullptr;
        }
    }

    // Read at start, then every change the portal announces for this key.
    void followsTheSetting() {
        startPortal(false);
        PortalDesktopAnimations animations(clientBus);
        QSignalSpy changed(&animations, &DesktopAnimations::enabledChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!animations.enabled(), test::kPatienceMs);
        QCOMPARE(portal->reads, 1);
        QCOMPARE(changed.size(), 1);

        portal->change(gnome, key, true);
        QTRY_VERIFY_WITH_TIMEOUT(animations.enabled(), test::kPatienceMs);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().at(0).toBool(), true);

        // Other keys, and a value of another type, are not this setting.
        portal->change(gnome, QStringLiteral("gtk-theme"), false);
        portal->change(QStringLiteral("org.freedesktop.appearance"), key, false);
        portal->change(gnome, key, QStringLiteral("false"));
        portal->change(gnome, key, false);
        QTRY_VERIFY_WITH_TIMEOUT(!animations.enabled(), test::kPatienceMs);
        QCOMPARE(changed.size(), 3);
    }

    // No portal, or a desktop without the setting: animations stay on.
    void withoutTheSettingAnimationsStayOn_data() {
        QTest::addColumn<bool>("portalRuns");
        QTest::newRow("no portal") << false;
        QTest::newRow("no such setting") << true;
    }
    void withoutTheSettingAnimationsStayOn() {
        QFETCH(bool, portalRuns);
        if (portalRuns)
            startPortal(QVariant());
        PortalDesktopAnimations animations(clientBus);
        QSignalSpy changed(&animations, &DesktopAnimations::enabledChanged);
        if (portalRuns)
            QTRY_COMPARE_WITH_TIMEOUT(portal->reads, 1, test::kPatienceMs);
        QTest::qWait(50); // lets the refusal come back
        QVERIFY(animations.enabled());
        QCOMPARE(changed.size(), 0);
    }
};

QTEST_GUILESS_MAIN(DesktopAnimationsTest)
#include "DesktopAnimationsTest.moc"
