/*
 * Simulates a phone farm in memory: it answers the farm's requests and moves phones, jobs and the
 * log on in time. Control enters by handle(), which sends a request through route() to one reply
 * method, and by tick(), which brings the state up to the clock. Both change the same lists and
 * take no lock here, so they belong on one thread. Phones, jobs and leases refer to each other by
 * key or id, since pointers into the lists last only until a list changes. Requests under "_sim"
 * are the tests' own controls and bypass the request record.
 */
#include "FarmState.h"

#include "PhoneScreen.h"

#include "HostileValues.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace farmsim {

namespace {

// One kind of phone that buildFleet() can make. The texts are string literals, so the pointers
// stay good for the whole run.
struct Catalogue {
    const char *shortName, *model, *platform, *version;
    bool tablet;
};
// The farm's usual mix: mostly iPhones, a couple of Androids and an iPad.
const Catalogue kCatalogue[] = {
    {"iPhone", "iPhone 15 Pro", "ios", "17.5", false},
    {"iPhone", "iPhone 14", "ios", "17.4", false},
    {"Pixel", "Pixel 8", "android", "14", false},
    {"iPad", "iPad Air (5th generation)", "ios", "17.5", true},
    {"iPhone", "iPhone 13 mini", "ios", "16.7", false},
    {"Galaxy", "Galaxy S23", "android", "14", false},
    {"iPhone", "iPhone SE (3rd generation)", "ios", "17.2", false},
    {"iPhone", "iPhone 15", "ios", "17.5", false},
};

// The suites churn() draws from for the jobs it makes up.
const char *const kSuites[] = {"smoke", "login-flow", "checkout", "onboarding", "feed-scroll", "settings"};

// Pads to two digits and keeps longer numbers whole: 7 gives "07", 123 gives "123".
QString two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

} // namespace

// The reply's body as compact JSON, whatever kind of value it is; an undefined value is written as
// null, so the result is valid JSON in that case too.
QByteArray SimReply::bytes() const {
    // The copy is built without the flag, so the inner call takes the plain path below instead of
    // coming back here.
    if (spellNegativeZero)
        return HostileValues::spelled(SimReply{status, body, drop}.bytes());
    if (body.isObject())
        return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    if (body.isArray())
        return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    if (body.isNull() || body.isUndefined())
        return QByteArrayLiteral("null");
    // Scalars: wrap and cut, since QJsonDocument only holds containers.
    const QByteArray wrapped = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
    // The number 5 is written as "[5]" and cut to "5"; a text keeps its quotes, since just the one
    // bracket at each end goes.
    return wrapped.mid(1, wrapped.size() - 2);
}

// The fleet is built before the seeding steps because they change phones that must already be
// there. The random generator starts from the seed in the options and is drawn from in a fixed
// order, so a new draw placed ahead of the others changes the UDIDs that follow it.
FarmState::FarmState(const tovrel::Clock &clock, Options options, QObject *parent)
    : QObject(parent), m_clock(clock), m_options(std::move(options)), m_rng(m_options.seed),
      m_leases(clock, m_options.leaseTtlS) {
    m_dataDir = m_options.dataDir;
    // Without a given folder the farm makes one of its own, with 12 random hex digits to keep
    // simulators on one machine apart. m_ownsDataDir remembers this, so that the destructor
    // removes this folder and leaves a given one alone.
    if (m_dataDir.isEmpty()) {
        m_dataDir = QDir::tempPath() + QStringLiteral("/farmsim-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        m_ownsDataDir = true;
    }
    QDir().mkpath(m_dataDir + QStringLiteral("/runs"));
    // The first tick() measures its elapsed time from here. With churn on, the first made-up job
    // is due 2 s after the start and the first fault after 40 s.
    m_lastTickMs = m_clock.monotonicMs();
    m_nextChurnJobMs = m_lastTickMs + 2000;
    m_nextChurnFaultMs = m_lastTickMs + 40000;
    buildFleet(m_options.phones);
    seedRecordedAccounts();
    // A phone on the cable that is not enrolled, so detect() has something to offer and enroll()
    // something to take from the start.
    AttachedPhone spare;
    // The mask keeps 48 bits, at most 12 hex digits, and the padding fills them up to 16.
    spare.udid = QStringLiteral("00008120-") + QString::number(m_rng.generate64() & 0xFFFFFFFFFFFFull, 16).toUpper().rightJustified(16, QLatin1Char('0'));
    spare.model = QStringLiteral("iPhone 16");
    spare.version = QStringLiteral("18.1");
    spare.name = QStringLiteral("Spare iPhone");
    spare.platform = QStringLiteral("ios");
    m_attached.append(spare);
    if (m_options.hostile)
        seedHostile();
    if (m_options.longNames)
        seedLongNames();
    seedScale();
    // Logged after the seeding, so the count is that of the fleet the farm starts with.
    log(QStringLiteral("supervisor"), QStringLiteral("farm"), QStringLiteral("farm_start"),
        {{QStringLiteral("phones"), int(m_phones.size())}});
}

FarmState::~FarmState() {
    if (m_ownsDataDir)
        QDir(m_dataDir).removeRecursively();
}

void FarmState::seedLongNames() {
    // Plain texts as long as a real farm's get: a rack position in every
    // name (one of them written as one word, as a label printer spells it),
    // a full model description, a dropped pin and a long place, a campaign's
    // role and account names, and a suite named as one long word.
    const QStringList places{QStringLiteral("Map Pin (40.7256, -73.9976)"),
                             QStringLiteral("Praça do Comércio, Baixa Pombalina, Santa Maria Maior, Lisboa")};
    for (int i = 0; i < int(m_phones.size()); ++i) {
        SimPhone &p = m_phones[i];
        // Four phones share a shelf: the sixth phone, i = 5, is on shelf 2 with charger 6. The
        // second phone gets the form without spaces, which a view cannot wrap between words.
        p.name += (i == 1 ? QStringLiteral(" · HarborBenchLeftRackShelf%1Charger%2NextToTheEspressoMachine")
                          : QStringLiteral(" · Harbor bench, left rack, shelf %1, charger %2"))
                      .arg(i / 4 + 1)
                      .arg(i + 1);
        p.model += QStringLiteral(" (256 GB, carrier unlocked, refurbished)");
        p.role = QStringLiteral("Poster for the spring campaign of the harbour cafés in Lisbon, Porto and Faro");
        p.accounts = QJsonArray{
            QJsonObject{{QStringLiteral("platform"), QStringLiteral("instagram")},
                        {QStringLiteral("username"), QStringLiteral("harborfarm.spring.campaign.lisbon.porto.faro")}},
            QJsonObject{{QStringLiteral("platform"), QStringLiteral("tiktok")},
                        {QStringLiteral("username"), QStringLiteral("harbor.cafes.official.portugal.2026")}}};
        // There are two places, so the bound also keeps places[i] in range. The second pin lies
        // one degree further east, at -72.9976.
        if (i < 2)
            pin(p, 40.7256, -73.9976 + i, places[i], false, QStringLiteral("auto"));
    }
    // Stored as given, so it takes up no phone: it ended 600 s ago, began 695 s ago and was queued
    // a second before that. An empty fleet has no first phone to name and gets no such job.
    if (!m_phones.isEmpty())
        simJobAsGiven({{QStringLiteral("status"), QStringLiteral("passed")},
                       {QStringLiteral("suite"),
                        QStringLiteral("HarborCafeCheckoutWithSavedCardsPromoCodesAndLoyaltyPointsRegression")},
                       {QStringLiteral("device"), m_phones.first().key},
                       {QStringLiteral("duration_s"), 95},
                       {QStringLiteral("ago_s"), 600}});
}

// Goes through the catalogue in order and starts over at its end, so the ninth phone is again an
// "iPhone 15 Pro", named "iPhone 09". The UDIDs follow the platforms' shapes: 12 hex digits for
// Android, a prefix and 16 digits for iOS.
void FarmState::buildFleet(int count) {
    for (int i = 0; i < count; ++i) {
        const Catalogue &c = kCatalogue[i % std::size(kCatalogue)];
        const bool android = QLatin1String(c.platform) == QLatin1String("android");
        const QString udid = android
            ? QString::number(m_rng.generate64() & 0xFFFFFFFFFFFFull, 16).toUpper().rightJustified(12, QLatin1Char('0'))
            : QStringLiteral("00008110-") + QString::number(m_rng.generate64() & 0xFFFFFFFFFFFFFFFFull, 16).toUpper().rightJustified(16, QLatin1Char('0'));
        addPhone(QLatin1String(c.shortName) + QLatin1Char(' ') + two(i + 1), QLatin1String(c.model),
                 QLatin1String(c.platform), udid, QLatin1String(c.version));
    }
}

// Hands out the counter's value and moves it on. The last id given is kLastId - 1; after that the
// answer is nullopt and the counter stays put, so callers have to handle running out.
std::optional<qint64> FarmState::takeId(qint64 &next) {
    if (next >= kLastId)
        return std::nullopt;
    return next++;
}

// One past the highest index in use, not the number of phones: indexes 1, 2 and 5 give 6, and an
// empty fleet gives 1. Gaps are not filled, but removing the highest phone frees its number, and
// with it its key.
int FarmState::nextIndex() const {
    int index = 1;
    for (const SimPhone &p : m_phones)
        index = std::max(index, p.index + 1);
    return index;
}

// The reference points into m_phones and is good until the list next changes; keep the key when
// the phone is needed for longer.
SimPhone &FarmState::addPhone(const QString &name, const QString &model, const QString &platform, const QString &udid,
                              const QString &version) {
    const int index = nextIndex();
    return insertPhone(makePhone(index, QStringLiteral("farm-") + two(index), name, model, platform, udid, version));
}

// Fills in a phone without adding it to the fleet, so a caller can change it before insertPhone()
// announces it. The status stays at its default.
SimPhone FarmState::makePhone(int index, const QString &key, const QString &name, const QString &model,
                              const QString &platform, const QString &udid, const QString &version) {
    SimPhone p;
    p.index = index;
    p.key = key;
    p.name = name;
    p.model = model;
    p.platform = platform;
    p.udid = udid;
    p.osVersion = version;
    p.stream = p.isAndroid() ? QStringLiteral("scrcpy") : QStringLiteral("wda-mjpeg");
    // The first phone, index 1, gets port 4723; distinct indexes give distinct ports.
    p.appiumPort = 4722 + index;
    const bool tablet = model.startsWith(QLatin1String("iPad"));
    p.window = tablet ? QSize(820, 1180) : QSize(390, 844);
    // A tablet's frames have half its window's size in each direction, 410 x 590 for 820 x 1180,
    // while a phone's are equal. Code that maps a place in the picture to a place on the screen
    // has to scale by the two sizes.
    p.frame = tablet ? QSize(410, 590) : QSize(390, 844);
    return p;
}

// Slots connected to phoneAdded may run inside the emit and change the fleet, so the phone is
// looked up again by its key and not taken as the last entry. It has to be still in the list when
// the signal returns.
SimPhone &FarmState::insertPhone(const SimPhone &p) {
    m_phones.append(p);
    emit phoneAdded(p.key);
    return *std::find_if(m_phones.begin(), m_phones.end(), [&](const SimPhone &q) { return q.key == p.key; });
}

QStringList FarmState::keys() const {
    QStringList out;
    for (const SimPhone &p : m_phones)
        out << p.key;
    return out;
}

// Matches keys and not display names; null when there is none. The pointer is good until the fleet
// changes.
const SimPhone *FarmState::phone(const QString &key) const {
    for (const SimPhone &p : m_phones)
        if (p.key == key)
            return &p;
    return nullptr;
}

// Takes a key or a display name. Keys are tried over the whole fleet first, so a phone that is
// named like another's key cannot hide that other phone. Of two phones with one name the first in
// fleet order is found; null when nothing matches.
SimPhone *FarmState::findPhone(const QString &keyOrName) {
    for (SimPhone &p : m_phones)
        if (p.key == keyOrName)
            return &p;
    for (SimPhone &p : m_phones)
        if (p.name == keyOrName)
            return &p;
    return nullptr;
}

// An unknown key is ignored, as in setRefusedFrames().
void FarmState::setPorts(const QString &key, int wdaPort, int mjpegPort) {
    if (SimPhone *p = findPhone(key)) {
        p->wdaPort = wdaPort;
        p->mjpegPort = mjpegPort;
    }
}

void FarmState::setRefusedFrames(const QString &key, bool refused) {
    if (SimPhone *p = findPhone(key))
        p->refusedFrames = refused;
}

std::optional<FarmState::Screen> FarmState::screen(const QString &key) const {
    const SimPhone *p = phone(key);
    if (!p)
        return std::nullopt;
    return Screen{*p, m_clock.epochSeconds()};
}

// An unknown key gives a null image.
QImage FarmState::frame(const QString &key, quint64 frameNo) const {
    const SimPhone *p = phone(key);
    return p ? PhoneScreen::render(*p, m_clock.epochSeconds(), frameNo) : QImage();
}

// The phone as the device requests report it. The three medic fields are left out while empty, so
// a missing field means that there is no verdict, not an empty one.
QJsonObject FarmState::deviceJson(const SimPhone &p) {
    QJsonObject o{{QStringLiteral("key"), p.key},
                  {QStringLiteral("name"), p.name},
                  {QStringLiteral("index"), p.index},
                  {QStringLiteral("model"), p.model},
                  {QStringLiteral("udid"), p.udid},
                  {QStringLiteral("status"), p.status},
                  {QStringLiteral("connected"), p.connected},
                  {QStringLiteral("consecutive_failures"), p.consecutiveFailures},
                  {QStringLiteral("session_count"), p.sessionCount},
                  {QStringLiteral("appium_port"), p.appiumPort},
                  {QStringLiteral("wda_port"), p.wdaPort},
                  {QStringLiteral("mjpeg_port"), p.mjpegPort},
                  {QStringLiteral("platform"), p.platform},
                  {QStringLiteral("stream"), p.stream},
                  {QStringLiteral("roam"), roamJson(p)}};
    if (!p.medicOutcome.isEmpty())
        o.insert(QStringLiteral("medic_outcome"), p.medicOutcome);
    if (!p.medicRung.isEmpty())
        o.insert(QStringLiteral("medic_rung"), p.medicRung);
    if (!p.medicMessage.isEmpty())
        o.insert(QStringLiteral("medic_message"), p.medicMessage);
    return o;
}

// ---- routing -------------------------------------------------------------

SimReply FarmState::handle(const QString &method, const QString &path, const QUrlQuery &query,
                           const QByteArray &body) {
    SimReply reply = route(method, path, query, body);
    // The reply is altered after route() has finished. The path is trimmed as route() trims it, so
    // "/devices/" is {"devices"} in both places.
    if (m_options.hostile) {
        QString trimmed = path;
        while (trimmed.startsWith(QLatin1Char('/')))
            trimmed.remove(0, 1);
        while (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        makeHostile(trimmed.split(QLatin1Char('/')), reply);
    }
    // Told for a refused request and for a test's control as well: the method decides, not whether
    // something changed.
    if (method != QLatin1String("GET"))
        emit stateChanged();
    return reply;
}

// The body is read before the path is looked at, so a malformed one is answered with 400 even
// where the path is unknown. An empty body counts as an empty object. A known path with the wrong
// method gives 405; whatever no branch takes falls through to 404 at the end.
SimReply FarmState::route(const QString &method, const QString &rawPath, const QUrlQuery &query,
                          const QByteArray &rawBody) {
    QString path = rawPath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Splitting an empty path still gives one empty part, so parts.first() is there for "/" too.
    const QStringList parts = path.split(QLatin1Char('/'));

    QJsonObject body;
    if (!rawBody.trimmed().isEmpty()) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(rawBody, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return SimReply::error(400, QStringLiteral("The request body is not a JSON object."));
        body = doc.object();
    }
    // Recorded before dispatch, so requests refused further down are in the record, while a
    // malformed body has already been turned away above. The newest 500 are kept. Leaving out
    // "_sim" means that reading the record does not add to it.
    if (parts.first() != QLatin1String("_sim")) {
        m_requests.append(QJsonObject{{QStringLiteral("method"), method},
                                      {QStringLiteral("path"), path},
                                      {QStringLiteral("query"), query.toString(QUrl::FullyEncoded)},
                                      {QStringLiteral("body"), body},
                                      {QStringLiteral("ts"), m_clock.epochSeconds()}});
        while (m_requests.size() > 500)
            m_requests.removeFirst();
    }

    const bool get = method == QLatin1String("GET");
    const bool post = method == QLatin1String("POST");
    auto wrongMethod = [&] { return SimReply::error(405, method + QStringLiteral(" is not allowed on ") + path); };
    const int n = int(parts.size());
    const QString &head = parts.first();

    if (head == QLatin1String("_sim"))
        return simRequest(method, parts, query, body);
    if (head == QLatin1String("devices")) {
        if (n == 1)
            return get ? SimReply::json(QJsonObject{{QStringLiteral("devices"), [&] {
                             QJsonArray a;
                             for (const SimPhone &p : m_phones)
                                 a.append(deviceJson(p));
                             return a;
                         }()}})
                       : wrongMethod();
        // "detect" and "enroll" stand where a key would, so they are matched before the search for
        // a phone.
        if (n == 2 && parts[1] == QLatin1String("detect"))
            return get ? detect() : wrongMethod();
        if (n == 2 && parts[1] == QLatin1String("enroll"))
            return post ? enroll(body) : wrongMethod();
        // Only a key is accepted here, not a display name as findPhone() would take. The handlers
        // below get a reference into m_phones.
        SimPhone *p = nullptr;
        for (SimPhone &q : m_phones)
            if (q.key == parts[1])
                p = &q;
        if (!p)
            return SimReply::error(404, QStringLiteral("No phone with key ") + parts[1] + QStringLiteral(" is enrolled."));
        if (n == 2)
            return get ? SimReply::json(deviceJson(*p)) : wrongMethod();
        const QString &verb = parts[2];
        if (verb == QLatin1String("context") && n == 3)
            return (get || post) ? contextReply(*p, method, body) : wrongMethod();
        // A roam path with more than four parts matches neither case and ends in the 404 below.
        if (verb == QLatin1String("roam")) {
            if (n == 3)
                return get ? SimReply::json(roamJson(*p)) : wrongMethod();
            if (n == 4)
                return post ? roamRequest(*p, parts[3], body) : wrongMethod();
        }
        if (verb == QLatin1String("lease") && n <= 4)
            return post ? leaseRequest(*p, n == 4 ? parts[3] : QString(), body) : wrongMethod();
        if (n == 3) {
            // deviceAction() treats a verb it does not name as a delete, so this list is what
            // keeps unknown verbs from removing a phone. A new action needs an entry here and a
            // branch there.
            static const QStringList actions{QStringLiteral("release"), QStringLiteral("quarantine"),
                                             QStringLiteral("reboot"), QStringLiteral("restart-wda"),
                                             QStringLiteral("delete"), QStringLiteral("enable-devmode")};
            if (actions.contains(verb))
                return post ? deviceAction(*p, verb) : wrongMethod();
        }
    } else if (head == QLatin1String("jobs") && n == 1) {
        return get ? jobsReply(query) : wrongMethod();
    } else if (head == QLatin1String("runs") && n == 2) {
        return get ? runReply(parts[1]) : wrongMethod();
    } else if (head == QLatin1String("logs") && n == 2 && parts[1] == QLatin1String("tail")) {
        return get ? logsReply(query) : wrongMethod();
    } else if (head == QLatin1String("agent") && n >= 2) {
        if (parts[1] == QLatin1String("run") && n == 2)
            return post ? agentRun(body) : wrongMethod();
        if (parts[1] == QLatin1String("pending") && n == 2)
            return get ? pendingReply() : wrongMethod();
        if (parts[1] == QLatin1String("pending") && n == 3)
            return post ? answerApproval(parts[2], body) : wrongMethod();
    } else if (head == QLatin1String("chat") && n == 1) {
        return post ? chat(body) : wrongMethod();
    } else if (head == QLatin1String("tasks")) {
        if (n == 1)
            return (get || post) ? tasksReply(method, body) : wrongMethod();
        if (n == 3 && parts[2] == QLatin1String("run"))
            return post ? runTask(parts[1], body) : wrongMethod();
    } else if (head == QLatin1String("triggers")) {
        if (n == 1)
            return (get || post) ? triggersReply(method, body) : wrongMethod();
        if (n == 3 && parts[2] == QLatin1String("fire")) {
            if (!post)
                return wrongMethod();
            // An id that is not a number is answered like an unknown one, with 404.
            bool ok = false;
            const qint64 id = parts[1].toLongLong(&ok);
            for (Trigger &t : m_triggers)
                if (ok && t.id == id)
                    return fireTrigger(t);
            return SimReply::error(404, QStringLiteral("No trigger ") + parts[1] + QLatin1Char('.'));
        }
    } else if (head == QLatin1String("roam") && n == 2) {
        if (parts[1] == QLatin1String("scatter"))
            return post ? scatter(body) : wrongMethod();
        if (parts[1] == QLatin1String("snap-home"))
            return post ? snapHome() : wrongMethod();
    }
    return SimReply::error(404, QStringLiteral("Not found: ") + path);
}

// ---- fleet ---------------------------------------------------------------

SimReply FarmState::deviceAction(SimPhone &p, const QString &action) {
    const qint64 now = m_clock.monotonicMs();
    auto ok = [&](const QString &status) {
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("status"), status}});
    };
    // Logged before the action is carried out, since a delete leaves no phone behind p to log
    // about.
    log(QStringLiteral("supervisor"), p.key, QStringLiteral("device_action"), {{QStringLiteral("action"), action}});
    if (action == QLatin1String("release")) {
        // Releasing a phone that is not quarantined changes nothing and answers with its present
        // status. Otherwise the medic's verdict and the planned recovery go too, so that nothing
        // of the quarantine is left over.
        if (p.status == QLatin1String("quarantined")) {
            p.status = QStringLiteral("ready");
            p.consecutiveFailures = 0;
            p.medicOutcome.clear();
            p.medicRung.clear();
            p.medicMessage.clear();
            p.recoverAtMs = 0;
        }
        return ok(p.status);
    }
    // A recovery time of 0 means that the phone stays quarantined until it is released.
    if (action == QLatin1String("quarantine")) {
        quarantine(p, QString(), QString(), QStringLiteral("Quarantined by the operator."), 0);
        return ok(p.status);
    }
    // The step due now is applied inside planStatus(), so the phone is offline before the answer
    // goes out. Later ticks bring "restarting" after 8 s and "ready" after 12 s. The
    // WebDriverAgent sessions are dropped, as they would not survive a restart.
    if (action == QLatin1String("reboot")) {
        p.wdaSessions.clear();
        planStatus(p, {{now, QStringLiteral("offline")}, {now + 8000, QStringLiteral("restarting")},
                       {now + 12000, QStringLiteral("ready")}});
        return ok(QStringLiteral("rebooting"));
    }
    if (action == QLatin1String("restart-wda")) {
        p.wdaSessions.clear();
        // Its first step is already applied when p.status is read for the answer, which therefore
        // says "restarting".
        planStatus(p, {{now, QStringLiteral("restarting")}, {now + 4000, QStringLiteral("ready")}});
        return ok(p.status);
    }
    if (action == QLatin1String("enable-devmode")) {
        // The refusal is an ordinary reply with "ok" false and a message, not an error reply.
        if (p.isAndroid())
            return SimReply::json(QJsonObject{
                {QStringLiteral("ok"), false},
                {QStringLiteral("message"), QStringLiteral("Developer Mode is an iPhone setting; ") + p.name
                                                + QStringLiteral(" is an Android phone.")}});
        p.wdaSessions.clear();
        planStatus(p, {{now, QStringLiteral("offline")}, {now + 8000, QStringLiteral("restarting")},
                       {now + 12000, QStringLiteral("ready")}});
        return SimReply::json(QJsonObject{
            {QStringLiteral("ok"), true},
            {QStringLiteral("message"), QStringLiteral("Developer Mode enabled on ") + p.name
                                            + QStringLiteral(". It restarts now; confirm the prompt after the restart.")}});
    }
    // delete: the phone leaves the fleet but stays on the cable, so detection
    // lists it again as not enrolled.
    const QString key = p.key;
    // An unplugged phone is not on the cable, so it is not offered for enrolling again.
    if (p.connected) {
        AttachedPhone a;
        a.udid = p.udid;
        a.model = p.model;
        a.version = p.osVersion;
        a.name = p.name;
        a.platform = p.platform;
        if (p.isAndroid())
            a.state = QStringLiteral("device");
        m_attached.append(a);
    }
    m_leases.forget(key);
    // Ended while the phone is still in the list, because finishJob() looks it up there to free
    // it. Runs that a test described as running are ended here too.
    for (Job &j : m_jobs)
        if (j.status == QLatin1String("running") && j.deviceKey == key)
            finishJob(j, now);
    // p refers to the erased entry from here on, which is why its key was copied.
    m_phones.erase(std::remove_if(m_phones.begin(), m_phones.end(), [&](const SimPhone &q) { return q.key == key; }),
                   m_phones.end());
    emit phoneRemoved(key);
    return ok(QStringLiteral("deleted"));
}

// Takes the phone out of use and sets the verdict shown with it. Dropping the status plan matters:
// a "ready" left over from a reboot would otherwise end the quarantine. With recoverAfterMs above
// 0, advanceStatuses() decides about a recovery at that time; with 0 the phone waits for a
// release.
void FarmState::quarantine(SimPhone &p, const QString &outcome, const QString &rung, const QString &message,
                           qint64 recoverAfterMs) {
    p.status = QStringLiteral("quarantined");
    p.statusPlan.clear();
    p.medicOutcome = outcome;
    p.medicRung = rung;
    p.medicMessage = message;
    p.recoverAtMs = recoverAfterMs > 0 ? m_clock.monotonicMs() + recoverAfterMs : 0;
    log(QStringLiteral("supervisor"), p.key, QStringLiteral("quarantined"),
        {{QStringLiteral("reason"), message}, {QStringLiteral("consecutive_failures"), p.consecutiveFailures}},
        QStringLiteral("warn"));
}

// Replaces the phone's earlier plan. The steps have to be in order of time, because
// advanceStatuses() stops at the first one that is not due. Calling it here applies a step dated
// now without waiting for the next tick.
void FarmState::planStatus(SimPhone &p, const QList<QPair<qint64, QString>> &steps) {
    p.statusPlan = steps;
    advanceStatuses(m_clock.monotonicMs());
}

// Catches up however late it is called: a phone rebooted at 0 and next looked at after 13 s passes
// through "restarting" to "ready" in one call, and ends ready.
void FarmState::advanceStatuses(qint64 now) {
    for (SimPhone &p : m_phones) {
        while (!p.statusPlan.isEmpty() && p.statusPlan.first().first <= now) {
            p.status = p.statusPlan.takeFirst().second;
            if (p.status == QLatin1String("ready"))
                log(QStringLiteral("supervisor"), p.key, QStringLiteral("ready"));
        }
        // recoverAtMs is cleared before the draw, so a quarantine is decided once.
        if (p.status == QLatin1String("quarantined") && p.recoverAtMs > 0 && now >= p.recoverAtMs) {
            p.recoverAtMs = 0;
            // bounded(10) gives 0 to 9, so seven draws in ten bring the phone back. Otherwise it
            // stays quarantined, with a verdict that asks for a person, until it is released.
            if (m_rng.bounded(10) < 7) {
                p.status = QStringLiteral("ready");
                p.consecutiveFailures = 0;
                p.medicOutcome = QStringLiteral("recovered");
                p.medicRung = QStringLiteral("reboot");
                p.medicMessage = QStringLiteral("Back in the pool after a reboot.");
                log(QStringLiteral("supervisor"), p.key, QStringLiteral("recovered"));
            } else {
                p.medicOutcome = QStringLiteral("blocked");
                p.medicRung = QStringLiteral("manual");
                p.medicMessage = p.name + QStringLiteral(" needs a person: unlock it and trust this Mac, then release it.");
                log(QStringLiteral("supervisor"), p.key, QStringLiteral("medic_blocked"),
                    {{QStringLiteral("reason"), p.medicMessage}}, QStringLiteral("error"));
            }
        }
    }
}

// Lists what is on the cable: enrolled phones that are connected, then the attached ones not
// enrolled. An enrolled phone that was unplugged is missing. "state" is left out when empty, as it
// is for enrolled iPhones.
SimReply FarmState::detect() {
    QJsonArray list;
    auto add = [&](const QString &udid, const QString &model, const QString &version, const QString &connection,
                   bool enrolled, const QString &name, const QString &platform, const QString &state) {
        QJsonObject o{{QStringLiteral("udid"), udid},
                      {QStringLiteral("model"), model},
                      {QStringLiteral("version"), version},
                      {QStringLiteral("connection"), connection},
                      {QStringLiteral("enrolled"), enrolled},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("platform"), platform}};
        if (!state.isEmpty())
            o.insert(QStringLiteral("state"), state);
        list.append(o);
    };
    for (const SimPhone &p : m_phones)
        if (p.connected)
            add(p.udid, p.model, p.osVersion, QStringLiteral("USB"), true, p.name, p.platform,
                p.isAndroid() ? QStringLiteral("device") : QString());
    for (const AttachedPhone &a : m_attached)
        add(a.udid, a.model, a.version, a.connection, false, a.name, a.platform, a.state);
    return SimReply::json(QJsonObject{{QStringLiteral("connected"), list}});
}

// The checks come before the first change, so a refused enrolment leaves the fleet and the
// attached phones as they were. In order: 400 for a bad field, 409 for a phone already enrolled,
// 404 for one not attached, 409 for an Android phone that has not allowed debugging, and 507 when
// the numbers are used up.
SimReply FarmState::enroll(const QJsonObject &body) {
    const QJsonValue udid = body.value(QLatin1String("udid"));
    if (!udid.isString() || udid.toString().isEmpty())
        return SimReply::error(400, QStringLiteral("\"udid\" must be a non-empty string."));
    for (const char *k : {"name", "model"})
        if (body.contains(QLatin1String(k)) && !body.value(QLatin1String(k)).isString())
            return SimReply::error(400, QStringLiteral("\"%1\" must be a string.").arg(QLatin1String(k)));
    for (const SimPhone &p : m_phones)
        if (p.udid == udid.toString())
            return SimReply::error(409, udid.toString() + QStringLiteral(" is already enrolled as ") + p.key + QLatin1Char('.'));
    auto it = std::find_if(m_attached.begin(), m_attached.end(),
                           [&](const AttachedPhone &a) { return a.udid == udid.toString(); });
    if (it == m_attached.end())
        return SimReply::error(404, QStringLiteral("No attached phone has the UDID ") + udid.toString() + QLatin1Char('.'));
    // "device" is adb's word for a phone that accepted this computer; another state, such as
    // "unauthorized", is refused.
    if (it->platform == QLatin1String("android") && it->state != QLatin1String("device"))
        return SimReply::error(409, (it->name.isEmpty() ? it->udid : it->name)
                                        + QStringLiteral(" has not allowed USB debugging yet. Unlock it, accept the prompt and try again."));
    // A phone numbered past the saved range would make the saved farm
    // unreadable at the next start.
    if (nextIndex() > kLastIndex)
        return SimReply::error(507, QStringLiteral("This farm numbers its phones up to ") + QString::number(kLastIndex) +
                                        QStringLiteral("; remove one before enrolling another."));
    // Copied first, since erasing the entry ends what the iterator points to.
    const AttachedPhone a = *it;
    m_attached.erase(it);
    // The name is the one asked for, else the phone's own, else its model. An empty text in the
    // request counts as a name and is used as it is.
    const QString name = body.value(QLatin1String("name")).toString(a.name.isEmpty() ? a.model : a.name);
    const QString model = body.value(QLatin1String("model")).toString(a.model);
    SimPhone &p = addPhone(name, model, a.platform.isEmpty() ? QStringLiteral("ios") : a.platform, a.udid, a.version);
    const QString key = p.key;
    const bool android = p.isAndroid();
    const qint64 now = m_clock.monotonicMs();
    // An iPhone needs WebDriverAgent started first, so it is "restarting" for 5 s. An Android
    // phone gets no plan and keeps the status it was created with, and "wda_ready" is true at
    // once.
    if (!android)
        planStatus(p, {{now, QStringLiteral("restarting")}, {now + 5000, QStringLiteral("ready")}});
    log(QStringLiteral("supervisor"), key, QStringLiteral("enrolled"), {{QStringLiteral("udid"), a.udid}});
    // Read after the plan has begun, so an iPhone's entry in the answer already says "restarting".
    SimPhone *added = findPhone(key);
    return SimReply::json(QJsonObject{
        {QStringLiteral("device"), deviceJson(*added)},
        {QStringLiteral("wda_ready"), android},
        {QStringLiteral("message"), android ? QStringLiteral("Enrolled ") + name + QStringLiteral(" as ") + key + QLatin1Char('.')
                                            : QStringLiteral("Enrolled ") + name + QStringLiteral(" as ") + key
                                                  + QStringLiteral("; WebDriverAgent is starting.")}});
}

// Makes up activity: a job of priority 0 to 2 each 5 to 13 s, and a fault on one idle phone each
// 45 to 90 s. The next time is counted from now, not from the time missed, so a long gap between
// ticks brings one job and not a backlog.
void FarmState::churn(qint64 now) {
    if (now >= m_nextChurnJobMs) {
        m_nextChurnJobMs = now + 5000 + m_rng.bounded(8000);
        enqueueJob(QLatin1String(kSuites[m_rng.bounded(int(std::size(kSuites)))]), m_rng.bounded(3));
    }
    if (now >= m_nextChurnFaultMs) {
        m_nextChurnFaultMs = now + 45000 + m_rng.bounded(45000);
        // Busy, unplugged and leased phones are passed over, so a fault does not take a phone from
        // a job or from whoever holds it. When none is free this fault is skipped until the next
        // time.
        QList<SimPhone *> ready;
        for (SimPhone &p : m_phones)
            if (p.status == QLatin1String("ready") && p.connected && !m_leases.current(p.key))
                ready << &p;
        if (!ready.isEmpty()) {
            SimPhone &p = *ready[m_rng.bounded(int(ready.size()))];
            // Three is the count at which finishJob() quarantines a phone, so a made-up fault
            // reports the same number as one that built up over jobs.
            p.consecutiveFailures = 3;
            quarantine(p, QStringLiteral("running"), QStringLiteral("restart-wda"),
                       QStringLiteral("Restarting WebDriverAgent after repeated health failures."),
                       20000 + m_rng.bounded(20000));
        }
    }
}

// One step of the simulation. One reading of the clock serves most of it, and phones are brought
// up to date before jobs, so a phone that becomes ready can take a job in the same tick. Roaming
// and the log burst get the elapsed seconds, so they do not depend on how often this is called.
void FarmState::tick() {
    const qint64 now = m_clock.monotonicMs();
    const double dt = (now - m_lastTickMs) / 1000.0;
    m_lastTickMs = now;
    advanceStatuses(now);
    if (m_options.churn)
        churn(now);
    advanceJobs(now);
    advanceRoam(dt);
    advanceAgents(now);
    advanceTriggers();
    if (m_logRate > 0)
        writeLogBurst(dt);
}

// ---- jobs ----------------------------------------------------------------

int FarmState::enqueueJob(const QString &suite, int priority, const QString &deviceKey, const QString &outcome,
                          double durationS) {
    // An empty outcome and a duration of 0 are left for finishJob() and startJob() to draw.
    Job j;
    j.id = m_nextJob++;
    j.suite = suite;
    j.appBuild = QStringLiteral("5.12.") + QString::number(100 + j.id);
    j.priority = priority;
    j.pinnedDevice = deviceKey;
    j.enqueuedAt = m_clock.epochSeconds();
    j.outcome = outcome;
    j.durationS = durationS;
    j.logDir = m_dataDir + QStringLiteral("/runs/") + QString::number(j.id);
    // Made now because finishJob() writes result.json into this folder and runReply() writes
    // run.log there; neither creates it.
    QDir().mkpath(j.logDir);
    m_jobs.append(j);
    while (m_jobs.size() > keptJobs())
        m_jobs.removeFirst();
    log(QStringLiteral("dispatcher"), deviceKey.isEmpty() ? QStringLiteral("farm") : deviceKey, QStringLiteral("job_queued"),
        {{QStringLiteral("job"), j.id}, {QStringLiteral("suite"), suite}});
    // Tries to start the job at once instead of at the next tick. j is the local copy and does not
    // show whether it started; its id is what the caller can look it up by.
    advanceJobs(m_clock.monotonicMs());
    return j.id;
}

// Null for an id that was not given out or whose job was dropped from the history. The pointer is
// good until m_jobs changes.
FarmState::Job *FarmState::findJob(int id) {
    for (Job &j : m_jobs)
        if (j.id == id)
            return &j;
    return nullptr;
}

// Ends the due jobs first, so that their phones are free for the queued ones in the same call. An
// infrastructure failure puts its job back into the queue here, and that job may start again right
// away. Jobs given by a test are left out of both steps.
void FarmState::advanceJobs(qint64 now) {
    for (Job &j : m_jobs)
        if (!j.asGiven && j.status == QLatin1String("running") && now >= j.endsAtMs)
            finishJob(j, now);
    QList<Job *> queued;
    for (Job &j : m_jobs)
        if (!j.asGiven && j.status == QLatin1String("queued"))
            queued << &j;
    // The stable sort keeps the order of arrival among equals: priorities 0, 2, 0 run as the 2,
    // the first 0, the second 0. The pointers lead into m_jobs, so nothing in this loop may add or
    // drop a job.
    std::stable_sort(queued.begin(), queued.end(), [](Job *a, Job *b) { return a->priority > b->priority; });
    for (Job *j : queued) {
        for (SimPhone &p : m_phones) {
            // A job pinned to one phone waits for that phone, while jobs after it can still start
            // on others.
            if (!j->pinnedDevice.isEmpty() && p.key != j->pinnedDevice)
                continue;
            // An agent's run does not show in the tested status, so the unfinished runs are
            // searched for one on this phone.
            const bool agentBusy = std::any_of(m_runs.begin(), m_runs.end(),
                                               [&](const AgentRun &r) { return !r.finished && r.deviceKey == p.key; });
            if (p.status == QLatin1String("ready") && p.connected && !m_leases.current(p.key) && !agentBusy) {
                // This marks the phone busy, so the next queued job in the loop passes it over.
                startJob(*j, p, now);
                break;
            }
        }
    }
}

// Expects a queued job and a phone the caller has found free. The attempt is counted at the start,
// which is what finishJob() goes by when it decides on a retry.
void FarmState::startJob(Job &job, SimPhone &p, qint64 now) {
    job.status = QStringLiteral("running");
    job.deviceKey = p.key;
    job.attempts += 1;
    job.startedAt = m_clock.epochSeconds();
    job.finishedAt.reset();
    // Without a set duration a job takes from 6 s to just under 18 s.
    const double duration = job.durationS > 0 ? job.durationS : 6.0 + m_rng.bounded(12000) / 1000.0;
    job.endsAtMs = now + qint64(duration * 1000);
    p.status = QStringLiteral("busy");
    // Ties the phone to this job, so that finishJob() frees it for this job and no other.
    p.runningJob = job.id;
    p.sessionCount += 1;
    log(QStringLiteral("dispatcher"), p.key, QStringLiteral("job_start"),
        {{QStringLiteral("job"), job.id}, {QStringLiteral("suite"), job.suite}, {QStringLiteral("attempt"), job.attempts}});
}

// Ends a running job with its set or drawn outcome, or queues it for another try. It sets the job,
// its phone, the result file and the log line, but adds and removes no jobs, so callers may loop
// over m_jobs around it.
void FarmState::finishJob(Job &job, qint64 now) {
    QString outcome = job.outcome;
    if (outcome.isEmpty()) {
        // Of 100 draws, 0 to 74 pass, 75 to 89 fail and 90 to 99 are infrastructure failures; a
        // draw of 80 is "failed".
        const int r = m_rng.bounded(100);
        outcome = r < 75 ? QStringLiteral("passed") : r < 90 ? QStringLiteral("failed") : QStringLiteral("infra_failed");
    }
    SimPhone *p = findPhone(job.deviceKey);
    // The phone may be gone, or may not have been held by this job, as with one a test described.
    if (p && p->runningJob == job.id) {
        p->runningJob = 0;
        // Only "busy" goes back to "ready": a phone quarantined or rebooted during the job keeps
        // the status it got from that.
        if (p->status == QLatin1String("busy"))
            p->status = QStringLiteral("ready");
    }
    // The first attempt that fails this way is repeated; the second has attempts at 2 and ends the
    // job below.
    if (outcome == QLatin1String("infra_failed") && job.attempts < 2) {
        // An infrastructure failure is the phone's fault, not the app's: try once more elsewhere.
        job.status = QStringLiteral("queued");
        // Back to the pinned phone, or to none, so that a job without a pin is not reported under
        // the phone that lost it.
        job.deviceKey = job.pinnedDevice;
        job.startedAt.reset();
        log(QStringLiteral("dispatcher"), p ? p->key : QStringLiteral("farm"), QStringLiteral("job_retry"),
            {{QStringLiteral("job"), job.id}, {QStringLiteral("reason"), QStringLiteral("WebDriverAgent session lost")}},
            QStringLiteral("warn"));
        if (p)
            p->consecutiveFailures += 1;
        if (!job.outcome.isEmpty())
            job.outcome = QStringLiteral("infra_failed");
        return;
    }
    job.status = outcome;
    job.finishedAt = m_clock.epochSeconds();
    if (outcome == QLatin1String("failed"))
        job.error = QStringLiteral("Assertion failed: expected \"Welcome\" on screen");
    else if (outcome == QLatin1String("infra_failed"))
        job.error = QStringLiteral("WebDriverAgent session lost");
    job.resultPath = job.logDir + QStringLiteral("/result.json");
    QFile result(job.resultPath);
    // Written once status, times, error and path are set, so the file holds the finished job just
    // as the requests report it.
    if (result.open(QIODevice::WriteOnly | QIODevice::Truncate))
        result.write(QJsonDocument(jobObject(job)).toJson());
    if (p) {
        // Infrastructure failures in a row count against the phone, and the third quarantines it
        // for 20 to 40 s. A test that failed still shows a working phone, so it sets the count
        // back to 0 as a pass does.
        if (outcome == QLatin1String("infra_failed")) {
            p->consecutiveFailures += 1;
            if (p->consecutiveFailures >= 3 && p->status != QLatin1String("quarantined"))
                quarantine(*p, QStringLiteral("running"), QStringLiteral("restart-wda"),
                           QStringLiteral("Restarting WebDriverAgent after repeated health failures."),
                           20000 + m_rng.bounded(20000));
        } else {
            p->consecutiveFailures = 0;
        }
    }
    // A passed job has no error, and log() drops the empty reason.
    log(QStringLiteral("dispatcher"), p ? p->key : QStringLiteral("farm"), QStringLiteral("job_end"),
        {{QStringLiteral("job"), job.id}, {QStringLiteral("status"), job.status}, {QStringLiteral("reason"), job.error}},
        outcome == QLatin1String("passed") ? QStringLiteral("info") : QStringLiteral("error"));
    Q_UNUSED(now);
}

// The one form of a job used by the lists, the single run and the result file. Times, phone, path
// and error are left out while unset: a queued job without a pin has neither "device_key" nor
// "started_at".
QJsonObject FarmState::jobObject(const Job &j) const {
    QJsonObject o{{QStringLiteral("id"), j.id},
                  {QStringLiteral("suite"), j.suite},
                  {QStringLiteral("app_build"), j.appBuild},
                  {QStringLiteral("priority"), j.priority},
                  {QStringLiteral("status"), j.status},
                  {QStringLiteral("attempts"), j.attempts},
                  {QStringLiteral("enqueued_at"), j.enqueuedAt}};
    if (!j.deviceKey.isEmpty())
        o.insert(QStringLiteral("device_key"), j.deviceKey);
    if (j.startedAt)
        o.insert(QStringLiteral("started_at"), *j.startedAt);
    if (j.finishedAt)
        o.insert(QStringLiteral("finished_at"), *j.finishedAt);
    if (!j.resultPath.isEmpty())
        o.insert(QStringLiteral("result_path"), j.resultPath);
    if (!j.error.isEmpty())
        o.insert(QStringLiteral("error"), j.error);
    return o;
}

// An unknown id gives an empty object.
QJsonObject FarmState::jobJson(int id) const {
    for (const Job &j : m_jobs)
        if (j.id == id)
            return jobObject(j);
    return {};
}

// Newest first, 50 when no limit is given. Zero, a negative number and a text are refused.
SimReply FarmState::jobsReply(const QUrlQuery &query) {
    int limit = 50;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1)
            return SimReply::error(400, QStringLiteral("\"limit\" must be a positive whole number."));
    }
    // Here the reply ignores the limit and carries the whole history. This comes after the check,
    // so a bad limit is still answered with 400.
    if (m_options.scaleOverflowing)
        limit = int(m_jobs.size());
    QJsonArray out;
    for (int i = int(m_jobs.size()) - 1; i >= 0 && out.size() < limit; --i)
        out.append(jobObject(m_jobs[i]));
    return SimReply::json(QJsonObject{{QStringLiteral("jobs"), out}});
}

// A number without a job is answered with null and not with 404; only an id that is not a number
// is an error.
SimReply FarmState::runReply(const QString &id) {
    bool ok = false;
    const int n = id.toInt(&ok);
    if (!ok)
        return SimReply::error(400, QStringLiteral("A run id is a whole number."));
    const Job *j = findJob(n);
    if (!j)
        return SimReply::json(QJsonValue::Null);
    // The run's own log file is written when asked for, from the farm log.
    QFile file(j->logDir + QStringLiteral("/run.log"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // A line belongs to the run when its "job" field is this number; lines without one, or
        // that are not JSON, count as -1. The file is made anew on each request, so lines that
        // have left the farm log are gone from it too.
        for (const LogEntry &e : m_log)
            if (QJsonDocument::fromJson(e.line).object().value(QLatin1String("job")).toInt(-1) == n)
                file.write(e.line + '\n');
    }
    QJsonObject o = jobObject(*j);
    o.insert(QStringLiteral("log_dir"), j->logDir);
    return SimReply::json(o);
}

// ---- log -----------------------------------------------------------------

void FarmState::log(const QString &source, const QString &device, const QString &event, QJsonObject fields,
                    const QString &level) {
    // Set after the caller's fields, so these five names cannot be overridden through them.
    fields.insert(QStringLiteral("ts"), m_clock.epochSeconds());
    fields.insert(QStringLiteral("device"), device);
    fields.insert(QStringLiteral("level"), level);
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("source"), source);
    // The line of a hidden run stays in the log; just its id is taken out.
    if (m_hiddenRunIds.contains(fields.value(QLatin1String("run_id")).toString()))
        fields.remove(QStringLiteral("run_id"));
    // Lets callers pass a reason that may be empty without an empty field showing up.
    if (fields.value(QLatin1String("reason")).toString().isEmpty())
        fields.remove(QStringLiteral("reason"));
    appendLogLine(device, source, QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

// Keeps the bytes as they come, JSON or not, with device and source beside them, so that
// logsReply() can filter without parsing. The oldest lines go once the log is full.
void FarmState::appendLogLine(const QString &device, const QString &source, const QByteArray &line) {
    m_log.append({m_clock.epochSeconds(), device, source, line});
    while (m_log.size() > keptLogLines())
        m_log.removeFirst();
}

// The steady chatter of a busy farm: lines spread over the fleet, mostly
// info, now and then a warning or an error, some of them about a job.
void FarmState::writeLogBurst(double seconds) {
    // Fractions of a line are carried over: at 3 lines a second and ticks of 0.5 s, 1.5 lines are
    // owed, one is written and 0.5 stays, so the next tick writes two. A clock step backwards
    // counts as no time.
    m_logOwed += m_logRate * std::max(0.0, seconds);
    // A stalled simulator does not make up for more than the log can hold.
    const qint64 due = std::min<qint64>(qint64(m_logOwed), 5000);
    // Takes off the whole part even when fewer lines are written: 7200.4 owed writes 5000 and
    // leaves 0.4, so the rest is dropped and not put off.
    m_logOwed -= double(qint64(m_logOwed));
    static const char *const kEvents[] = {"heartbeat", "wda_health", "frame_stats", "job_progress", "screen_idle"};
    for (qint64 i = 0; i < due; ++i) {
        const qint64 n = m_logSeq++;
        const QString device = m_phones.isEmpty() ? QStringLiteral("farm") : m_phones[int(n % m_phones.size())].key;
        const QString level = n % 50 == 0 ? QStringLiteral("error") : n % 10 == 0 ? QStringLiteral("warn") : QStringLiteral("info");
        QJsonObject fields{{QStringLiteral("seq"), n}};
        if (n % 7 == 0)
            fields.insert(QStringLiteral("job"), qint64(n % 997) + 1);
        log(QStringLiteral("supervisor"), device, QLatin1String(kEvents[n % std::size(kEvents)]), fields, level);
    }
}

// The last lines that match the filters, 100 unless told otherwise and at most 5000. Asking for 0
// is allowed and gives an empty list; a negative number or a text is refused.
SimReply FarmState::logsReply(const QUrlQuery &query) {
    int n = 100;
    if (query.hasQueryItem(QStringLiteral("n"))) {
        bool ok = false;
        n = query.queryItemValue(QStringLiteral("n")).toInt(&ok);
        if (!ok || n < 0)
            return SimReply::error(400, QStringLiteral("\"n\" must be a whole number of lines."));
    }
    n = m_options.scaleOverflowing ? int(m_log.size()) : std::min(n, 5000);
    const bool byDevice = query.hasQueryItem(QStringLiteral("device"));
    const bool bySource = query.hasQueryItem(QStringLiteral("source"));
    const QString device = query.queryItemValue(QStringLiteral("device"), QUrl::FullyDecoded);
    const QString source = query.queryItemValue(QStringLiteral("source"), QUrl::FullyDecoded);
    // The agent views name phones by their display name, the log page by key.
    QString deviceKey = device;
    // A name that no phone has is kept as it is, so lines filed under "farm" or under a phone
    // since deleted can still be asked for.
    if (byDevice) {
        if (SimPhone *p = findPhone(device))
            deviceKey = p->key;
    }
    QList<QByteArray> picked;
    // Walks back from the newest line and puts each match in front, so the newest n are chosen but
    // listed oldest first. The filters come before the count, so lines of other devices do not use
    // it up.
    for (int i = int(m_log.size()) - 1; i >= 0 && picked.size() < n; --i) {
        const LogEntry &e = m_log[i];
        if (byDevice && e.device != deviceKey)
            continue;
        if (bySource && e.source != source)
            continue;
        picked.prepend(e.line);
    }
    QJsonArray lines;
    // Lines go out as texts and not as objects, so one that is not JSON reaches the reader too.
    for (const QByteArray &l : picked)
        lines.append(QString::fromUtf8(l));
    return SimReply::json(QJsonObject{{QStringLiteral("lines"), lines}});
}

// ---- test hooks ----------------------------------------------------------

void FarmState::recordInput(const QString &key, Touch touch) {
    if (SimPhone *p = findPhone(key))
        recordTouch(*p, std::move(touch));
}

// The time is set here, over whatever the caller filled in. The phone's last 200 touches are kept.
void FarmState::recordTouch(SimPhone &p, Touch t) {
    t.ts = m_clock.epochSeconds();
    p.touches.append(t);
    while (p.touches.size() > 200)
        p.touches.removeFirst();
}

// The tests' controls, chosen by the second part of the path; a missing part reads as an empty
// text, so a bare "_sim" ends in the 404. The order of the branches counts where two share a name,
// as for "jobs".
SimReply FarmState::simRequest(const QString &method, const QStringList &parts, const QUrlQuery &query,
                               const QJsonObject &body) {
    const QString what = parts.value(1);
    if (what == QLatin1String("faults")) {
        if (parts.value(2) == QLatin1String("clear") && method == QLatin1String("POST")) {
            m_faults.clear();
            return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        if (method == QLatin1String("GET"))
            return SimReply::json(QJsonObject{{QStringLiteral("faults"), m_faults.toJson()}});
        // What is neither a clear nor a GET is taken as a new fault. The table changes only once
        // the body has parsed.
        QString error;
        const auto fault = FaultTable::parse(body, &error);
        if (!fault)
            return SimReply::error(400, error);
        m_faults.add(*fault);
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("faults"), m_faults.toJson()}});
    }
    if (what == QLatin1String("touches")) {
        const QString key = query.queryItemValue(QStringLiteral("device"), QUrl::FullyDecoded);
        SimPhone *p = findPhone(key);
        if (!p)
            return SimReply::error(404, QStringLiteral("No phone ") + key + QLatin1Char('.'));
        if (method == QLatin1String("POST") && parts.value(2) == QLatin1String("clear")) {
            p->touches.clear();
            return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        QJsonArray out;
        for (const Touch &t : p->touches) {
            QJsonObject o{{QStringLiteral("kind"), t.kind}, {QStringLiteral("source"), t.source}, {QStringLiteral("ts"), t.ts}};
            // A negative coordinate means that the touch has no such point, so the pair is left
            // out; x2 and y2 are handled alike.
            if (t.x >= 0) {
                o.insert(QStringLiteral("x"), t.x);
                o.insert(QStringLiteral("y"), t.y);
            }
            if (t.x2 >= 0) {
                o.insert(QStringLiteral("x2"), t.x2);
                o.insert(QStringLiteral("y2"), t.y2);
            }
            if (t.kind == QLatin1String("pinch")) {
                o.insert(QStringLiteral("scale"), t.scale);
                o.insert(QStringLiteral("velocity"), t.velocity);
            }
            if (!t.text.isEmpty())
                o.insert(QStringLiteral("text"), t.text);
            out.append(o);
        }
        return SimReply::json(QJsonObject{{QStringLiteral("device"), p->key}, {QStringLiteral("touches"), out}});
    }
    if (what == QLatin1String("requests"))
        return SimReply::json(QJsonObject{{QStringLiteral("requests"), m_requests}});
    // A "status" asks for a job stored as described. Without one the request reaches the later
    // "jobs" branch, which queues a job that the simulation runs on a phone.
    if (what == QLatin1String("jobs") && method == QLatin1String("POST") && body.contains(QLatin1String("status")))
        return simJobAsGiven(body);
    if (what == QLatin1String("logs") && method == QLatin1String("POST"))
        return simLogs(body);
    if (what == QLatin1String("agent") && method == QLatin1String("POST"))
        return simAgent(body);
    if (what == QLatin1String("library") && method == QLatin1String("POST"))
        return simLibrary(body);
    if (what == QLatin1String("jobs") && method == QLatin1String("POST")) {
        const QString suite = body.value(QLatin1String("suite")).toString(QStringLiteral("smoke"));
        const QString outcome = body.value(QLatin1String("outcome")).toString();
        // The empty text is in the list because it stands for no set outcome, which finishJob()
        // then draws.
        static const QStringList outcomes{QString(), QStringLiteral("passed"), QStringLiteral("failed"),
                                          QStringLiteral("infra_failed")};
        if (!outcomes.contains(outcome))
            return SimReply::error(400, QStringLiteral("\"outcome\" is passed, failed or infra_failed."));
        const QString device = body.value(QLatin1String("device")).toString();
        if (!device.isEmpty() && !findPhone(device))
            return SimReply::error(404, QStringLiteral("No phone ") + device + QLatin1Char('.'));
        // The device may be given by name, but it is pinned by key, since that is what
        // advanceJobs() compares.
        const int id = enqueueJob(suite, body.value(QLatin1String("priority")).toInt(0),
                                  device.isEmpty() ? QString() : findPhone(device)->key, outcome,
                                  body.value(QLatin1String("duration_s")).toDouble(0));
        return SimReply::json(QJsonObject{{QStringLiteral("id"), id}});
    }
    if (what == QLatin1String("phones")) {
        if (method == QLatin1String("GET")) {
            QJsonArray attached;
            for (const AttachedPhone &a : m_attached)
                attached.append(QJsonObject{{QStringLiteral("udid"), a.udid}, {QStringLiteral("name"), a.name},
                                            {QStringLiteral("platform"), a.platform}, {QStringLiteral("state"), a.state}});
            return SimReply::json(QJsonObject{{QStringLiteral("attached"), attached}});
        }
        const QString action = body.value(QLatin1String("action")).toString();
        if (action == QLatin1String("plug")) {
            AttachedPhone a;
            a.platform = body.value(QLatin1String("platform")).toString(QStringLiteral("ios"));
            const bool android = a.platform == QLatin1String("android");
            // The fallback UDID is built before toString() runs, so one random number is used up
            // whether or not the test names a UDID.
            a.udid = body.value(QLatin1String("udid")).toString(
                android ? QString::number(m_rng.generate64() & 0xFFFFFFFFFFFFull, 16).toUpper()
                        : QStringLiteral("00008130-") + QString::number(m_rng.generate64() & 0xFFFFFFFFFFFFFFull, 16).toUpper());
            a.model = body.value(QLatin1String("model")).toString(android ? QStringLiteral("Pixel 9") : QStringLiteral("iPhone 16"));
            a.name = body.value(QLatin1String("name")).toString(a.model);
            a.version = body.value(QLatin1String("version")).toString(android ? QStringLiteral("15") : QStringLiteral("18.1"));
            a.state = body.value(QLatin1String("state")).toString(android ? QStringLiteral("device") : QString());
            a.connection = body.value(QLatin1String("connection")).toString(QStringLiteral("USB"));
            // An enrolled phone comes back with "replug"; were it attached as well, detect() would
            // list it twice.
            for (const SimPhone &p : m_phones)
                if (p.udid == a.udid)
                    return SimReply::error(409, QStringLiteral("That UDID is already enrolled."));
            // Plugging a UDID in again replaces its entry, which is how a test can move an Android
            // phone from "unauthorized" to "device".
            m_attached.erase(std::remove_if(m_attached.begin(), m_attached.end(),
                                            [&](const AttachedPhone &x) { return x.udid == a.udid; }),
                             m_attached.end());
            m_attached.append(a);
            return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("udid"), a.udid}});
        }
        if (action == QLatin1String("unplug") || action == QLatin1String("replug")) {
            // The phone is named by key or by UDID. Enrolled phones are tried first; an attached
            // one has no key and can be named by its UDID alone.
            const QString who = body.value(QLatin1String("key")).toString(body.value(QLatin1String("udid")).toString());
            for (SimPhone &p : m_phones) {
                if (p.key != who && p.udid != who)
                    continue;
                p.connected = action == QLatin1String("replug");
                p.wdaSessions.clear();
                const qint64 now = m_clock.monotonicMs();
                // A phone that is plugged in again is "restarting" for 3 s before it is ready; an
                // unplugged one stays offline, with no further step planned.
                if (p.connected)
                    planStatus(p, {{now, QStringLiteral("restarting")}, {now + 3000, QStringLiteral("ready")}});
                else
                    planStatus(p, {{now, QStringLiteral("offline")}});
                return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("key"), p.key}});
            }
            const auto before = m_attached.size();
            m_attached.erase(std::remove_if(m_attached.begin(), m_attached.end(),
                                            [&](const AttachedPhone &x) { return x.udid == who; }),
                             m_attached.end());
            if (action == QLatin1String("unplug") && m_attached.size() != before)
                return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}});
            return SimReply::error(404, QStringLiteral("No phone ") + who + QLatin1Char('.'));
        }
        if (action == QLatin1String("medic")) {
            // The automatic repair's verdict on one phone, as the farm would
            // report it; an empty outcome clears it.
            SimPhone *p = findPhone(body.value(QLatin1String("key")).toString());
            if (!p)
                return SimReply::error(404, QStringLiteral("No phone ") + body.value(QLatin1String("key")).toString() +
                                                QLatin1Char('.'));
            // Sets the verdict and nothing else: status, failure count and a planned recovery stay
            // as they are.
            p->medicOutcome = body.value(QLatin1String("outcome")).toString();
            p->medicRung = body.value(QLatin1String("rung")).toString();
            p->medicMessage = body.value(QLatin1String("message")).toString();
            return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("key"), p->key}});
        }
        return SimReply::error(400, QStringLiteral("\"action\" is plug, unplug, replug or medic."));
    }
    // Takes one step on request. How far the simulation moves depends on the clock's time since
    // the last tick, not on the number of calls.
    if (what == QLatin1String("tick") && method == QLatin1String("POST")) {
        tick();
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    return SimReply::error(404, QStringLiteral("Unknown simulator request."));
}

// A job exactly as the test describes it, whatever its status says: the
// history views see it as the farm reports it, and the simulation leaves it be.
SimReply FarmState::simJobAsGiven(const QJsonObject &body) {
    // A word the simulation does not know is accepted too, so a test can show the readers a status
    // they have not met.
    const QJsonValue status = body.value(QLatin1String("status"));
    if (!status.isString() || status.toString().isEmpty())
        return SimReply::error(400, QStringLiteral("\"status\" is a word."));
    const QString device = body.value(QLatin1String("device")).toString();
    if (!device.isEmpty() && !findPhone(device))
        return SimReply::error(404, QStringLiteral("No phone ") + device + QLatin1Char('.'));
    Job j;
    j.id = m_nextJob++;
    // Keeps advanceJobs() from ending or starting this job. No phone is marked busy for it either,
    // so a run given as running stays so until its phone is deleted.
    j.asGiven = true;
    j.suite = body.value(QLatin1String("suite")).toString(QStringLiteral("smoke"));
    j.appBuild = QStringLiteral("5.12.") + QString::number(100 + j.id);
    j.priority = body.value(QLatin1String("priority")).toInt(0);
    j.status = status.toString();
    j.deviceKey = device.isEmpty() ? QString() : findPhone(device)->key;
    const bool queued = j.status == QLatin1String("queued");
    const bool running = j.status == QLatin1String("running");
    // A queued job has not been tried yet, the others at least once, unless the test says
    // otherwise.
    j.attempts = body.value(QLatin1String("attempts")).toInt(queued ? 0 : 1);
    // Finished "ago_s" seconds ago after running "duration_s" seconds; a
    // running job started "duration_s" ago; a queued one has neither time.
    const double now = m_clock.epochSeconds();
    // With "ago_s" 30 and "duration_s" 42 a passed job ended 30 s ago, began 72 s ago and was
    // queued 73 s ago. A running job with the same numbers also began 72 s ago but has no end.
    const double ago = body.value(QLatin1String("ago_s")).toDouble(0);
    const double duration = body.value(QLatin1String("duration_s")).toDouble(0);
    if (running) {
        j.startedAt = now - ago - duration;
    } else if (!queued) {
        j.finishedAt = now - ago;
        j.startedAt = *j.finishedAt - duration;
    }
    // One second before the start, or before "ago_s" for a job that has none, so the times stay in
    // order.
    j.enqueuedAt = (j.startedAt ? *j.startedAt : now - ago) - 1;
    j.error = body.value(QLatin1String("error")).toString();
    j.resultPath = body.value(QLatin1String("recording")).toString();
    j.logDir = m_dataDir + QStringLiteral("/runs/") + QString::number(j.id);
    QDir().mkpath(j.logDir);
    m_jobs.append(j);
    while (m_jobs.size() > keptJobs())
        m_jobs.removeFirst();
    return SimReply::json(QJsonObject{{QStringLiteral("id"), j.id}});
}

// Lines written into the farm log as given (anything, JSON or not), or the
// rate at which the farm writes lines by itself (0 stops it).
SimReply FarmState::simLogs(const QJsonObject &body) {
    // A body with "rate" sets the rate and adds no lines, even when it also has "lines".
    if (body.contains(QLatin1String("rate"))) {
        const double rate = body.value(QLatin1String("rate")).toDouble(-1);
        // A rate that is not a number reads as -1 and is refused with the values out of range.
        if (!(rate >= 0 && rate <= 1'000'000))
            return SimReply::error(400, QStringLiteral("\"rate\" is a number of lines a second, 0 to stop."));
        m_logRate = rate;
        // Forgets the fraction owed at the old rate, so the new one starts from nothing.
        m_logOwed = 0;
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("rate"), rate}});
    }
    const QJsonValue lines = body.value(QLatin1String("lines"));
    if (!lines.isArray())
        return SimReply::error(400, QStringLiteral("\"lines\" is a list of texts."));
    // The device a line is filed under: the one the test names, else the
    // line's own when it is JSON that has one.
    const QString given = body.value(QLatin1String("device")).toString();
    int added = 0;
    // Lines are added as the loop goes, so those ahead of an entry that is not a text are in the
    // log when the 400 is returned.
    for (const QJsonValue &line : lines.toArray()) {
        if (!line.isString())
            return SimReply::error(400, QStringLiteral("\"lines\" is a list of texts."));
        const QByteArray bytes = line.toString().toUtf8();
        // A line that is not a JSON object parses to an empty one, which leaves its source empty,
        // and its device too unless the test named one.
        const QJsonObject parsed = QJsonDocument::fromJson(bytes).object();
        const QString device = given.isEmpty() ? parsed.value(QLatin1String("device")).toString() : given;
        // Goes around log(), which would add a time and other fields; the bytes stay as the test
        // wrote them.
        appendLogLine(device, parsed.value(QLatin1String("source")).toString(), bytes);
        ++added;
    }
    return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("added"), added}});
}

} // namespace farmsim
