/*
 * Builds the Alerts page as a column of header, banner box and a stack that shows either the list
 * or the empty state, all fed by one AlertsModel that is the page's child. The model's
 * headerChanged runs syncHeader(), which reads the header and the stack's page from the model
 * together, so they change in one step. Show and hide events tell the model whether the page is on
 * screen.
 */
#include "history/AlertsView.h"

#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "history/AlertRowDelegate.h"
#include "history/PageBits.h"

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
    : QWidget(parent), m_farm(farm), m_model(new AlertsModel(farm, std::move(publish), preferences, nullptr, this)) {
    setObjectName(QStringLiteral("AlertsView"));
    PageBits::fill(this, Theme::bgBase);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 10, 10, 10);
    m_count = TextLabel::make(QString(), Theme::sans(12), Theme::textSecondary, header);
    row->addWidget(m_count);
    m_unavailable = TextLabel::make(AlertsModel::publishUnavailableText, Theme::sans(11), Theme::quarantined, header);
    row->addWidget(m_unavailable);
    row->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("Clear"), header);
    connect(m_clear, &QPushButton::clicked, m_model, &AlertsModel::clear);
    row->addWidget(m_clear);
    column->addWidget(header);
    column->addWidget(new Hairline(false, this));

    m_bannerBox = new FarmBannerBox(farm, this);
    column->addWidget(m_bannerBox);

    m_stack = new QStackedWidget(this);
    m_list = PageBits::listView(QStringLiteral("Alerts"), m_stack);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new AlertRowDelegate(m_list));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_stack->addWidget(m_list);

    QFont title = Theme::sans(18, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_empty = PageBits::emptyState(QStringLiteral(SYM("bell.slash")), AlertsModel::emptyTitle, title,
                                    AlertsModel::emptySentence, Theme::sans(12), 6, m_stack);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    connect(m_model, &AlertsModel::headerChanged, this, &AlertsView::syncHeader);
    // The signal only reports later changes, so the first state is read here, once every widget
    // that syncHeader() touches exists.
    syncHeader();
}

// Defined here because the header only forward-declares FarmBannerBox, and the conversion to
// QWidget * needs the full class.
QWidget *AlertsView::bannerBox() const { return m_bannerBox; }

QWidget *AlertsView::currentContent() const { return m_stack->currentWidget(); }

void AlertsView::syncHeader() {
    m_count->setText(m_model->countText());
    m_unavailable->setVisible(m_model->publishUnavailable());
    m_clear->setEnabled(m_model->canClear());
    m_stack->setCurrentWidget(m_model->merged().isEmpty() ? m_empty : static_cast<QWidget *>(m_list));
}

void AlertsView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Restoring a minimised window also lands here, so the model can be told true twice with no
    // false in between.
    m_model->setOnScreen(true);
}

// A spontaneous hide comes from the window system and leaves the model's state alone; a hide from
// within the application, such as a switch to another page, ends it.
void AlertsView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A minimised window still shows the page.
    if (!event->spontaneous())
        m_model->setOnScreen(false);
}

} // namespace tovrel
