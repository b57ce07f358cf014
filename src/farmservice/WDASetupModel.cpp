/*
 * Runs the control script's "wdasetup" command for the three steps of the setup sheet and keeps
 * each step's answer until its next run replaces it. An action raises its busy flag, emits
 * changed(), sends a WizardRun through runWizard() to a worker thread, then stores either the
 * parsed part or the raw text, lowers the flag and emits changed() again. The steps are chained by
 * state: bringUp() is refused until a build succeeded or the host check found a runner. Processes,
 * the farm and the closing of the sheet are reached through Ports.
 */
#include "WDASetupModel.h"

#include "Blanks.h"
#include "FarmDaemon.h"

#include "core/ShownText.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"

#include "platform/WorkerPools.h"

#include <QDir>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>

namespace tovrel {

namespace {

// The one word that counts as good for a check, a source or a build. It is compared exactly, so
// "OK" would count as not good.
const QString ok = QStringLiteral("ok");

// A free coroutine that takes the QPointer by value, so the pointer lives in the coroutine's own
// frame across the await. A farm that is already gone answers with an empty list.
QCoro::Task<QList<DetectedDevice>> detectOn(QPointer<FarmClient> farm) {
    if (!farm)
        co_return QList<DetectedDevice>();
    QCoro::Task<QList<DetectedDevice>> detecting = farm->detect();
    const QList<DetectedDevice> phones = co_await std::move(detecting);
    co_return phones;
}

} // namespace

QStringList WDASetupModel::WizardRun::arguments() const {
    const QString wdasetup = QStringLiteral("wdasetup"), json = QStringLiteral("--json"),
                  udidFlag = QStringLiteral("--udid");
    switch (kind) {
    case Kind::prereqs:
        return {wdasetup, QStringLiteral("--prereqs-only"), json};
    case Kind::build: {
        QStringList args{wdasetup, QStringLiteral("--build"), udidFlag, udid};
        // An empty bundle id leaves out the flag as well as its value. UDID "A1" with bundle id
        // "io.x.R" gives wdasetup --build --udid A1 --bundle-id io.x.R --json; without the id it
        // gives wdasetup --build --udid A1 --json.
        if (!bundleId.isEmpty())
            args << QStringLiteral("--bundle-id") << bundleId;
        args << json;
        return args;
    }
    case Kind::bringUp:
        return {wdasetup, udidFlag, udid, json};
    }
    return {};
}

WDASetupModel::Ports WDASetupModel::Ports::live(FarmClient &farm, std::function<void()> dismiss) {
    Ports ports;
    ports.farmctlPath = [] { return FarmDaemon::live().farmctlPath(); };
    // Captures nothing, so a worker can still be inside it after the model and the farm are gone.
    ports.run = [](const QString &farmctl, const QStringList &arguments) {
        return FarmVersion::run(farmctl, arguments, QProcessEnvironment::systemEnvironment(),
                                FarmVersion::extraPythonDirectories(QDir::homePath()));
    };
    ports.detect = [farm = QPointer<FarmClient>(&farm)] { return detectOn(farm); };
    ports.dismiss = std::move(dismiss);
    return ports;
}

WDASetupModel::WDASetupModel(Ports ports, QObject *parent) : QObject(parent), m_ports(std::move(ports)) {}

QThreadPool &WDASetupModel::workers() {
    // Bound once, on the first call, so all models share one pool instead of making one each.
    static QThreadPool &pool = WorkerPools::make(QStringLiteral("device setup"), 8);
    return pool;
}

// Setting the same text again emits nothing, so a changed() handler that writes the value back
// cannot loop.
void WDASetupModel::setUdid(const QString &udid) {
    if (udid == m_udid)
        return;
    m_udid = udid;
    Q_EMIT changed();
}

void WDASetupModel::setBundleId(const QString &bundleId) {
    if (bundleId == m_bundleId)
        return;
    m_bundleId = bundleId;
    Q_EMIT changed();
}

bool WDASetupModel::ipaPresent() const {
    if (!m_prereqReport)
        return false;
    // The first row of that name decides: "fail" followed by "ok" still gives false. Without a
    // report, or without such a row, the answer is false too.
    for (const WDASetupReport::HostCheck &check : m_prereqReport->host)
        if (check.check == QLatin1String("wda .ipa"))
            return check.state == ok;
    return false;
}

// build() empties m_buildResult when an answer has no build part, so such a rerun takes back an
// earlier success.
bool WDASetupModel::buildSucceeded() const { return m_buildResult && m_buildResult->outcome == ok; }

// Blanks alone count as no phone. Step 1 is not asked for: a build may start without a check of
// the Mac.
bool WDASetupModel::canBuild() const { return !m_building && !trimmed(m_udid).isEmpty(); }

bool WDASetupModel::canBringUp() const {
    return !m_bringing && !trimmed(m_udid).isEmpty() && (buildSucceeded() || ipaPresent());
}

// Speaks of the runner only: a missing UDID or a run under way disables the button without
// bringing up the hint.
bool WDASetupModel::bringUpHintShown() const { return !buildSucceeded() && !ipaPresent(); }

bool WDASetupModel::bundleIdShown() const { return !buildSucceeded(); }

std::optional<QString> WDASetupModel::sourceLabel() const {
    if (!m_prereqReport || !m_prereqReport->source || m_prereqReport->source->state == ok)
        return std::nullopt;
    return m_prereqReport->source->message;
}

QString WDASetupModel::checkMacLabel() const {
    return m_checkingMac ? QStringLiteral("Checking…") : QStringLiteral("Check this Mac");
}

QString WDASetupModel::buildLabel() const {
    return m_building ? QStringLiteral("Building… (minutes, not seconds)") : QStringLiteral("Build WebDriverAgent");
}

QString WDASetupModel::bringUpLabel() const {
    return m_bringing ? QStringLiteral("Bringing up…") : QStringLiteral("Bring up phone");
}

QList<WDASetupModel::PhoneRow> WDASetupModel::phoneRows() const {
    QList<PhoneRow> rows{{QStringLiteral("choose a phone…"), QString()}};
    // Phones already enrolled are left out: with A enrolled and B and C not, the rows are the
    // placeholder, B and C. Only the label goes through ShownText; the row's udid stays as
    // detected, because it is compared with the typed text and passed to the script.
    for (const DetectedDevice &phone : m_detected)
        if (!phone.enrolled)
            rows.append({ShownText::inSentence(phone.model) + QStringLiteral(" — ") + ShownText::inSentence(phone.udid),
                         phone.udid});
    return rows;
}

int WDASetupModel::phoneRowIndex() const {
    const QList<PhoneRow> rows = phoneRows();
    // Starts at 1 because row 0 is the answer for "none". The text is compared untrimmed, so "B "
    // stays on row 0 although a run would use "B".
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (rows.at(i).udid == m_udid)
            return int(i);
    return 0;
}

QCoro::Task<void> WDASetupModel::loadPhones() {
    // Taken before the await, since `this` may point to a deleted model afterwards; the QPointer
    // turns null instead. The other actions do the same.
    QPointer<WDASetupModel> self(this);
    if (!m_ports.detect)
        co_return;
    QCoro::Task<QList<DetectedDevice>> detecting = m_ports.detect();
    const QList<DetectedDevice> phones = co_await std::move(detecting);
    if (!self)
        co_return;
    m_detected = phones;
    Q_EMIT changed();
}

// Fills raw in every case, so callers have a text to show when there is no report: the sentence
// with the path when nothing ran, otherwise the whole output. Path, runner and arguments are
// copied to locals before the worker starts.
QCoro::Task<WDASetupModel::Answer> WDASetupModel::runWizard(WizardRun run) {
    const QString farmctl = m_ports.farmctlPath ? m_ports.farmctlPath() : QString();
    const auto runner = m_ports.run;
    const QStringList arguments = run.arguments();
    // Nothing of this object is touched once the run is under way: the sheet
    // may be gone by the time the script ends.
    QFuture<std::optional<FarmVersion::Outcome>> running =
        QtConcurrent::run(&workers(), [runner, farmctl, arguments]() -> std::optional<FarmVersion::Outcome> {
            if (!runner)
                return std::nullopt;
            return runner(farmctl, arguments);
        });
    // Awaiting the future leaves the calling thread free for its event loop, however long the
    // script takes.
    const std::optional<FarmVersion::Outcome> outcome = co_await running;
    if (!outcome)
        co_return Answer{std::nullopt, QStringLiteral("farmctl could not be run at ") + farmctl + QLatin1Char('.')};
    co_return Answer{WDASetupReport::parse(outcome->output.toUtf8()), outcome->output};
}

QCoro::Task<void> WDASetupModel::checkMac() {
    if (m_checkingMac)
        co_return;
    QPointer<WDASetupModel> self(this);
    // Raised before the await, so a second click during the run ends at the guard above.
    m_checkingMac = true;
    Q_EMIT changed();
    QCoro::Task<Answer> running = runWizard(WizardRun::prereqs());
    const Answer answer = co_await std::move(running);
    if (!self)
        co_return;
    m_prereqReport = answer.report;
    // Exactly one of report and raw text is set after a run. Until then the previous answer stays
    // on show.
    m_prereqRaw = answer.report ? std::nullopt : std::optional<QString>(answer.raw);
    m_checkingMac = false;
    Q_EMIT changed();
}

QCoro::Task<void> WDASetupModel::build() {
    if (!canBuild())
        co_return;
    QPointer<WDASetupModel> self(this);
    m_building = true;
    Q_EMIT changed();
    QCoro::Task<Answer> running = runWizard(WizardRun::build(trimmed(m_udid), trimmed(m_bundleId)));
    const Answer answer = co_await std::move(running);
    if (!self)
        co_return;
    // Output that parsed but has no usable "build" object is treated like output that did not
    // parse: the result is emptied and the raw text shown.
    m_buildResult = answer.report ? answer.report->build : std::nullopt;
    m_buildRaw = m_buildResult ? std::nullopt : std::optional<QString>(answer.raw);
    m_building = false;
    Q_EMIT changed();
}

QCoro::Task<void> WDASetupModel::bringUp() {
    if (!canBringUp())
        co_return;
    QPointer<WDASetupModel> self(this);
    m_bringing = true;
    Q_EMIT changed();
    QCoro::Task<Answer> running = runWizard(WizardRun::bringUp(trimmed(m_udid)));
    const Answer answer = co_await std::move(running);
    if (!self)
        co_return;
    m_bringup.reset();
    // The run names one UDID, so only the first device is read. An empty list falls back to the
    // raw text.
    if (answer.report && !answer.report->devices.isEmpty())
        m_bringup = answer.report->devices.first();
    m_bringupRaw = m_bringup ? std::nullopt : std::optional<QString>(answer.raw);
    // Emitted with m_bringing still up: the result shows at once, while the button stays disabled
    // until the phone list has been read again.
    Q_EMIT changed();
    // The phone may have been enrolled by the bring-up: read the list again.
    if (m_ports.detect) {
        QCoro::Task<QList<DetectedDevice>> detecting = m_ports.detect();
        const QList<DetectedDevice> phones = co_await std::move(detecting);
        // The second await needs its own check, as the model may have gone during the detection.
        if (!self)
            co_return;
        m_detected = phones;
    }
    m_bringing = false;
    Q_EMIT changed();
}

void WDASetupModel::done() {
    if (m_ports.dismiss)
        m_ports.dismiss();
}

// Words outside the three groups, the empty one included, get the question mark. color() uses the
// same groups, so a new word has to be added to both.
QString WDASetupModel::symbol(const QString &word) {
    if (word == QLatin1String("ok") || word == QLatin1String("streaming"))
        return QStringLiteral(SYM("checkmark.circle.fill"));
    if (word == QLatin1String("warn") || word == QLatin1String("blocked"))
        return QStringLiteral(SYM("exclamationmark.triangle.fill"));
    if (word == QLatin1String("fail") || word == QLatin1String("error"))
        return QStringLiteral(SYM("xmark.octagon.fill"));
    return QStringLiteral(SYM("questionmark.circle"));
}

QColor WDASetupModel::color(const QString &word) {
    if (word == QLatin1String("ok") || word == QLatin1String("streaming"))
        return Theme::ready;
    if (word == QLatin1String("warn") || word == QLatin1String("blocked"))
        return Theme::restarting;
    if (word == QLatin1String("fail") || word == QLatin1String("error"))
        return Theme::quarantined;
    return Theme::textSecondary;
}

QString WDASetupModel::trimmed(const QString &text) { return Blanks::trimmed(text); }

QString WDASetupModel::hostTitle(const WDASetupReport::HostCheck &check) {
    // A hard check in state "warn" blocks too, since anything but "ok" does: "Xcode" then reads
    // "Xcode (blocks everything below)".
    if (check.hard && check.state != ok)
        return ShownText::inSentence(check.check) + QStringLiteral(" (blocks everything below)");
    return ShownText::oneLine(check.check);
}

QString WDASetupModel::buildTitle(const WDASetupReport::BuildResult &build) {
    return build.team.isEmpty() ? QStringLiteral("build") : QStringLiteral("team ") + ShownText::inSentence(build.team);
}

QString WDASetupModel::bringupTitle(const WDASetupReport::DeviceResult &device) {
    return ShownText::inSentence(device.name) + QStringLiteral(" · rung ") + ShownText::inSentence(device.rung);
}

// Cleans only the outcome; the title must arrive ready to show, as buildTitle() and bringupTitle()
// return it. Outcome "ok" and team "T1" read "ok · team T1".
QString WDASetupModel::bannerHeading(const QString &outcome, const QString &title) {
    return ShownText::inSentence(outcome) + QStringLiteral(" · ") + title;
}

} // namespace tovrel
