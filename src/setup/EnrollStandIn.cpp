/*
 * Fills a list with the phones the farm client detects and sends the selected one back to it for
 * enrolment. Both presses start a coroutine that runs on after the slot has returned and holds the
 * widget only through a QPointer, so a view closed during a request ends the coroutine at its next
 * check. The list carries the state between the two: detect stores a udid on each row and enroll
 * reads it from the current one. The farm client is held by reference and must outlive the widget.
 */
#include "setup/EnrollStandIn.h"

#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroTask>

namespace tovrel {

EnrollStandIn::EnrollStandIn(FarmClient &farm, QWidget *parent) : QWidget(parent), m_farm(farm) {
    setObjectName(QStringLiteral("EnrollStandIn"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(TextLabel::make(QStringLiteral("Add device"), Theme::sans(13, QFont::DemiBold), Theme::textPrimary, this));
    m_list = new QListWidget(this);
    m_list->setFont(Theme::sans(12));
    column->addWidget(m_list, 1);
    auto *row = new QHBoxLayout;
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Name (optional)"));
    row->addWidget(m_name, 1);
    m_detect = new QPushButton(QStringLiteral("Detect phones"), this);
    m_detect->setAutoDefault(false);
    row->addWidget(m_detect);
    m_enroll = new QPushButton(QStringLiteral("Enroll"), this);
    m_enroll->setAutoDefault(false);
    m_enroll->setEnabled(false);
    row->addWidget(m_enroll);
    column->addLayout(row);
    m_result = TextLabel::make(QString(), Theme::sans(11), Theme::textSecondary, this);
    m_result->setWordWrap(true);
    column->addWidget(m_result);

    connect(m_detect, &QPushButton::clicked, this, &EnrollStandIn::detect);
    connect(m_enroll, &QPushButton::clicked, this, &EnrollStandIn::enroll);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_enroll->setEnabled(row >= 0); });
}

void EnrollStandIn::detect() {
    m_detect->setEnabled(false);
    m_detect->setText(QStringLiteral("Detecting…"));
    // The widget comes in as a parameter, not a capture: parameters are copied into the
    // coroutine's frame, while captures die with the temporary lambda at the end of this
    // statement.
    [](QPointer<EnrollStandIn> self) -> QCoro::Task<void> {
        QCoro::Task<QList<DetectedDevice>> detecting = self->m_farm.detect();
        const QList<DetectedDevice> phones = co_await detecting;
        if (!self)
            co_return;
        // Clearing also drops the current row, which reports row -1 and turns Enroll off until a
        // row is current again.
        self->m_list->clear();
        for (const DetectedDevice &phone : phones) {
            QString line = phone.model.isEmpty() ? phone.udid : phone.model + QStringLiteral(" \u00b7 ") + phone.udid;
            if (phone.enrolled)
                line += QStringLiteral(" (enrolled)");
            auto *item = new QListWidgetItem(line, self->m_list);
            // The bare udid travels beside the shown line, so enroll never has to cut it out of
            // the text.
            item->setData(Qt::UserRole, phone.udid);
        }
        self->m_result->setText(phones.isEmpty() ? QStringLiteral("No phone is attached to this machine.") : QString());
        self->m_detect->setText(QStringLiteral("Detect phones"));
        self->m_detect->setEnabled(true);
    }(this);
}

void EnrollStandIn::enroll() {
    const QListWidgetItem *item = m_list->currentItem();
    if (!item)
        return;
    const QString udid = item->data(Qt::UserRole).toString();
    const QString name = m_name->text().trimmed();
    m_enroll->setEnabled(false);
    [](QPointer<EnrollStandIn> self, QString udid, QString name) -> QCoro::Task<void> {
        QCoro::Task<std::optional<EnrollResult>> enrolling =
            self->m_farm.enroll(udid, name.isEmpty() ? std::nullopt : std::optional<QString>(name));
        const std::optional<EnrollResult> result = co_await enrolling;
        if (!self)
            co_return;
        // The list may have been filled anew during the wait, so the button follows the row that
        // is current now.
        self->m_enroll->setEnabled(self->m_list->currentRow() >= 0);
        self->m_result->setText(result ? (result->message.isEmpty() ? QStringLiteral("Enrolled.") : result->message)
                                       : QStringLiteral("The farm did not enroll the phone; its reason is in the farm's log."));
    }(this, udid, name);
}

} // namespace tovrel
