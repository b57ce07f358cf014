#pragma once

#include "RouteMotion.h"

#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

namespace farmsim {

// A phone's simulated location as the farm reports it.
struct SimRoam {
    QString mode = QStringLiteral("off");
    bool active = false;
    bool paused = false;
    std::optional<double> lat;
    std::optional<double> lon;
    QString label;
    double speedKmh = 0;
    double headingDeg = 0;
    bool jitter = false;
    QString gcj02 = QStringLiteral("auto");
    double progress = 0;
    double remainingM = 0;
    qint64 etaS = 0;
};

// One input that reached a phone, through its WebDriverAgent or the agent.
// Coordinates are normalised to the screen (0..1); x2/y2 end a swipe.
struct Touch {
    QString kind; // tap, swipe, pinch, keys, home, back, apps
    double x = -1, y = -1, x2 = -1, y2 = -1;
    double scale = 0, velocity = 0;
    QString text;
    QString source; // "wda" or "agent"
    double ts = 0;
};

struct SimPhone {
    QString key, name, model, udid;
    QString platform; // "ios" or "android"
    QString osVersion;
    QString status = QStringLiteral("ready");
    QString stream;
    int index = 0;
    bool connected = true;
    int consecutiveFailures = 0;
    int sessionCount = 0;
    int appiumPort = 0, wdaPort = 0, mjpegPort = 0;
    QString medicOutcome, medicRung, medicMessage;

    SimRoam roam;
    std::optional<RouteMotion> route;
    std::optional<LatLon> home;
    QString homeLabel;

    QSize window; // WebDriverAgent points
    QSize frame;  // stream pixels
    // Its stream's frames claim 65,000 × 65,000 pixels in their header: whole
    // JPEG frames, ten a second, that no decoder takes.
    bool refusedFrames = false;

    std::optional<QString> role, notes;
    std::optional<QJsonArray> accounts;
    std::optional<double> contextUpdatedTs;

    QSet<QString> wdaSessions;
    QList<Touch> touches;

    // Status changes already decided (reboot, WebDriverAgent start), oldest first.
    QList<QPair<qint64, QString>> statusPlan;
    qint64 recoverAtMs = 0; // quarantine repair finishes
    int runningJob = 0;

    bool isAndroid() const { return platform == QLatin1String("android"); }
    bool wdaUp() const { return connected && status != QLatin1String("offline") && status != QLatin1String("restarting"); }
};

// A phone on the Mac's USB that the farm has not taken in yet.
struct AttachedPhone {
    QString udid, model, version, name, platform, state, connection = QStringLiteral("USB");
};

} // namespace farmsim
