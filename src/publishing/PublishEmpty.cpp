/*
 * Lays out a centred column whose title and detail are fixed at construction, while its error line
 * and button follow the client's last error. sync() sets both, once when the page is built and
 * again on each lastErrorChanged. retry() changes nothing on the page itself: it starts a load,
 * and the outcome returns through that signal. The client is held by a QPointer, so both methods
 * cope with it being gone.
 */
#include "publishing/PublishEmpty.h"

#include "design/IconTile.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishText.h"

#include <QLabel>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovrel {

namespace {
constexpr int kTextWidth = 420;
} // namespace

PublishEmpty::PublishEmpty(const QString &symbol, const QString &title, const QString &detail, PublishClient &client,
                           QWidget *parent)
    : QWidget(parent), m_client(&client), m_symbol(symbol) {
    // The column is at most as wide as its text may be; wrapped lines take
    // the column's whole width, centred.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    auto *body = new QWidget(this);
    body->setMaximumWidth(kTextWidth);
    row->addStretch(1);
    // Stretch 100 against 1 on each side gives the body nearly all the width until its maximum
    // stops it: of 1000 pixels it takes 420, leaving 290 on either side.
    row->addWidget(body, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    column->addWidget(new IconTile(symbol, 52, Theme::ash, body), 0, Qt::AlignHCenter);
    column->addSpacing(6);

    QFont titleFont = Theme::sans(18, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_title = PublishText::label(title, titleFont, Theme::textPrimary, body);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_detail = PublishText::label(detail, Theme::sans(12), Theme::textSecondary, body);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_detail);

    m_error = PublishText::selectable(QString(), Theme::sans(11), Theme::quarantined, body);
    m_error->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_error);

    m_retry = new QPushButton(QStringLiteral("Retry"), body);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    connect(m_retry, &QPushButton::clicked, this, &PublishEmpty::retry);

    setAccessibleName(title + QStringLiteral(", ") + detail);
    connect(&client, &PublishClient::lastErrorChanged, this, &PublishEmpty::sync);
    // The signal only tells of later changes; an error already present now would otherwise stay
    // hidden.
    sync();
}

QString PublishEmpty::title() const {
    return m_title->text();
}

QString PublishEmpty::detail() const {
    return m_detail->text();
}

QString PublishEmpty::errorText() const {
    // isVisibleTo() leaves aside whether the page itself is on screen, so the error is reported
    // even while another page covers this one.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

void PublishEmpty::retry() {
    // Not awaited: the client keeps the pass alive and reports through its
    // own fields.
    if (m_client)
        m_client->loadAccounts();
}

void PublishEmpty::sync() {
    const std::optional<QString> error = m_client ? m_client->lastError() : std::nullopt;
    TextLabel::setShown(m_error, error.value_or(QString()));
    // Visibility follows the error's presence, not its text: one that is present but empty still
    // brings up the button.
    m_error->setVisible(error.has_value());
    m_retry->setVisible(error.has_value());
}

} // namespace tovrel
