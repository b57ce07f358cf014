#include "agent/ApprovalBanner.h"

#include "agent/AgentBits.h"
#include "agent/TextButton.h"
#include "core/ShownText.h"
#include "design/ElidingLabel.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WrapLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

namespace {

TextButton *answerButton(const QString &text, const QColor &color, QWidget *parent) {
    TextButton::Look look;
    look.font = Theme::sans(11);
    look.color = color;
    return new TextButton(text, look, parent);
}

} // namespace

ApprovalBanner::ApprovalBanner(QWidget *parent) : ApprovalBanner(Form::phone, parent) {}

ApprovalBanner::ApprovalBanner(Form form, QWidget *parent)
    : RoundedBox(Theme::faded(Theme::restarting, 0.1), Theme::faded(Theme::restarting, 0.4), 10, parent), m_form(form) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addWidget(AgentBits::iconText(QStringLiteral(SYM("hand.raised.fill")),
                                          form == Form::fleet ? QStringLiteral("Approve to continue")
                                                              : QStringLiteral("The agent is waiting for your OK"),
                                          Theme::sans(11, QFont::DemiBold), Theme::restarting, false, this));
    m_error = new WrapLabel(QString(), Theme::sans(11), Theme::quarantined, this);
    m_error->setObjectName(QStringLiteral("readError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    column->addWidget(m_error);
    m_rows = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    column->addWidget(m_rows);
}

void ApprovalBanner::setReadError(const std::optional<QString> &error) {
    m_readError = error;
    // The reason quotes the farm: set apart from the words before it.
    m_error->setFullText(error ? QStringLiteral("Could not read the calls waiting for approval: ") +
                                     ShownText::fenced(ShownText::oneLine(*error))
                               : QString());
    m_error->setVisible(error.has_value());
}

QString ApprovalBanner::readErrorText() const { return m_readError ? m_error->fullText() : QString(); }

void ApprovalBanner::setPending(const QList<PendingApproval> &pending) {
    if (pending == m_pending && (!m_no.isEmpty() || pending.isEmpty()))
        return;
    m_pending = pending;
    qDeleteAll(m_rows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    m_no.clear();
    m_yes.clear();
    for (const PendingApproval &call : pending) {
        auto *row = new QWidget(m_rows);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        if (m_form == Form::fleet) {
            // A longer name is cut, whole in its hover help.
            auto *phone = new ElidingLabel(call.device, Theme::mono(10), Theme::textSecondary, row);
            phone->setObjectName(QStringLiteral("device"));
            phone->setFixedWidth(66);
            line->addWidget(phone);
        }
        // The call's tool and arguments wrap to the banner's width.
        auto *summary = new WrapLabel(call.summary(), Theme::mono(11), Theme::textPrimary, row);
        line->addWidget(summary, 1);
        TextButton *no = answerButton(m_form == Form::fleet ? QStringLiteral("Deny") : QStringLiteral("No"),
                                      Theme::quarantined, row);
        TextButton *yes = answerButton(QStringLiteral("Approve"), Theme::ready, row);
        const QString id = call.id;
        connect(no, &QAbstractButton::clicked, this, [this, id] { Q_EMIT answered(id, false); });
        connect(yes, &QAbstractButton::clicked, this, [this, id] { Q_EMIT answered(id, true); });
        line->addWidget(no);
        line->addWidget(yes);
        m_rows->layout()->addWidget(row);
        m_no.append(no);
        m_yes.append(yes);
    }
}

} // namespace tovrel
