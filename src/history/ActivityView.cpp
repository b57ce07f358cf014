/*
 * Builds the Activity page and wires it so that state runs one way: the farm client's signals feed
 * the model's setters, and the model's signals update the header, the notice and the visible page
 * of the stack. Clicks, Return and the filter picker also go to the model first; a chosen run
 * comes back as selectedRunChanged, which opens the detail sheet. The widgets hold no copy of the
 * job data, so each sync method reads the model afresh.
 */
#include "history/ActivityView.h"

#include "design/Chrome.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/SegmentedPicker.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farmviews/ListFailureNotice.h"
#include "history/ActivityModel.h"
#include "history/ActivityRowDelegate.h"
#include "history/PageBits.h"
#include "history/RunDetailView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovrel {

// The farm and the desktop are held by reference and handed on to each sheet, so both must outlive
// this view.
ActivityView::ActivityView(FarmClient &farm, Desktop &desktop, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_desktop(desktop), m_model(new ActivityModel(this)) {
    setObjectName(QStringLiteral("ActivityView"));
    PageBits::fill(this, Theme::bgBase);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget(this);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(10, 10, 10, 10);
    m_header = TextLabel::make(QString(), Theme::sans(12), Theme::textSecondary, toolbar);
    bar->addWidget(m_header);
    bar->addStretch(1);
    QStringList titles;
    // Segments follow the order of allFilters(), because the picker reports only an index and the
    // handler below looks it up in the same list.
    for (ActivityModel::Filter f : ActivityModel::allFilters())
        titles << ActivityModel::title(f);
    m_picker = new SegmentedPicker(QStringLiteral("Show"), titles, toolbar);
    m_picker->setFixedWidth(280);
    m_picker->setAccessibleName(QStringLiteral("Filter activity"));
    bar->addWidget(m_picker);
    column->addWidget(toolbar);
    column->addWidget(new Hairline(false, this));

    m_bannerBox = new FarmBannerBox(farm, this);
    column->addWidget(m_bannerBox);
    // Not awaited: the farm client keeps its poll alive, and one already
    // running makes this a no-op.
    m_notice = new ListFailureNotice([this] { m_farm.refresh(); }, this);
    m_noticeBox = PageBits::padded(m_notice, this);
    column->addWidget(m_noticeBox);

    m_stack = new QStackedWidget(this);
    m_list = PageBits::listView(QStringLiteral("Jobs"), m_stack);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ActivityRowDelegate(m_list));
    // Lets the view measure one row and reuse the result. It holds only while the delegate gives
    // all rows the same height, as rowHeight() does; a height that depended on the job would break
    // scrolling and hit testing.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_stack->addWidget(m_list);

    m_emptyFilter = TextLabel::make(QString(), Theme::sans(12), Theme::textSecondary, m_stack);
    m_emptyFilter->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_emptyFilter);

    m_emptyState = PageBits::emptyState(QStringLiteral(SYM("clock.arrow.circlepath")), QString(), QFont(),
                                         ActivityModel::emptyStateSentence, Theme::sans(12), 8, m_stack);
    m_stack->addWidget(m_emptyState);
    // A blank page, so the stack keeps its stretch and the toolbar, banner and notice stay at the
    // top when there is nothing to list.
    m_nothing = new QWidget(m_stack);
    m_stack->addWidget(m_nothing);
    column->addWidget(m_stack, 1);

    // One click anywhere in a row; Return on the focused row does the same.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { m_model->activate(index.row()); });
    // Where the platform's style activates items on a single click, one click emits both signals
    // and activate() runs twice. The check for an existing sheet in openSheet() keeps that from
    // opening two.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) { m_model->activate(index.row()); });
    connect(m_picker, &SegmentedPicker::currentIndexChanged, this,
            [this](int i) { m_model->setFilter(ActivityModel::allFilters().value(i)); });
    connect(m_model, &ActivityModel::headerChanged, this, [this] { m_header->setText(m_model->headerLine()); });
    connect(m_model, &ActivityModel::contentChanged, this, &ActivityView::syncContent);
    connect(m_model, &ActivityModel::noticeChanged, this, &ActivityView::syncNotice);
    connect(m_model, &ActivityModel::filterChanged, this, &ActivityView::syncContent);
    connect(m_model, &ActivityModel::selectedRunChanged, this, &ActivityView::openSheet);

    connect(&farm, &FarmClient::jobsChanged, this, [this] { m_model->setJobs(m_farm.jobs()); });
    connect(&farm, &FarmClient::connectedChanged, this, [this] { m_model->setConnected(m_farm.connected()); });
    connect(&farm, &FarmClient::jobsFailureChanged, this, [this] { m_model->setFailure(m_farm.jobsFailure()); });
    // The connections above carry only later changes, so the client's present state is read once
    // here. The header and both sync methods are then called directly, so the first display
    // doesn't depend on whether a setter found a change to announce.
    m_model->setJobs(farm.jobs());
    m_model->setConnected(farm.connected());
    m_model->setFailure(farm.jobsFailure());
    m_header->setText(m_model->headerLine());
    syncContent();
    syncNotice();
}

QWidget *ActivityView::bannerBox() const { return m_bannerBox; }

QWidget *ActivityView::currentContent() const { return m_stack->currentWidget(); }

RunDetailView *ActivityView::sheet() const { return m_sheet.data(); }

void ActivityView::syncContent() {
    switch (m_model->content()) {
    case ActivityModel::Content::list:
        m_stack->setCurrentWidget(m_list);
        break;
    case ActivityModel::Content::emptyFilter:
        // Set on every pass, because switching from one empty filter to another keeps the same
        // page but needs a different line.
        m_emptyFilter->setText(ActivityModel::emptyFilterLine(m_model->filter()));
        m_stack->setCurrentWidget(m_emptyFilter);
        break;
    case ActivityModel::Content::emptyState:
        m_stack->setCurrentWidget(m_emptyState);
        break;
    // A failed load shows the blank page; the words about the failure come from syncNotice().
    case ActivityModel::Content::failed:
    case ActivityModel::Content::nothing:
        m_stack->setCurrentWidget(m_nothing);
        break;
    }
}

void ActivityView::syncNotice() {
    const std::optional<ListFailure> notice = m_model->notice();
    if (notice)
        m_notice->setText(*notice);
    // Hides the padded box rather than the notice inside it, so the padding doesn't leave a gap in
    // the column.
    m_noticeBox->setVisible(notice.has_value());
}

void ActivityView::openSheet() {
    // The signal carries no id, so it is read back from the model. With no selection nothing
    // opens, and while a sheet exists a second one is refused.
    const std::optional<qint64> id = m_model->selectedRun();
    if (!id || m_sheet)
        return;
    m_sheet = new RunDetailView(m_farm, m_desktop, *id, this);
    // Closing destroys the dialog, after which the QPointer reads null and the check above lets a
    // new sheet through.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    Theme::tovrelChrome(m_sheet);
    Theme::pills(m_sheet);
    // Closing the sheet in any way (Done, Return, Escape, the window's own
    // close) lets the next click open another run.
    connect(m_sheet, &QDialog::finished, this, [this] { m_model->clearSelection(); });
    // open() returns at once, leaving the sheet modal to its window, so the finished handler has
    // to be connected before it.
    m_sheet->open();
}

} // namespace tovrel
