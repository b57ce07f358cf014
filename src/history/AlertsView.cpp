#include "history/AlertsView.h"

#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "devices/DisconnectedBanner.h"
#include "farm/FarmClient.h"
#include "history/AlertRowDelegate.h"
#include "history/PageParts.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovrel {

AlertsView::AlertsView(FarmClient &farm, AlertsModel::PublishFeed publish, Preferences &preferences, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_model(new AlertsModel(farm, std::move(publish), preferences, this)) {
    setObjectName(QStringLiteral("AlertsView"));
    PageParts::fill(this, Theme::bgBase);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 10, 10, 10);
    m_count = PageParts::text(QString(), Theme::sans(12), Theme::textSecondary, header);
    row->addWidget(m_count);
    m_unavailable = PageParts::text(AlertsModel::publishUnavailableText, Theme::sans(11), Theme::quarantined, header);
    row->addWidget(m_unavailable);
    row->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("Clear"), header);
    connect(m_clear, &QPushButton::clicked, m_model, &AlertsModel::clear);
    row->addWidget(m_clear);
    column->addWidget(header);
    column->addWidget(new Hairline(false, this));

    m_bannerBox = new QWidget(this);
    auto *bannerLayout = new QVBoxLayout(m_bannerBox);
    bannerLayout->setContentsMargins(10, 10, 10, 10);
    m_banner = new DisconnectedBanner(farm, farm.lastError(), m_bannerBox);
    bannerLayout->addWidget(m_banner);
    column->addWidget(m_bannerBox);

    m_stack = new QStackedWidget(this);
    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("alertsList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new AlertRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAccessibleName(QStringLiteral("Alerts"));
    PageParts::fill(m_list->viewport(), Theme::bgBase);
    m_stack->addWidget(m_list);

    QFont title = Theme::sans(18, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_empty = PageParts::emptyState(QStringLiteral(SYM("bell.slash")), AlertsModel::emptyTitle, title,
                                    AlertsModel::emptySentence, Theme::sans(12), 6, m_stack);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    connect(m_model, &AlertsModel::headerChanged, this, &AlertsView::syncHeader);
    connect(&farm, &FarmClient::connectedChanged, this, &AlertsView::syncFarm);
    connect(&farm, &FarmClient::lastErrorChanged, this, &AlertsView::syncFarm);
    syncHeader();
    syncFarm();
}

QWidget *AlertsView::currentContent() const { return m_stack->currentWidget(); }

void AlertsView::syncHeader() {
    m_count->setText(m_model->countText());
    m_unavailable->setVisible(m_model->publishUnavailable());
    m_clear->setEnabled(m_model->canClear());
    m_stack->setCurrentWidget(m_model->merged().isEmpty() ? m_empty : static_cast<QWidget *>(m_list));
}

void AlertsView::syncFarm() {
    m_bannerBox->setVisible(!m_farm.connected());
    m_banner->setDetail(m_farm.lastError());
}

void AlertsView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_model->setOnScreen(true);
}

void AlertsView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A minimised window still shows the page.
    if (!event->spontaneous())
        m_model->setOnScreen(false);
}

} // namespace tovrel
