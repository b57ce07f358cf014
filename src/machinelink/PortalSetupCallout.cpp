/*
 * Paints a rounded banner with fixed texts and holds the disk checks behind it. Both checks start
 * from the path of the farm's control script: ownerSetupNeeded() derives the support root from it
 * and looks for the allowlist, while refresh() only asks whether the script exists and shows or
 * hides the hint. The banner does not hide itself when setup is finished; the page around it has
 * to ask ownerSetupNeeded().
 */
#include "machinelink/PortalSetupCallout.h"

#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farmservice/FarmDaemon.h"
#include "machinelink/OwnerBootstrap.h"
#include "platform/FileOps.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tovrel {

PortalSetupCallout::PortalSetupCallout(QWidget *parent) : PortalSetupCallout(&PortalSetupCallout::liveFarmctl, parent) {}

// `farmctl` must hold a callable: the constructor already calls it through refresh(), and an empty
// std::function throws.
PortalSetupCallout::PortalSetupCallout(FarmctlPath farmctl, QWidget *parent)
    : QWidget(parent), m_farmctl(std::move(farmctl)) {
    setObjectName(QStringLiteral("PortalSetupCallout"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(QStringLiteral("lock.shield"), Theme::restarting, 16, devicePixelRatioF()));
    icon->setAccessibleName(QString());
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(TextLabel::make(headline, Theme::sans(12, QFont::DemiBold), Theme::textPrimary, this));
    QLabel *body = TextLabel::make(explanation, Theme::sans(11), Theme::textSecondary, this);
    body->setWordWrap(true);
    text->addWidget(body);
    row->addLayout(text, 1);

    m_hint = TextLabel::make(hint, Theme::sans(11), Theme::accent, this);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    // Comes last because it dereferences m_hint.
    refresh();
}

QString PortalSetupCallout::liveFarmctl() { return FarmDaemon::live().farmctlPath(); }

bool PortalSetupCallout::ownerSetupNeeded(const QString &farmctlPath) {
    // No farm yet: the farm-unreachable banner speaks for that.
    if (!FileOps::exists(farmctlPath))
        return false;
    // Dropping two components leads from the script to the support root: /s/farm/farmctl gives /s.
    return !OwnerBootstrap::isBootstrapped(FileOps::dropLast(farmctlPath, 2));
}

bool PortalSetupCallout::ownerSetupNeeded() { return ownerSetupNeeded(liveFarmctl()); }

// Asks for the path each time, so a script that appears or moves later is found. Nothing watches
// the disk between calls.
void PortalSetupCallout::refresh() { m_hint->setVisible(FileOps::exists(m_farmctl())); }

// isHidden() reads the hint's own flag; isVisible() would also be false while the banner itself is
// not on screen.
bool PortalSetupCallout::showsHint() const { return !m_hint->isHidden(); }

void PortalSetupCallout::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
}

void PortalSetupCallout::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 1-point edge lies inside the shape.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, Theme::faded(Theme::restarting, 0.10));
    // A pen straddles its path by half its width: on a banner 100 wide the stroke runs along 0.5
    // and 99.5 and covers 0 to 100.
    painter.setPen(QPen(Theme::faded(Theme::restarting, 0.40), 1));
    painter.drawPath(shape);
}

} // namespace tovrel
