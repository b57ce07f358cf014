/*
 * Draws the notice for an unreachable farm and runs the start of its service. State changes end in
 * render(), which derives the texts, the button and its enabled state from the detail, the
 * installed flag, the starting flag and the last outcome. Starting leaves the calling thread only
 * for the blocking service call; afterwards a coroutine refreshes the farm client round by round
 * until it reports a connection or the rounds run out. The banner may be destroyed during any of
 * these waits, so each one is followed by a check that it still exists.
 */
#include "farmviews/DisconnectedBanner.h"

#include "core/ShownText.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmRecovery.h"
#include "platform/FileOps.h"

#include "core/Clock.h"
#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "design/WrapLabel.h"
#include "farm/FarmClient.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoroFuture>

#include <unistd.h>

namespace tovrel {

Q_LOGGING_CATEGORY(lcBanner, "io.quorvane.kestrelgrove.devices")

namespace {

void paintText(QLabel *label, const QColor &color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QString didNotStart() { return QStringLiteral("The farm's background service did not start."); }
QString stillSilent() { return QStringLiteral("The farm's service was started, but the farm still isn't answering."); }
QString startLog(const QString &message) { return QStringLiteral("Start farm: ") + message; }
QString silentLog(const std::optional<QString> &lastError) {
    return QStringLiteral("Start farm: started, but the farm still isn't answering: ") +
           lastError.value_or(QStringLiteral("no reply"));
}
FixOutcome noManager() { return {false, QStringLiteral("no service manager")}; }

} // namespace

DisconnectedBanner::Ports DisconnectedBanner::Ports::live() { return live(FarmDaemon::live()); }

// Both lambdas hold their own copy of the daemon, so the ports stay usable after the caller's
// reference has gone, also on the worker thread that runs startService.
DisconnectedBanner::Ports DisconnectedBanner::Ports::live(const FarmDaemon &daemon) {
    Ports ports;
    ports.farmInstalled = [daemon] { return FileOps::exists(daemon.farmctlPath()); };
    ports.startService = [daemon] {
        return FarmRecovery::start(FixRunner::live(), QString::number(::getuid()), QString::fromLatin1(serviceLabel),
                                   daemon.agentFile(), daemon.services());
    };
    return ports;
}

DisconnectedBanner::DisconnectedBanner(FarmClient &farm, std::optional<QString> detail, QWidget *parent)
    : DisconnectedBanner(farm, std::move(detail), Ports::live(), parent) {}

DisconnectedBanner::DisconnectedBanner(FarmClient &farm, std::optional<QString> detail, Ports ports, QWidget *parent)
    : DangerNotice(nullptr, parent), m_farm(farm), m_detail(std::move(detail)), m_ports(std::move(ports)),
      // The reason may be one long word (a path, a body the farm sent as its
      // error): it wraps inside such a word rather than widen the page.
      m_reason(new WrapLabel(QString(), Theme::sans(11), Theme::textSecondary, this)), m_foot(new QLabel(this)),
      m_button(new QPushButton(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *bolt = new QLabel(this);
    bolt->setPixmap(Icons::pixmap(QStringLiteral(SYM("bolt.slash.fill")), Theme::quarantined, 14, devicePixelRatioF()));
    row->addWidget(bolt, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *title = new QLabel(QStringLiteral("Farm daemon unreachable"), this);
    title->setFont(Theme::sans(12, QFont::DemiBold));
    paintText(title, Theme::dangerInk);
    column->addWidget(title);
    column->addWidget(m_reason);
    m_foot->setFont(Theme::sans(11));
    m_foot->setTextFormat(Qt::PlainText);
    m_foot->setWordWrap(true);
    column->addWidget(m_foot);
    row->addLayout(column, 1);

    m_button->setToolTip(QStringLiteral("Start the farm's background service on this Mac"));
    Theme::setControlSize(m_button, ControlSize::Small);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, [this] { start(); });
    refresh();
}

// A new detail also looks again for the installation, since the foot line and the button depend on
// it. With no detail the reason falls back to a sentence chosen by that flag.
void DisconnectedBanner::setDetail(std::optional<QString> detail) {
    m_detail = std::move(detail);
    refresh();
}

void DisconnectedBanner::refresh() {
    // An empty farmInstalled port counts as not installed, which hides the button.
    m_installed = m_ports.farmInstalled && m_ports.farmInstalled();
    render();
}

// The farm can be installed or removed while the banner is hidden, so the flag is read afresh at
// each show.
void DisconnectedBanner::showEvent(QShowEvent *event) {
    DangerNotice::showEvent(event);
    refresh();
}

QString DisconnectedBanner::reasonText() const {
    if (m_detail)
        return *m_detail;
    return m_installed ? QStringLiteral("its background service isn't answering")
                       : QStringLiteral("there is no farm on this Mac yet");
}

// The install hint takes precedence over an outcome: if the farm disappears after a failed start,
// the old outcome stays stored but is not shown.
QString DisconnectedBanner::footText() const {
    if (!m_installed)
        return QStringLiteral("Install it from Settings.");
    return m_outcome.value_or(QString());
}

void DisconnectedBanner::render() {
    m_reason->setFullText(ShownText::capped(reasonText(), ShownText::kReasonCharacters, ShownText::kReasonLines));
    m_foot->setText(ShownText::capped(footText()));
    m_foot->setVisible(!footText().isEmpty());
    paintText(m_foot, m_installed ? Theme::bone : Theme::textSecondary);
    m_foot->setTextInteractionFlags(m_installed ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    m_button->setVisible(m_installed);
    m_button->setText(m_starting ? QStringLiteral("Starting\u2026") : QStringLiteral("Start farm"));
    m_button->setEnabled(!m_starting);
}

// Needs the farm client to outlive the banner, as it is used through a plain pointer between the
// waits. Exits that find the banner alive clear m_starting and render; otherwise the button would
// stay disabled on "Starting…".
QCoro::Task<void> DisconnectedBanner::start() {
    if (m_starting)
        co_return;
    // Set before the first wait, so a second press during the run returns at the check above
    // instead of starting the service twice.
    m_starting = true;
    m_outcome.reset();
    render();
    QPointer<DisconnectedBanner> self(this);
    FarmClient *farm = &m_farm;
    Sleeper *sleeper = m_ports.sleeper ? m_ports.sleeper : &Sleeper::system();
    // The worker gets a copy of the function rather than `this`, so it can finish even if the
    // banner is destroyed meanwhile.
    const std::function<FixOutcome()> startService = m_ports.startService;
    QFuture<FixOutcome> running = QtConcurrent::run([startService] {
        return startService ? startService() : noManager();
    });
    const FixOutcome outcome = co_await running;
    if (!self)
        co_return;
    if (!outcome.ok) {
        qCInfo(lcBanner).noquote() << startLog(outcome.message);
        m_outcome = didNotStart();
        m_starting = false;
        render();
        co_return;
    }
    // A round is one refresh and, without a connection, a one-second pause. With recheckRounds at
    // 10, a silent farm is given up after ten refreshes and ten pauses; one that answers in the
    // third round has cost two pauses.
    for (int round = 0; round < recheckRounds; ++round) {
        co_await farm->refresh();
        if (!self)
            co_return;
        if (farm->connected()) {
            m_starting = false;
            render();
            co_return;
        }
        co_await sleeper->sleep(std::chrono::seconds(1), this);
        if (!self)
            co_return;
    }
    // The client's last error goes to the log, while the banner shows a fixed sentence.
    qCInfo(lcBanner).noquote() << silentLog(farm->lastError());
    m_outcome = stillSilent();
    m_starting = false;
    render();
}

} // namespace tovrel
