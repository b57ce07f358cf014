/*
 * Runs the enrolment sheet's three slow jobs, scanning, enrolling and repairing detection, as
 * coroutines, and turns phones and results into the texts, symbols and colours to show. Each job
 * sets a busy flag, emits changed, waits, and then checks that the model still exists before it
 * touches a member. Enrolling with success and repairing both end in a new scan, and a generation
 * counter decides which of several overlapping scans may write its list. A view needs just the one
 * changed signal and rereads the getters.
 */
#include "devices/EnrollModel.h"

#include "core/Characters.h"
#include "core/ShownText.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "farmservice/AutoFix.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmDoctorReport.h"
#include "farmservice/FarmVersion.h"
#include "farmservice/FixRunner.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent>

#include <QCoroFuture>

namespace tovrel {

EnrollModel::Ports EnrollModel::Ports::live() {
    Ports ports;
    ports.farmctlPath = [] { return FarmDaemon::live().farmctlPath(); };
    ports.fileExists = [](const QString &path) { return FileOps::exists(path); };
    // The environment and home directory are read when a repair runs, not when the ports are made.
    ports.repair = [](const QString &farmctlPath) {
        return repairLines(farmctlPath, QProcessEnvironment::systemEnvironment(), QDir::homePath(), FixRunner::live());
    };
    return ports;
}

// Wires the doctor to the repair. The probe is passed as a callable, so the doctor runs whenever
// AutoFix asks for a report. It yields no report when the script could not be run or its output
// does not parse.
QStringList EnrollModel::repairLines(const QString &farmctlPath, const QProcessEnvironment &environment,
                                     const QString &home, const FixRunner &runner) {
    const AutoFix::Probe probe = [farmctlPath, environment, home]() -> std::optional<FarmDoctorReport> {
        const auto run = FarmVersion::run(farmctlPath,
                                          {QStringLiteral("doctor"), QStringLiteral("--prereqs"), QStringLiteral("--json")},
                                          environment, FarmVersion::extraPythonDirectories(home));
        if (!run)
            return std::nullopt;
        // Whatever the exit status: a failed run's sentence simply does not parse.
        return FarmDoctorReport::parse(run->output.toUtf8());
    };
    return AutoFix::repair({QStringLiteral("go-ios"), QStringLiteral("adb")}, probe, runner, home);
}

EnrollModel::EnrollModel(FarmClient &farm, Ports ports, QObject *parent)
    : QObject(parent), m_farm(farm), m_ports(std::move(ports)) {
    // emptyState depends on the connection, so a change there has to reach the view like a change
    // in the model itself.
    connect(&m_farm, &FarmClient::connectedChanged, this, &EnrollModel::changed);
}

// An unchanged name emits nothing, so a text field that writes back the value it was just given
// does not start a loop.
void EnrollModel::setName(const QString &name) {
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void EnrollModel::setModel(const QString &model) {
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT changed();
}

// The checks go from the most basic cause to the most specific: a missing control script hides a
// lost connection, which in turn hides a failed scan. Only with all three in order is repair
// offered. Without a fileExists port the answer is noFarm.
EnrollModel::EmptyState EnrollModel::emptyState() const {
    const QString path = m_ports.farmctlPath ? m_ports.farmctlPath() : QString();
    if (!m_ports.fileExists || !m_ports.fileExists(path))
        return EmptyState::noFarm;
    if (!m_farm.connected())
        return EmptyState::disconnected;
    return m_scanFailure ? EmptyState::failed : EmptyState::repair;
}

QCoro::Task<void> EnrollModel::scan() {
    // Say scan A takes number 1 and scan B then takes 2. When A's answer arrives, 1 no longer
    // matches 2 and it is dropped, leaving m_scanning set; B's answer matches and clears it.
    const quint64 generation = ++m_scanGeneration;
    m_scanning = true;
    Q_EMIT changed();
    // The model may be destroyed while the coroutine is suspended. The guarded pointer tells so
    // afterwards, and must be tested before the generation, which is read through it.
    QPointer<EnrollModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    Result<QList<DetectedDevice>> found = co_await farm->detectAttached();
    // A newer scan (or the sheet closing) has taken over: this list is stale.
    if (!self || generation != self->m_scanGeneration)
        co_return;
    // A list that could not be had is not a list of no phones.
    m_scanFailure = found ? std::nullopt : std::optional<QString>(found.error().message);
    // An error outside the "Network" domain means that some reply came back. After a successful
    // scan this is false as well, so it has a meaning only beside a scan failure.
    m_scanAnswered = !found && found.error().domain != QLatin1String("Network");
    m_detected = found ? std::move(*found) : QList<DetectedDevice>();
    // The selection is a copy and survives a new list only if the same udid is still there and not
    // yet enrolled. A failed scan leaves an empty list and so drops the selection too.
    if (m_selected) {
        bool still = false;
        for (const DetectedDevice &d : std::as_const(m_detected))
            still = still || (d.udid == m_selected->udid && !d.enrolled);
        if (!still)
            m_selected.reset();
    }
    m_scanning = false;
    Q_EMIT changed();
}

// Makes the number held by a running scan out of date. A later scan takes a higher one and applies
// as usual.
void EnrollModel::stop() { ++m_scanGeneration; }

// Starts the form afresh: no name, the model prefilled from the phone, and the last result gone.
// The fields are set directly rather than through the setters, so listeners get one signal with
// all of them in place.
void EnrollModel::select(const DetectedDevice &device) {
    m_selected = device;
    m_name.clear();
    m_model = device.model;
    m_result.reset();
    Q_EMIT changed();
}

QCoro::Task<void> EnrollModel::enroll() {
    // Nothing to enrol, or a request already under way: a double click sends one request.
    if (!m_selected || m_working)
        co_return;
    m_working = true;
    Q_EMIT changed();
    QPointer<EnrollModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    // Sent exactly as typed; the farm client leaves empty ones out.
    const QString udid = m_selected->udid;
    const QString name = m_name;
    const QString model = m_model;
    std::optional<EnrollResult> result = co_await farm->enroll(udid, name, model);
    if (!self)
        co_return;
    m_result = result;
    m_working = false;
    // The form closes for the phone just enrolled, not for another one picked
    // while the farm answered.
    if (result && m_selected && m_selected->udid == udid)
        m_selected.reset();
    Q_EMIT changed();
    // The rescan lets the list show the phone as enrolled. m_working is already cleared, so the
    // sheet is not held busy meanwhile. After a failure the selection and the typed fields stay
    // for another try.
    if (result)
        co_await scan();
}

// Repairs the tools, publishes the repair's lines, then scans again. m_repairing stays set until
// that scan returns, so a second repair is refused during both steps.
QCoro::Task<void> EnrollModel::repairDetection() {
    if (m_repairing)
        co_return;
    m_repairing = true;
    Q_EMIT changed();
    QPointer<EnrollModel> self(this);
    const QString path = m_ports.farmctlPath ? m_ports.farmctlPath() : QString();
    // The port and the path are copied for the worker thread, which then never reaches into a
    // model that may be gone.
    const auto repair = m_ports.repair;
    // The doctor and the repairs run processes that may take long (or hang
    // until their deadline): never on the main thread.
    QStringList lines = co_await QtConcurrent::run([repair, path] { return repair ? repair(path) : QStringList(); });
    if (!self)
        co_return;
    m_repairLines = lines;
    Q_EMIT changed();
    // The lines were announced before this, so they can be read while the scan runs. The wait is
    // another chance for the model to go, hence the second check.
    co_await scan();
    if (!self)
        co_return;
    m_repairing = false;
    Q_EMIT changed();
}

// Everything that is not exactly "android" is treated as an iPhone or iPad by the functions below.
bool EnrollModel::isAndroid(const DetectedDevice &d) { return d.platform == QStringLiteral("android"); }

bool EnrollModel::onUSB(const DetectedDevice &d) { return d.connection == QLatin1String("USB"); }

// Only an Android phone gets a substitute for a missing model; for other phones the title stays
// empty.
QString EnrollModel::rowTitle(const DetectedDevice &d) {
    if (!d.model.isEmpty())
        return d.model;
    return isAndroid(d) ? QStringLiteral("Android device") : d.model;
}

std::optional<QString> EnrollModel::versionText(const DetectedDevice &d) {
    if (isAndroid(d) || !d.version)
        return std::nullopt;
    return QStringLiteral("iOS ") + ShownText::inSentence(*d.version);
}

QString EnrollModel::rowSymbol(const DetectedDevice &d) {
    if (isAndroid(d))
        return QStringLiteral(SYM("smartphone"));
    return d.enrolled ? QStringLiteral(SYM("iphone.badge.checkmark")) : QStringLiteral(SYM("iphone"));
}

// The two states an operator can act on get an instruction. Any other, such as "recovery", is
// quoted in the last sentence.
QString EnrollModel::adbStateHint(const QString &state) {
    if (state == QLatin1String("unauthorized"))
        return QStringLiteral("accept the USB-debugging prompt on the phone");
    if (state == QLatin1String("offline"))
        return QStringLiteral("adb reports it offline — check the cable, then Rescan");
    return QStringLiteral("adb state ") + ShownText::inSentence(state) + QStringLiteral(" — not enrollable until it says device");
}

// Silent for a phone that reports no state, as well as for one that is ready.
std::optional<QString> EnrollModel::stateHint(const DetectedDevice &d) {
    if (!isAndroid(d) || !d.state || *d.state == QLatin1String("device"))
        return std::nullopt;
    return adbStateHint(*d.state);
}

QString EnrollModel::enrolledText(const DetectedDevice &d) {
        // A name that would show as nothing is no name to the operator.
    return d.name && !PhoneName::showsNothing(*d.name) ? QStringLiteral("enrolled · ") + ShownText::inSentence(*d.name)
                                                       : QStringLiteral("enrolled");
}

QString EnrollModel::formHeading(const DetectedDevice &d) {
    return QStringLiteral("ENROLL ") + ShownText::inSentence(d.model);
}

// Android is tested first, so an Android phone on Wi-Fi gets the adb note and not the advice about
// a cable. An iPhone on USB gets no note.
std::optional<EnrollModel::Note> EnrollModel::note(const DetectedDevice &d) {
    if (isAndroid(d))
        return Note{QStringLiteral("No WDA step for android — enrollment verifies the adb state. If the phone asks, "
                                   "accept the USB-debugging prompt."),
                    QStringLiteral(SYM("cable.connector")), Theme::textSecondary};
    if (!onUSB(d))
        return Note{QStringLiteral("This phone is on ") + ShownText::inSentence(d.connection) +
                        QStringLiteral(", not USB — a wired cable is more reliable for a farm device."),
                    QStringLiteral(SYM("wifi")), Theme::restarting};
    return std::nullopt;
}

QString EnrollModel::buttonLabel(const QString &name) {
    if (name.isEmpty())
        return QStringLiteral("Enroll device");
    // Whole user-perceived characters: an emoji or an accented letter made
    // of several code points is never cut in half.
    const bool whole = Characters::endOfFirst(name, 32) == name.size();
    const QString shown = whole ? name : name.left(Characters::endOfFirst(name, 31)) + QStringLiteral("…");
    return QStringLiteral("Enroll ") + ShownText::inSentence(shown, 33);
}

// Comparing with true puts "not ready" and "did not say" together as "enrolled". The colour and
// the symbol below use the same test, so the three agree.
QString EnrollModel::resultHeadline(const EnrollResult &r) {
    return ShownText::inSentence(PhoneName::shown(r.device)) + QStringLiteral(" · ") +
           (r.wdaReady == true ? QStringLiteral("online") : QStringLiteral("enrolled"));
}

QColor EnrollModel::resultColor(const EnrollResult &r) { return r.wdaReady == true ? Theme::ready : Theme::restarting; }

QString EnrollModel::resultSymbol(const EnrollResult &r) {
    return r.wdaReady == true ? QStringLiteral(SYM("checkmark.circle.fill"))
                              : QStringLiteral(SYM("exclamationmark.triangle.fill"));
}

// Makes the same exact comparison as onUSB, so the colour and the cable note for an iPhone cannot
// disagree.
QColor EnrollModel::connectionColor(const QString &connection) {
    return connection == QLatin1String("USB") ? Theme::ready : Theme::restarting;
}

} // namespace tovrel
