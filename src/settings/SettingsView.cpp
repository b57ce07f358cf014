#include "settings/SettingsView.h"

#include "design/Hairline.h"
#include "design/SectionLabel.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/MachineTunnel.h"
#include "machinelink/PortalSetupSection.h"
#include "platform/Desktop.h"
#include "setup/SetupWizardView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tovrel {

namespace {

QLabel *statusLine(QWidget *parent) {
    QLabel *label = TextLabel::make(QString(), Theme::sans(12), Theme::textSecondary, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

SettingsView::SettingsView(PublishClient *publish, Desktop *desktop, QWidget *parent, FarmClient *farm) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // A readable column on the left of however wide the window is.
    auto *holder = new QWidget(scroll);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget(holder);
    page->setMaximumWidth(720);
    // Wrapped lines measure their height at the narrowest width the page may
    // take: without a floor that height alone would call for a scroll bar.
    page->setMinimumWidth(520);
    row->addWidget(page, 1);
    row->addStretch(0);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(14);
    column->addWidget(TextLabel::make(QStringLiteral("Settings"), Theme::sans(18, QFont::DemiBold), Theme::textPrimary, page));

    if (publish) {
        m_portal = new PortalSetupSection(*publish, desktop ? *desktop : LiveDesktop::shared(), page);
        column->addWidget(m_portal);
        column->addWidget(new Hairline(false, page));
    }

    column->addWidget(new SectionLabel(QStringLiteral("Set up this Mac"), page));
    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(16);
    rows->setVerticalSpacing(10);
    rows->setColumnStretch(1, 1);
    rows->addWidget(TextLabel::make(QStringLiteral("Control-plane link"), Theme::sans(13), Theme::textPrimary, page), 0, 0,
                    Qt::AlignTop);
    m_link = statusLine(page);
    rows->addWidget(m_link, 0, 1);
    rows->addWidget(TextLabel::make(QStringLiteral("Remote access"), Theme::sans(13), Theme::textPrimary, page), 1, 0,
                    Qt::AlignTop);
    m_tunnel = statusLine(page);
    rows->addWidget(m_tunnel, 1, 1);
    column->addLayout(rows);
    m_setup = new QPushButton(QStringLiteral("Set up this Mac\u2026"), page);
    m_setup->setObjectName(QStringLiteral("setUpThisMac"));
    connect(m_setup, &QPushButton::clicked, this, [this, publish, desktop, farm] {
        SetupWizard::open(this, SetupWizardContext{farm, publish, desktop, {}});
    });
    column->addWidget(m_setup, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(holder);

    // Both flows publish as they go; the lines follow them live.
    connect(&MachineLinkBootstrap::shared(), &MachineLinkBootstrap::statusChanged, this, &SettingsView::showStatus);
    connect(&MachineTunnel::shared(), &MachineTunnel::statusChanged, this, &SettingsView::showStatus);
    showStatus();
}

QString SettingsView::linkStatus() const { return m_link->text(); }

QString SettingsView::tunnelStatus() const { return m_tunnel->text(); }

void SettingsView::showStatus() {
    const QString link = MachineLinkBootstrap::shared().status();
    m_link->setText(link.isEmpty() ? QStringLiteral("Not checked yet: it runs when you sign in.") : link);
    const QString tunnel = MachineTunnel::shared().status();
    m_tunnel->setText(tunnel.isEmpty() ? QStringLiteral("Not checked yet: it runs once this Mac is linked.") : tunnel);
}

} // namespace tovrel
