/*
 * Draws the approvals page from the snapshots of its model. The model's changed() asks the page
 * body for a redraw, and the body holds rebuild() as its callback. rebuild() stops if the new page
 * equals the one shown; otherwise it shows the empty text or gives the list new sections of notes
 * and rows. A click goes back through ApprovalsModel::decide(), and the buttons change only when
 * the next snapshot says so, so the rows keep no decision state of their own.
 */
#include "publishing/ApprovalsView.h"

#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "publishing/Capsule.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishEmpty.h"
#include "publishing/PublishGate.h"
#include "publishing/PublishList.h"
#include "publishing/PublishPageBody.h"
#include "publishing/PublishText.h"
#include "publishing/SmallSpinner.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// The lines of a caption a row shows before it scrolls: most captions
// whole.
constexpr int kCaptionLines = 20;

// A small labelled fact of a row: the post kind, the account.
class FactChip : public Capsule {
public:
    FactChip(const QString &text, QWidget *parent)
        : Capsule(text, Theme::sans(11, QFont::Medium), Theme::textSecondary, Theme::bgCard, 7, 2, parent) {}
};

// One pending post: title, facts, schedule, note and, where the operator may
// decide, the two buttons.
class ApprovalRow : public QWidget {
public:
    // Builds the row once from the values given and keeps no copy of them. The update function in
    // rebuild() can later switch the buttons; a change to anything else needs a new widget.
    ApprovalRow(const ApprovalsModel::Row &row, std::function<void(const QString &)> decide, QWidget *parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("ApprovalRow"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(6);

        // Whole, however long: the approver decides on the post as written.
        // Past a screenful it scrolls, so the decision stays in reach.
        auto *title = new WholeText(row.job.title(), font(), Theme::textPrimary, this);
        title->setObjectName(QStringLiteral("title"));
        title->setMostLines(kCaptionLines);
        column->addWidget(title);

        auto *facts = new QHBoxLayout;
        facts->setSpacing(6);
        facts->addWidget(new FactChip(row.kind, this), 0, Qt::AlignVCenter);
        facts->addWidget(new FactChip(row.account, this), 0, Qt::AlignVCenter);
        facts->addStretch(1);
        column->addLayout(facts);

        column->addWidget(PublishText::label(row.when, Theme::sans(11), Theme::textSecondary, this));

        if (row.note) {
            QLabel *note = PublishText::label(*row.note, Theme::sans(11), Theme::restarting, this);
            note->setWordWrap(true);
            column->addWidget(note);
        }

        if (row.canDecide) {
            auto *buttons = new QHBoxLayout;
            buttons->setSpacing(10);
            auto *approve = new QPushButton(QStringLiteral("Approve"), this);
            approve->setObjectName(QStringLiteral("approve"));
            Theme::signalButtonStyle(approve, false);
            auto *reject = new QPushButton(QStringLiteral("Reject"), this);
            reject->setObjectName(QStringLiteral("reject"));
            // Off on every row while any decision is in flight, not just on the busy one, since
            // the model would ignore a second decision.
            approve->setEnabled(row.buttonsEnabled());
            reject->setEnabled(row.buttonsEnabled());
            // Each handler holds its own copy of the function, because clicks come long after the
            // constructor's parameter is gone.
            connect(approve, &QPushButton::clicked, this, [decide] { decide(QStringLiteral("approve")); });
            connect(reject, &QPushButton::clicked, this, [decide] { decide(QStringLiteral("reject")); });
            buttons->addWidget(approve, 0, Qt::AlignVCenter);
            buttons->addWidget(reject, 0, Qt::AlignVCenter);
            // The spinner and its text exist only in a row built as busy, so a row that becomes
            // busy, or stops being so, cannot be brought up to date by switching its buttons.
            if (row.busy) {
                buttons->addWidget(new SmallSpinner(14, Theme::textSecondary, this), 0, Qt::AlignVCenter);
                buttons->addWidget(
                    PublishText::label(QStringLiteral("Saving decision…"), Theme::sans(11), Theme::textSecondary, this), 0,
                    Qt::AlignVCenter);
            }
            buttons->addStretch(1);
            column->addLayout(buttons);
        }
        setAccessibleName(row.accessibilityLabel());
    }
};

} // namespace

ApprovalsView::ApprovalsView(const PublishPageContext &context, QWidget *parent)
    : QWidget(parent), m_model(new ApprovalsModel(*context.publish, this)) {
    setObjectName(QStringLiteral("ApprovalsView"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout *bar = PublishText::titleBar(QStringLiteral("Approvals"), content);
    bar->addStretch(1);
    column->addLayout(bar);
    // rebuild() uses m_body, so it must not run before this pointer is stored; the constructor
    // makes its own first call at the very end.
    m_body = new PublishPageBody(*context.publish, [this] { rebuild(); }, content);
    column->addWidget(m_body, 1);

    m_gate = new PublishGate(QStringLiteral("Approvals"), content, context, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_gate);

    connect(m_model, &ApprovalsModel::changed, m_body, &PublishPageBody::scheduleRedraw);
    rebuild();
}

PublishList *ApprovalsView::list() const {
    return m_body->list();
}

PublishEmpty *ApprovalsView::empty() const {
    return m_body->empty();
}

void ApprovalsView::rebuild() {
    ApprovalsModel::Page page = m_model->page();
    // An empty m_shown equals no page, so the first call always draws. Later, several signals that
    // lead to the same page cost only this comparison and leave the widgets alone.
    if (m_shown == page)
        return;
    m_shown = page;
    if (page.empty) {
        m_body->showEmpty(QStringLiteral(SYM("checkmark.seal")), page.empty->title, page.empty->detail);
        return;
    }

    // Must be asked before showList(). The list is null while the empty text is shown, so one that
    // comes after it counts as fresh and gets its own Refresh action, while a list that stays does
    // not collect a second one.
    const bool fresh = !m_body->list();
    PublishList *list = m_body->showList();
    if (fresh) {
        auto *refresh = new QAction(QStringLiteral("Refresh"), list);
        refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
        // Lets the shortcut work wherever the focus is in the window, not only inside the list.
        refresh->setShortcutContext(Qt::WindowShortcut);
        connect(refresh, &QAction::triggered, m_model, [model = QPointer<ApprovalsModel>(m_model)] {
            if (model)
                model->refresh();
        });
        list->addAction(refresh);
    }

    // Appended in page order: failed decision, cut notice, the two lists, then the notice about
    // the missing address.
    QList<PublishList::Section> sections;
    if (page.error)
        sections.append(PublishList::note(*page.error, Theme::quarantined, true));
    if (page.cut)
        sections.append(PublishList::note(ApprovalsModel::cutNotice, Theme::restarting, false));
    QPointer<ApprovalsModel> model(m_model);
    const auto make = [model](const ApprovalsModel::Row &row) -> QWidget * {
        // The click handler needs a copy of its own: the row belongs to the page being drawn, and
        // the click comes after rebuild() has returned.
        const PublishJob job = row.job;
        return new ApprovalRow(row, [model, job](const QString &action) {
            if (model)
                model->decide(job, action);
        });
    };
    // A decision going out or coming back turns every post's buttons off or
    // on: only they change.
    const auto update = [](QWidget *shown, const ApprovalsModel::Row &was, const ApprovalsModel::Row &now) {
        // Takes the old row, copies the one field that may differ and compares. When a decision on
        // post A starts, row A also turns busy, so the result is false and it is not patched. Row
        // B differs in anyDecisionInFlight alone, so its buttons are switched in place and its
        // widget, with the caption's scroll position, stays.
        ApprovalsModel::Row other = was;
        other.anyDecisionInFlight = now.anyDecisionInFlight;
        if (!(other == now))
            return false;
        // Reaches every push button inside the row, so one added for another purpose would be
        // switched along with Approve and Reject.
        for (QPushButton *button : shown->findChildren<QPushButton *>())
            button->setEnabled(now.buttonsEnabled());
        return true;
    };
    // Captures by reference, so it is good only during this call. make and update go into the rows
    // and may be used later; they hold no reference to a local, and make has its own guarded
    // pointer to the model.
    auto rows = [&](const QList<ApprovalsModel::Row> &from) {
        QList<PublishList::Row> out;
        for (const ApprovalsModel::Row &row : from)
            out.append(PublishList::Row::of<ApprovalsModel::Row>(row.job.id, row, make, update));
        return out;
    };
    // An empty list adds no section, so its header and footer go too. If the queue was cut and no
    // pending post was read, the page has its notices but no header saying "(first 0 of more)".
    if (!page.waiting.isEmpty())
        sections.append(PublishList::Section(QStringLiteral("waiting"), PublishList::header(page.waitingHeader()),
                                             rows(page.waiting), ApprovalsModel::waitingFooter));
    if (!page.mine.isEmpty())
        sections.append(PublishList::Section(QStringLiteral("mine"), PublishList::header(page.mineHeader()),
                                             rows(page.mine), ApprovalsModel::mineFooter));
    if (page.notConfigured)
        sections.append(PublishList::note(ApprovalsModel::notConfiguredText, Theme::restarting, false));
    list->setSections(sections);
}

} // namespace tovrel
