#pragma once

#include "farm/DeviceInfo.h"
#include "farm/LeaseAPI.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class DeviceLease;
class HeldLeases;
class LeaseAffirming;
class Sleeper;
class WDAControl;

// What the controllable live screen of one phone decides, free of widgets:
// the claim of the control lease, the one current WebDriverAgent client,
// the tap ring, the keys of the control bar and screenshots.
//
// Claiming is explicit: the click that takes the lease sends no gesture.
// There is always exactly one current control; a new one is made when the
// lease becomes held and when the phone's WebDriverAgent port changes, and
// the one replaced is retired. Failures show in place (the ring, the hint),
// never as messages. Main thread only.
class InteractiveScreenModel : public QObject {
    Q_OBJECT
public:
    // The keys of the control bar, in the order shown.
    enum class Key { Back, Home, AppSwitcher, Applications, Screenshot, SwipeUp, SwipeDown, SwipeLeft, SwipeRight };
    struct KeyButton {
        Key key;
        QString symbol;
        QString tooltip;
        QString label; // accessibility
        bool dividerBefore = false;
    };
    struct Swipe {
        double x0, y0, x1, y1;
    };
    struct Flash {
        QPointF point; // in the screen area's own points
        bool failed = false;
    };

    struct Ports {
        LeaseAPISending *leaseApi = nullptr; // the farm client
        HeldLeases *heldLeases = nullptr;    // what quitting gives back; none: the lease is not among them
        Sleeper *sleeper = nullptr;          // lease heartbeat and tap ring; none: the system's
        // Makes the WebDriverAgent client of a port; none: the real one.
        std::function<std::shared_ptr<WDAControl>(int port, std::shared_ptr<LeaseAffirming> authority)> makeControl;
        QString screenshotFolder;            // empty: the user's Pictures folder, "kestrelgrove"
        std::function<QDateTime()> now;      // none: the current local time
        std::function<void(const QString &path)> reveal; // none: the desktop's file manager
    };

    static constexpr double defaultAspect = 6.0 / 13.0;
    static constexpr int buttonSwipeMs = 250;
    static constexpr int ringMs = 280;
    static constexpr int failedRingMs = 500;

    InteractiveScreenModel(DeviceInfo device, Ports ports, QObject *parent = nullptr);
    ~InteractiveScreenModel() override;

    const DeviceInfo &device() const { return m_device; }
    // A new poll of the phone: reacts to a new status and a new port.
    void setDevice(DeviceInfo device);

    bool isHeld() const { return m_held; }
    bool isClaiming() const { return m_claiming; }
    bool isAndroid() const { return isAndroid(m_device); }
    static bool isAndroid(const DeviceInfo &device);
    // The click on the screen and the "Take control" button can claim.
    bool canClaim() const { return m_device.status == QLatin1String("ready") && !m_claiming; }
    // "agent driving — manual control paused" over the screen.
    bool showsAgentChip() const { return m_device.status == QLatin1String("busy") && !m_held; }

    QString claimHint() const { return claimHint(m_device.status, m_claiming, m_held); }
    // Why the last press of "Take control" could not even be sent (the
    // phone's key cannot be put in a farm request): said where the operator
    // pressed. Nothing once a claim could be sent.
    const std::optional<QString> &claimFailure() const { return m_claimFailure; }
    static QString claimHint(const QString &status, bool claiming, bool held);
    // The hover label's symbol: an open invitation or a refusal.
    static QString hintSymbol(const QString &status, bool claiming);
    static QString takeControlTooltip(const QString &status);
    static QList<KeyButton> keyButtons(bool android);
    static Swipe swipeOf(Key key);

    // Screenshots: "<name>-<stamp>.png", the name with path separators and
    // control characters turned into "-".
    static QString stamp(const QDateTime &at);
    static QString screenshotBaseName(const QString &deviceName, const QString &stamp);
    // The first of "<base>.png", "<base>-2.png", ... that does not exist.
    static QString freeScreenshotPath(const QString &folder, const QString &baseName);
    QString screenshotFolder() const;

    DeviceLease *lease() const { return m_lease.get(); }
    WDAControl *control() const { return m_control.get(); }
    const std::optional<Flash> &flash() const { return m_flash; }

    // The view came on screen: the lease is made once, the first control
    // replaced by one without authority.
    void appear();
    // The view left the screen: a held lease is given back; a claim still in
    // flight gives its grant back when it arrives.
    void disappear();

    void takeControl();
    void dropLease();

    // Pointer input while held, normalised to the screen (0..1).
    void tap(QPointF normalised, QSizeF area);
    void swipe(double x0, double y0, double x1, double y1, int ms, QList<QPointF> waypoints);
    void scroll(double dy);
    void pinch(double scale);
    // Sends the text as typed (nothing trimmed); false for an empty text.
    bool sendTyping(const QString &text);
    void press(Key key);
    void saveScreenshot();
    void flashAt(QPointF point, bool failed);

Q_SIGNALS:
    void changed();
    void flashChanged();
    void screenshotSaved(const QString &path);

private:
    void setHeld(bool held);
    void setClaiming(bool claiming);
    void replaceControl(int port);
    void retireControl();
    void onLost();
    Sleeper &sleeper() const;

    static QCoro::Task<void> claim(QPointer<InteractiveScreenModel> self, std::shared_ptr<DeviceLease> lease,
                                   quint64 generation);
    static QCoro::Task<void> affirmAfterStatus(QPointer<InteractiveScreenModel> self,
                                               std::shared_ptr<DeviceLease> lease, quint64 generation);
    static QCoro::Task<void> runTap(QPointer<InteractiveScreenModel> self, std::shared_ptr<WDAControl> control,
                                    QPointF normalised, QPointF at);
    static QCoro::Task<void> clearFlashLater(QPointer<InteractiveScreenModel> self, Sleeper *sleeper, int ms);
    static QCoro::Task<void> shoot(QPointer<InteractiveScreenModel> self, std::shared_ptr<WDAControl> control,
                                   QString name);

    DeviceInfo m_device;
    Ports m_ports;
    std::shared_ptr<DeviceLease> m_lease;
    std::shared_ptr<WDAControl> m_control;
    bool m_held = false;
    bool m_claiming = false;
    bool m_appeared = false;
    // Counts claims, so the answer to one the view gave up on changes nothing.
    quint64 m_claimGeneration = 0;
    std::optional<Flash> m_flash;
    std::optional<QString> m_claimFailure;
};

} // namespace tovrel
