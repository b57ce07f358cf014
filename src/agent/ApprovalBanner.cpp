#include "agent/ApprovalBanner.h"

#include "agent/AgentBits.h"
#include "agent/SteadyPress.h"
#include "agent/TextButton.h"
#include "core/ShownText.h"
#include "design/ElidingLabel.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WindowedList.h"
#include "design/WrapLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrel {

namespace {

TextButton *answerButton(const QString &text, const QColor &color, QWidget *parent) {
    TextButton::Look look;
    look.font = Theme::sans(11);
    look.color = color;
    return new TextButton(text, look, parent);
}

// The rows show this much of the list at most; more scroll inside the
// banner, so a farm with thousands of calls waiting leaves the page room.
constexpr int kRowsShown = 140;

} // namespace

// One waiting call: its phone (on the fleet's form), its summary and the two
// answers. It shows one call for as long as it lives: the list makes another
// row for another call.
class ApprovalBanner::Row : public QWidget {
public:
    Row(ApprovalBanner *banner, const PendingApproval &call) : m_id(call.id) {
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        const bool fleet = banner->m_form == Form::fleet;
        if (fleet) {
            // A longer name is cut, whole in its hover help.
            m_phone = new ElidingLabel(QString(), Theme::mono(10), Theme::textSecondary, this);
            m_phone->setObjectName(QStringLiteral("device"));
            m_phone->setFixedWidth(66);
            line->addWidget(m_phone);
        }
        // The call's tool and arguments wrap to the banner's width.
        m_summary = new WrapLabel(QString(), Theme::mono(11), Theme::textPrimary, this);
        line->addWidget(m_summary, 1);
        no = answerButton(fleet ? QStringLiteral("Deny") : QStringLiteral("No"), Theme::quarantined, this);
        yes = answerButton(QStringLiteral("Approve"), Theme::ready, this);
        const QString id = m_id;
        connect(no, &QAbstractButton::clicked, banner, [id, banner] { Q_EMIT banner->answered(id, false); });
        connect(yes, &QAbstractButton::clicked, banner, [id, banner] { Q_EMIT banner->answered(id, true); });
        // The hand answers the call it saw: not one a read just put where
        // another was.
        SteadyPress::guard(no, *banner->m_rows);
        SteadyPress::guard(yes, *banner->m_rows);
        line->addWidget(no);
        line->addWidget(yes);
        setCall(call);
    }

    // The same call as a later read has it.
    void setCall(const PendingApproval &call) {
        if (m_phone)
            m_phone->setFullText(call.device);
        m_summary->setFullText(call.summary());
    }

    TextButton *no = nullptr;
    TextButton *yes = nullptr;

private:
    const QString m_id;
    ElidingLabel *m_phone = nullptr;
    WrapLabel *m_summary = nullptr;
};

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
    // Rows are made for the calls in and near view only: a list of
    // thousands that changes every second costs a screen of rows, not
    // thousands.
    m_rows = new WindowedList(Qt::Vertical);
    m_rows->setSpacing(6);
    m_area = m_rows->ownScrollArea(this);
    // As high as the rows while they need less, scrolling past that.
    const auto fit = [this] { m_area->setFixedHeight(std::min(m_rows->length(), kRowsShown)); };
    connect(m_rows, &WindowedList::lengthChanged, this, fit);
    fit();
    m_area->hide();
    column->addWidget(m_area);
}

void ApprovalBanner::setReadError(const std::optional<QString> &error) {
    m_readError = error;
    // The reason quotes the farm: set apart from the words before it.
    m_error->setFullText(error ? QStringLiteral("Could not read the calls waiting for approval: ") +
                                     ShownText::fenced(ShownText::oneLine(*error))
                               : QString());
    m_error->setVisible(error.has_value());
}

void ApprovalBanner::setClock(const Clock &clock) {
    m_rows->setClock(clock);
}

QString ApprovalBanner::readErrorText() const { return m_readError ? m_error->fullText() : QString(); }

void ApprovalBanner::setPending(const QList<PendingApproval> &pending) {
    if (pending == m_pending)
        return;
    m_pending = pending;
    QList<ListRow> rows;
    rows.reserve(m_pending.size());
    for (const PendingApproval &call : std::as_const(m_pending))
        rows.append(ListRow::of<PendingApproval>(
            call.id, call, [this](const PendingApproval &c) -> QWidget * { return new Row(this, c); },
            [](QWidget *row, const PendingApproval &, const PendingApproval &now) {
                static_cast<Row *>(row)->setCall(now);
                return true;
            }));
    m_rows->setRows(rows);
    m_area->setVisible(!m_pending.isEmpty());
}

QList<QAbstractButton *> ApprovalBanner::noButtons() const {
    QList<QAbstractButton *> out;
    for (QWidget *w : m_rows->madeRows())
        out.append(static_cast<Row *>(w)->no);
    return out;
}

QList<QAbstractButton *> ApprovalBanner::approveButtons() const {
    QList<QAbstractButton *> out;
    for (QWidget *w : m_rows->madeRows())
        out.append(static_cast<Row *>(w)->yes);
    return out;
}

} // namespace tovrel
