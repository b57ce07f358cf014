/*
 * Turns an operator's clicks into a leased hold on one phone and forwards gestures, keys, typing
 * and screenshots to it while keeping the state a view draws. appear() creates the lease,
 * takeControl() asks for it in a coroutine, and a grant goes through setHeld(), which swaps in a
 * control that carries the lease as its authority. Losing or dropping the hold retires that
 * control. Work that waits on the phone or the farm runs in coroutines that hold the control or
 * lease by shared pointer and the model by QPointer, so the model may be destroyed meanwhile. A
 * claim counter tells a late answer for an old hold from one for the present hold.
 */
#include "screens/InteractiveScreenModel.h"

#include "core/Characters.h"
#include "core/Clock.h"
#include "core/ShownText.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "screens/DeviceLease.h"
#include "screens/WDAControl.h"

#include "platform/Desktop.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>

namespace tovrel {

Q_LOGGING_CATEGORY(lcScreen, "io.quorvane.kestrelgrove.screens")

namespace {

// Texts and paths built outside the coroutines (string literals inside a
// coroutine body trip g++ 12).
QString shotFailed(const QString &name) { return QStringLiteral("screenshot failed for ") + name; }
QString saveFailed(const QString &why) { return QStringLiteral("screenshot save failed: ") + why; }

// A file name longer than this is refused by common file systems (255
// bytes); the stamp and suffix need the rest.
constexpr qsizetype kMaxNameChars = 120;

// Path separators of both kinds count, so a phone name can never lead out of the folder. Other
// characters, letters of any script included, stay as they are.
bool unsafeInFileName(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:       // NUL, newlines, escapes
    case QChar::Other_Format:        // direction overrides that disguise a name
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == QLatin1Char('/') || c == QLatin1Char('\\');
    }
}

// Copied out of the model before the phone is asked for its picture, so the save can finish after
// the model is gone.
struct ShotPlan {
    QString folder;
    std::function<QDateTime()> now;
    std::function<void(const QString &)> reveal;
};

// Writes `bytes` to a fresh file of the folder; an existing file is never
// replaced, not even one that appears between the check and the write.
std::optional<QString> writeShot(const ShotPlan &plan, const QString &name, const QByteArray &bytes) {
    // The result is not checked here: a missing folder makes open() fail while the path does not
    // exist, which ends the loop with that error.
    QDir().mkpath(plan.folder); // a failure shows in the write below
    const QString stamp = InteractiveScreenModel::stamp(plan.now ? plan.now() : QDateTime::currentDateTime());
    const QString base = InteractiveScreenModel::screenshotBaseName(name, stamp);
    QString error;
    // Each round asks for a free path again, so a name lost to another writer leads to the next
    // number. The limit keeps a folder that others fill at the same time from holding the caller
    // here for good.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = InteractiveScreenModel::freeScreenshotPath(plan.folder, base);
        QFile file(path);
        // NewOnly makes the check and the creation one step: open() fails if the file is there,
        // where plain WriteOnly would empty it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            error = file.errorString();
            // An existing path means the name was taken after freeScreenshotPath() looked, which
            // is worth another try. A path that still does not exist means the folder or disk
            // refused, and another number would not help.
            if (QFileInfo::exists(path))
                continue; // taken meanwhile: the next number
            break;
        }
        // A short write or a failed flush, as on a full disk, removes the file, so no half picture
        // is left behind. The error text is read first because close() and remove() can reset it.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            error = file.errorString();
            file.close();
            file.remove();
            break;
        }
        file.close();
        return path;
    }
    qCWarning(lcScreen).noquote() << saveFailed(error);
    return std::nullopt;
}

} // namespace

// The first control gets no lease as authority, since nothing is held yet. It exists from the
// start so that the input methods find a control even before appear().
InteractiveScreenModel::InteractiveScreenModel(DeviceInfo device, Ports ports, QObject *parent)
    : QObject(parent), m_device(std::move(device)), m_ports(std::move(ports)) {
    if (!m_ports.makeControl)
        m_ports.makeControl = [](int port, std::shared_ptr<LeaseAffirming> authority) {
            return std::make_shared<WDAControl>(port, std::move(authority));
        };
    m_control = m_ports.makeControl(int(m_device.wdaPort), nullptr);
}

// If the phone was held, disappear() has already retired the control through setHeld(false), so
// retire() is called on it a second time here and has to bear that.
InteractiveScreenModel::~InteractiveScreenModel() {
    // Going away counts as leaving the screen: nothing stays leased to nobody.
    disappear();
    if (m_control)
        m_control->retire();
}

Sleeper &InteractiveScreenModel::sleeper() const {
    return m_ports.sleeper ? *m_ports.sleeper : Sleeper::system();
}

// A phone that reports no platform counts as an iOS one and gets the shorter row of keys.
bool InteractiveScreenModel::isAndroid(const DeviceInfo &device) {
    return device.platform.value_or(QStringLiteral("ios")) == QLatin1String("android");
}

// The order decides: a claim under way hides the status, whatever it is. "busy" reads as in use
// elsewhere only while this model does not hold the phone, because its own hold can make the phone
// busy too.
QString InteractiveScreenModel::claimHint(const QString &status, bool claiming, bool held) {
    if (claiming)
        return QStringLiteral("Taking control\u2026");
    if (status == QLatin1String("ready"))
        return QStringLiteral("Click to take control");
    if (status == QLatin1String("busy") && !held)
        return QStringLiteral("In use \u2014 release it there first");
    return QStringLiteral("Not ready \u2014 ") + ShownText::inSentence(status, 32);
}

QString InteractiveScreenModel::hintSymbol(const QString &status, bool claiming) {
    return status == QLatin1String("ready") || claiming ? QStringLiteral("lock.fill") : QStringLiteral("lock.slash");
}

QString InteractiveScreenModel::takeControlTooltip(const QString &status) {
    return status == QLatin1String("ready") ? QStringLiteral("Lease the device for interactive control")
                                            : QStringLiteral("Device is leased or busy \u2014 release it there first");
}

// The list is in the order the buttons are shown. Android has nine keys, iOS seven, without Back
// and Applications. The trailing true on "Swipe up" puts a divider before the swipes.
QList<InteractiveScreenModel::KeyButton> InteractiveScreenModel::keyButtons(bool android) {
    QList<KeyButton> keys;
    if (android)
        keys.append({Key::Back, QStringLiteral("chevron.backward"), QStringLiteral("Back"), QStringLiteral("Back")});
    keys.append({Key::Home, QStringLiteral("house"), QStringLiteral("Home"), QStringLiteral("Home")});
    keys.append({Key::AppSwitcher, QStringLiteral("square.on.square"), QStringLiteral("App Switcher"),
                 QStringLiteral("App Switcher")});
    if (android)
        keys.append({Key::Applications, QStringLiteral("square.grid.2x2"), QStringLiteral("Applications"),
                     QStringLiteral("Applications")});
    keys.append({Key::Screenshot, QStringLiteral("camera"), QStringLiteral("Screenshot \u2192 Pictures folder"),
                 QStringLiteral("Screenshot")});
    keys.append({Key::SwipeUp, QStringLiteral("arrow.up"), QStringLiteral("Swipe up"), QStringLiteral("Swipe up"), true});
    keys.append({Key::SwipeDown, QStringLiteral("arrow.down"), QStringLiteral("Swipe down"), QStringLiteral("Swipe down")});
    keys.append({Key::SwipeLeft, QStringLiteral("arrow.left"), QStringLiteral("Swipe left"), QStringLiteral("Swipe left")});
    keys.append({Key::SwipeRight, QStringLiteral("arrow.right"), QStringLiteral("Swipe right"),
                 QStringLiteral("Swipe right")});
    return keys;
}

// Start and end are fractions of the screen with y growing downwards: up runs from y 0.72 to 0.28,
// a stroke over 44 percent of the height along the middle. Keys that are no swipe give a stroke of
// no length.
InteractiveScreenModel::Swipe InteractiveScreenModel::swipeOf(Key key) {
    switch (key) {
    case Key::SwipeUp: return {0.5, 0.72, 0.5, 0.28};
    case Key::SwipeDown: return {0.5, 0.28, 0.5, 0.72};
    case Key::SwipeLeft: return {0.72, 0.5, 0.28, 0.5};
    case Key::SwipeRight: return {0.28, 0.5, 0.72, 0.5};
    default: return {0.5, 0.5, 0.5, 0.5};
    }
}

// Hyphens stand where a time has colons, which some file systems refuse, and the fields run from
// year to second, so names of one phone sort by time. Two shots within a second share a stamp and
// are told apart by number.
QString InteractiveScreenModel::stamp(const QDateTime &at) {
    return at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

// Only the phone's name is shortened and cleaned; the stamp is added after the cut and so is kept
// whole. A phone called "a/b" gives "a-b-" and the stamp.
QString InteractiveScreenModel::screenshotBaseName(const QString &deviceName, const QString &stamp) {
    // Cut between characters: never half of a pair of surrogates in a file name.
    QString name = deviceName.left(Characters::boundaryAtOrBefore(deviceName, kMaxNameChars));
    for (QChar &c : name)
        if (unsafeInFileName(c))
            c = QLatin1Char('-');
    return name + QLatin1Char('-') + stamp;
}

// The first name has no number and the next is 2: base.png, base-2.png, base-3.png. The path is
// free only at the time of the look, so the writer must still refuse to replace a file.
QString InteractiveScreenModel::freeScreenshotPath(const QString &folder, const QString &baseName) {
    const QDir dir(folder);
    QString path = dir.filePath(baseName + QStringLiteral(".png"));
    // exists() follows links and says no for one whose target is gone, so the link itself is
    // tested too; otherwise a dangling link would pass for a free name.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(baseName + QLatin1Char('-') + QString::number(n) + QStringLiteral(".png"));
    return path;
}

QString InteractiveScreenModel::screenshotFolder() const {
    if (!m_ports.screenshotFolder.isEmpty())
        return m_ports.screenshotFolder;
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/kestrelgrove");
}

// ---- lifecycle -------------------------------------------------------------

void InteractiveScreenModel::appear() {
    // The lease object is made once and kept when the view hides and shows again. Without a lease
    // API there is none, and takeControl() then does nothing.
    if (!m_lease && m_ports.leaseApi) {
        QPointer<InteractiveScreenModel> self(this);
        m_lease = std::make_shared<DeviceLease>(
            m_ports.leaseApi, m_device.key, 1.0 / 3.0,
            [self] {
                // The lease may speak from anywhere; its loss is handled here.
                if (!self)
                    return;
                // Queued even if the lease calls from this thread, so setHeld() and the signals it
                // sends never run in the middle of the lease's own work.
                QMetaObject::invokeMethod(
                    self.data(), [self] { if (self) self->onLost(); }, Qt::QueuedConnection);
            },
            m_ports.sleeper, m_ports.heldLeases);
    }
    m_appeared = true;
    // Leaving the screen may have retired the last control, so each appearance starts with a new
    // one.
    replaceControl(int(m_device.wdaPort));
}

// A claim in flight and a hold exclude each other, so at most one of the two parts has work to do;
// with neither, the call changes nothing.
void InteractiveScreenModel::disappear() {
    if (m_claiming && m_lease) {
        // The grant of the claim in flight has no holder any more: the lease
        // hands it straight back when it arrives.
        ++m_claimGeneration;
        m_lease->release();
        setClaiming(false);
    }
    dropLease();
}

void InteractiveScreenModel::setDevice(DeviceInfo device) {
    // The comparisons come before the move below, which overwrites the old values they need.
    const bool statusChanged = device.status != m_device.status;
    const bool portChanged = device.wdaPort != m_device.wdaPort;
    const bool changedAtAll = !(device == m_device);
    m_device = std::move(device);
    // A held phone that stops being busy may have lost its lease at the farm. The status alone
    // does not end the hold: the lease is asked, and only a no does.
    if (statusChanged && m_held && m_device.status != QLatin1String("busy") && m_lease)
        affirmAfterStatus(QPointer<InteractiveScreenModel>(this), m_lease, m_claimGeneration);
    if (portChanged)
        replaceControl(int(m_device.wdaPort));
    if (changedAtAll)
        Q_EMIT changed();
}

// Every change of m_held goes through here, so the control always changes with it and `changed` is
// sent once. The flag is set first because replaceControl() reads it to decide whether the new
// control gets the lease.
void InteractiveScreenModel::setHeld(bool held) {
    if (held == m_held)
        return;
    m_held = held;
    if (held)
        replaceControl(int(m_device.wdaPort));
    else
        retireControl();
    Q_EMIT changed();
}

void InteractiveScreenModel::setClaiming(bool claiming) {
    if (claiming == m_claiming)
        return;
    m_claiming = claiming;
    Q_EMIT changed();
}

// The successor is in place before the old control is retired, so m_control is not left empty.
// Coroutines still waiting on the old one keep it alive through their own pointer.
void InteractiveScreenModel::replaceControl(int port) {
    std::shared_ptr<WDAControl> old = std::move(m_control);
    std::shared_ptr<LeaseAffirming> authority;
    if (m_held && m_lease)
        authority = m_lease;
    m_control = m_ports.makeControl(port, std::move(authority));
    if (old)
        old->retire();
}

// The retired control stays in m_control, so a gesture that comes after the hold ended still has
// an object to call.
void InteractiveScreenModel::retireControl() {
    if (m_control)
        m_control->retire();
}

// The lease itself reported the loss, so unlike dropLease() this does not release it.
void InteractiveScreenModel::onLost() { setHeld(false); }

void InteractiveScreenModel::takeControl() {
    if (m_held || m_claiming || m_device.status != QLatin1String("ready") || !m_lease)
        return;
    // A key the farm client refuses is caught before any request is made, and the reason is kept
    // for the view to show. A later attempt without a refusal clears the old reason through the
    // same comparison.
    const std::optional<QString> refusal = FarmClient::keyRefusal(m_device.key);
    if (refusal != m_claimFailure) {
        m_claimFailure = refusal;
        Q_EMIT changed();
    }
    if (refusal)
        return;
    // Set before the call because a coroutine runs at once up to its first wait, and claim() gives
    // up if it finds m_claiming false.
    setClaiming(true);
    claim(QPointer<InteractiveScreenModel>(this), m_lease, ++m_claimGeneration);
}

QCoro::Task<void> InteractiveScreenModel::claim(QPointer<InteractiveScreenModel> self,
                                                std::shared_ptr<DeviceLease> lease, quint64 generation) {
    const bool granted = co_await lease->acquire();
    if (!self)
        co_return;
    if (self->m_claimGeneration != generation || !self->m_claiming) {
        // The view left while the farm answered; acquire() has handed any
        // grant back already, as the lease was released meanwhile.
        co_return;
    }
    // Cleared directly rather than through setClaiming(), so the view hears of the end of the
    // claim and the new hold in one signal and never draws a moment with neither.
    self->m_claiming = false;
    if (granted)
        self->setHeld(true);
    else
        Q_EMIT self->changed();
}

void InteractiveScreenModel::dropLease() {
    if (!m_held || !m_lease)
        return;
    // The control is retired before the lease goes back, so no further gesture is sent under a
    // lease that someone else may take next.
    setHeld(false);
    m_lease->release();
}

// For example, a hold of claim 3 is dropped and taken anew as claim 4: a late no for 3 finds the
// counter at 4 and is ignored. If it was dropped and not retaken, setHeld(false) finds nothing to
// change.
QCoro::Task<void> InteractiveScreenModel::affirmAfterStatus(QPointer<InteractiveScreenModel> self,
                                                            std::shared_ptr<DeviceLease> lease, quint64 generation) {
    const bool ok = co_await lease->affirm();
    // The answer speaks for the hold it was asked under: one dropped and
    // taken anew meanwhile is not ended by it.
    if (!ok && self && self->m_claimGeneration == generation)
        self->setHeld(false);
}

// ---- input -----------------------------------------------------------------

namespace {

// These helpers take the control by value, so it lives in the coroutine until the phone answers,
// even if the model replaces it or goes away. Their results are dropped; only a tap reports a
// failure on the screen.
QCoro::Task<void> runSwipe(std::shared_ptr<WDAControl> c, double x0, double y0, double x1, double y1, int ms,
                           QList<QPointF> waypoints) {
    co_await c->swipe(x0, y0, x1, y1, ms, std::move(waypoints));
}
QCoro::Task<void> runScroll(std::shared_ptr<WDAControl> c, double dy) { co_await c->scroll(dy); }
QCoro::Task<void> runPinch(std::shared_ptr<WDAControl> c, double scale) { co_await c->pinch(scale, 1.0); }
QCoro::Task<void> runType(std::shared_ptr<WDAControl> c, QString text) { co_await c->type(std::move(text)); }
QCoro::Task<void> runKey(std::shared_ptr<WDAControl> c, InteractiveScreenModel::Key key) {
    using Key = InteractiveScreenModel::Key;
    switch (key) {
    case Key::Back: co_await c->androidBack(); break;
    case Key::Home: co_await c->home(); break;
    case Key::AppSwitcher: co_await c->appSwitcher(); break;
    case Key::Applications: co_await c->androidApps(); break;
    // Screenshot and the swipes do not come here, as press() handles them itself.
    default: break;
    }
}

} // namespace

// The phone gets the fractions, while the ring needs a point in the view: 0.25 by 0.5 in an area
// of 400 by 800 is drawn at 100, 400. The ring shows at once, before the phone has answered.
void InteractiveScreenModel::tap(QPointF normalised, QSizeF area) {
    const QPointF at(normalised.x() * area.width(), normalised.y() * area.height());
    flashAt(at, false);
    runTap(QPointer<InteractiveScreenModel>(this), m_control, normalised, at);
}

QCoro::Task<void> InteractiveScreenModel::runTap(QPointer<InteractiveScreenModel> self,
                                                 std::shared_ptr<WDAControl> control, QPointF normalised,
                                                 QPointF at) {
    const bool confirmed = co_await control->tap(normalised.x(), normalised.y());
    // The failed ring goes where the tap was, even if a newer tap has moved the ring elsewhere
    // meanwhile.
    if (!confirmed && self)
        self->flashAt(at, true);
}

// There is one ring at a time, and a new one replaces the last. Earlier timers are not cancelled,
// so each ring adds one more that will clear whatever it finds.
void InteractiveScreenModel::flashAt(QPointF point, bool failed) {
    m_flash = Flash{point, failed};
    Q_EMIT flashChanged();
    clearFlashLater(QPointer<InteractiveScreenModel>(this), &sleeper(), failed ? failedRingMs : ringMs);
}

QCoro::Task<void> InteractiveScreenModel::clearFlashLater(QPointer<InteractiveScreenModel> self, Sleeper *sleeper,
                                                          int ms) {
    co_await sleeper->sleep(std::chrono::milliseconds(ms), self.data());
    // Whatever ring shows now goes: a newer tap's ring may end early.
    if (self && self->m_flash) {
        self->m_flash.reset();
        Q_EMIT self->flashChanged();
    }
}

void InteractiveScreenModel::swipe(double x0, double y0, double x1, double y1, int ms, QList<QPointF> waypoints) {
    runSwipe(m_control, x0, y0, x1, y1, ms, std::move(waypoints));
}

void InteractiveScreenModel::scroll(double dy) { runScroll(m_control, dy); }

void InteractiveScreenModel::pinch(double scale) { runPinch(m_control, scale); }

// True means the text was handed to the control, not that the phone typed it; the view empties its
// field on true. Empty text starts nothing.
bool InteractiveScreenModel::sendTyping(const QString &text) {
    if (text.isEmpty())
        return false;
    runType(m_control, text);
    return true;
}

void InteractiveScreenModel::press(Key key) {
    switch (key) {
    case Key::Screenshot:
        saveScreenshot();
        return;
    case Key::SwipeUp:
    case Key::SwipeDown:
    case Key::SwipeLeft:
    case Key::SwipeRight: {
        const Swipe s = swipeOf(key);
        swipe(s.x0, s.y0, s.x1, s.y1, buttonSwipeMs, {});
        return;
    }
    default:
        runKey(m_control, key);
    }
}

void InteractiveScreenModel::saveScreenshot() {
    // The file is named as the phone is shown: a name of invisible
    // characters alone would leave it nameless.
    shoot(QPointer<InteractiveScreenModel>(this), m_control, PhoneName::shown(m_device));
}

// The name and control come in by value and belong to the coroutine, so a later poll or a change
// of port does not alter a shot under way.
QCoro::Task<void> InteractiveScreenModel::shoot(QPointer<InteractiveScreenModel> self,
                                                std::shared_ptr<WDAControl> control, QString name) {
    // What the save needs is taken now: the window may close meanwhile.
    ShotPlan plan;
    if (self) {
        plan.folder = self->screenshotFolder();
        plan.now = self->m_ports.now;
        plan.reveal = self->m_ports.reveal;
    }
    const std::optional<QByteArray> bytes = co_await control->screenshot();
    if (!bytes) {
        qCWarning(lcScreen).noquote() << shotFailed(name);
        co_return;
    }
    // screenshotFolder() never returns an empty path, so this is empty only if the model was
    // already gone when the shot began.
    if (plan.folder.isEmpty())
        co_return;
    const std::optional<QString> path = writeShot(plan, name, *bytes);
    if (!path)
        co_return;
    if (plan.reveal)
        plan.reveal(*path);
    else
        LiveDesktop::shared().reveal(*path);
    // The file is saved and revealed even if the model went away while the phone answered; only
    // the signal needs it alive.
    if (self)
        Q_EMIT self->screenshotSaved(*path);
}

} // namespace tovrel
