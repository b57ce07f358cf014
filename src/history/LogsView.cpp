/*
 * Builds the log page and keeps it in step with its model. The constructor lays out the filter
 * bar, banner, notice, list and detail pane, then connects the signals. A chip callback or the
 * switch only changes the model; the model or the farm client then signals, and a sync method
 * redraws the matching part from their current state. Showing the page starts the model and
 * leaving it stops the model. Phone chips are rebuilt whenever the fleet's keys change, so they
 * and m_deviceKeys must keep the same order.
 */
#include "history/LogsView.h"

#include "core/Clock.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/SwitchToggle.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "farm/FarmClient.h"
#include "farmviews/ListFailureNotice.h"
#include "history/Chip.h"
#include "history/LevelColor.h"
#include "history/LogRowDelegate.h"
#include "history/LogsModel.h"
#include "history/PageBits.h"

#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace tovrel {

namespace {

QLabel *rowCaption(const QString &text, QWidget *parent) {
    return TextLabel::make(text, Theme::sans(10, QFont::DemiBold), Theme::textSecondary, parent);
}

} // namespace

// Passes the system Sleeper on; the sleeper goes straight to the model and the page keeps no
// reference to it.
LogsView::LogsView(FarmClient &farm, QWidget *parent) : LogsView(farm, Sleeper::system(), parent) {}

LogsView::LogsView(FarmClient &farm, Sleeper &sleeper, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_model(new LogsModel(farm, sleeper, this)) {
    setObjectName(QStringLiteral("LogsView"));
    PageBits::fill(this, Theme::bgBase);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Filter bar: the device row and the level row.
    auto *bar = new QWidget(this);
    auto *rows = new QVBoxLayout(bar);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(6);

    auto *deviceLine = new QHBoxLayout;
    deviceLine->addWidget(rowCaption(QStringLiteral("DEVICE"), bar));
    // A large fleet scrolls sideways (with the wheel) rather than widening
    // the window.
    m_chipScroll = new QScrollArea(bar);
    QScrollArea *chipScroll = m_chipScroll;
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets m_deviceRow grow and shrink with its chips; with a fixed size, chips added later would
    // not widen the scrollable area.
    chipScroll->setWidgetResizable(true);
    chipScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A throwaway chip is measured, so the row is exactly one chip high. Both scroll bars are off
    // and take no height from it.
    chipScroll->setFixedHeight(Chip(QString(), false, Theme::accent).sizeHint().height());
    // Wheel events arrive at the viewport, so the filter sits there. m_chipScroll has to be set
    // before this, because eventFilter reads it; m_list is still null and matches no watched
    // object.
    chipScroll->viewport()->installEventFilter(this);
    m_deviceRow = new QWidget;
    PageBits::fill(m_deviceRow, Theme::bgBase);
    PageBits::fill(chipScroll->viewport(), Theme::bgBase);
    m_deviceChipsLayout = new QHBoxLayout(m_deviceRow);
    m_deviceChipsLayout->setContentsMargins(0, 0, 0, 0);
    // This stretch stays the last item: syncDevices inserts the chips in front of it, which keeps
    // them to the left.
    m_deviceChipsLayout->addStretch(1);
    // The scroll area takes ownership of the row, which was made without a parent. Its layout is
    // set first, as setWidget needs.
    chipScroll->setWidget(m_deviceRow);
    deviceLine->addWidget(chipScroll, 1);
    m_scrollLock = new SwitchToggle(QStringLiteral("Scroll-lock"), true, bar);
    deviceLine->addWidget(m_scrollLock);
    rows->addLayout(deviceLine);

    auto *levelLine = new QHBoxLayout;
    levelLine->addWidget(rowCaption(QStringLiteral("LEVEL"), bar));
    // An empty optional means no filter. "all" has to be the first chip, since syncChips treats
    // index 0 as that case.
    m_levelChips.append(new Chip(QStringLiteral("all"), true, Theme::accent,
                                 [this] { m_model->setLevelFilter(std::nullopt); }, bar));
    for (const QString &level : LogsModel::levels())
        m_levelChips.append(new Chip(level, false, LevelColor::of(level),
                                     [this, level] { m_model->setLevelFilter(level); }, bar));
    for (Chip *chip : m_levelChips)
        levelLine->addWidget(chip);
    levelLine->addStretch(1);
    rows->addLayout(levelLine);
    column->addWidget(bar);
    column->addWidget(new Hairline(false, this));

    m_bannerBox = new FarmBannerBox(farm, this);
    column->addWidget(m_bannerBox);
    // No Retry: the poll asks again within seconds.
    m_notice = new ListFailureNotice({}, this);
    m_noticeBox = PageBits::padded(m_notice, this);
    column->addWidget(m_noticeBox);

    m_stack = new QStackedWidget(this);
    m_empty = PageBits::emptyState(QStringLiteral(SYM("text.alignleft")), LogsModel::emptyTitle,
                                    Theme::sans(12, QFont::Medium), LogsModel::emptySentence, Theme::sans(11), 6, m_stack);
    m_stack->addWidget(m_empty);
    // Made without a parent: adding it to listLayout below makes listBox its parent, and syncBody
    // relies on that to find the stack page.
    m_list = PageBits::listView(QStringLiteral("Log lines"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LogRowDelegate(m_list));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->installEventFilter(this);
    // The column of rows is padded 4 points above and below.
    auto *listBox = new QWidget(m_stack);
    auto *listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(0, 4, 0, 4);
    listLayout->addWidget(m_list);
    m_stack->addWidget(listBox);
    // A blank page for when there are no visible lines but the model does not want the empty state
    // claimed either.
    m_nothing = new QWidget(m_stack);
    m_stack->addWidget(m_nothing);
    column->addWidget(m_stack, 1);

    // A row shows at most a screenful of its event; the line clicked last
    // is read here whole, selectable, and stays while the list refreshes.
    m_detail = new WholeText(QString(), Theme::mono(11), Theme::textPrimary);
    m_detail->setObjectName(QStringLiteral("eventDetail"));
    m_detail->setMostLines(detailLines);
    m_detailBox = new QWidget(this);
    auto *detailColumn = new QVBoxLayout(m_detailBox);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    detailColumn->addWidget(new Hairline(false, m_detailBox));
    detailColumn->addWidget(PageBits::padded(m_detail, m_detailBox));
    m_detailBox->hide();
    column->addWidget(m_detailBox);
    // Enter or a double click may raise activated as well as clicked; showing the same line twice
    // just sets the same text again.
    connect(m_list, &QListView::clicked, this, &LogsView::showDetail);
    connect(m_list, &QListView::activated, this, &LogsView::showDetail);

    m_follow = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    m_follow->setDuration(followMs);
    m_follow->setEasingCurve(QEasingCurve::Linear);

    connect(m_scrollLock, &SwitchToggle::toggled, m_model, &LogsModel::setScrollLock);
    // The other direction of the switch: when the model changes the lock itself, the switch
    // follows.
    connect(m_model, &LogsModel::scrollLockChanged, this, [this] { m_scrollLock->setChecked(m_model->scrollLock()); });
    connect(m_model, &LogsModel::filtersChanged, this, &LogsView::syncChips);
    connect(m_model, &LogsModel::visibleChanged, this, &LogsView::syncBody);
    connect(m_model, &LogsModel::noticeChanged, this, &LogsView::syncBody);
    connect(&farm, &FarmClient::connectedChanged, this, &LogsView::syncBody);
    connect(m_model, &LogsModel::followRequested, this, &LogsView::follow);
    connect(&farm, &FarmClient::devicesChanged, this, &LogsView::syncDevices);
    // The signals report changes only, so the state the farm and model already have is drawn once
    // here.
    syncDevices();
    syncBody();
}

QWidget *LogsView::bannerBox() const { return m_bannerBox; }

QWidget *LogsView::currentContent() const {
    QWidget *shown = m_stack->currentWidget();
    // For the list page this gives the list itself, not the padded box that the stack really
    // holds.
    return shown == m_empty || shown == m_nothing ? shown : static_cast<QWidget *>(m_list);
}

void LogsView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Restoring a minimised window also comes here, although hideEvent did not stop the model
    // then, so start() can be called twice with no stop() between.
    m_model->start();
}

void LogsView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A minimised window still shows the page: only leaving stops the poll.
    if (!event->spontaneous())
        m_model->stop();
}

void LogsView::syncDevices() {
    QStringList keys;
    for (const DeviceInfo &d : m_farm.devices())
        keys << d.key;
    // The second test matters on the first call: with no phones both key lists are empty, yet the
    // "all" chip still has to be made.
    if (keys == m_deviceKeys && !m_deviceChips.isEmpty())
        return;
    m_deviceKeys = keys;
    // Deleting a chip also takes it out of the layout, leaving the stretch alone there before the
    // new chips go in.
    qDeleteAll(m_deviceChips);
    m_deviceChips.clear();
    m_deviceChips.append(new Chip(QStringLiteral("all"), false, Theme::accent,
                                  [this] { m_model->setDeviceFilter(std::nullopt); }, m_deviceRow));
    for (const QString &key : keys)
        m_deviceChips.append(new Chip(key, false, Theme::accent, [this, key] { m_model->setDeviceFilter(key); }, m_deviceRow));
    // With two phones, "all" goes to 0 and the phones to 1 and 2, which pushes the stretch to 3.
    for (int i = 0; i < m_deviceChips.size(); ++i)
        m_deviceChipsLayout->insertWidget(i, m_deviceChips.at(i));
    // The new chips were all made unselected, so the current filter has to be marked on them
    // again.
    syncChips();
}

void LogsView::syncChips() {
    // A phone that left the fleet keeps its filter: then no chip is selected.
    const std::optional<QString> &device = m_model->deviceFilter();
    // Chip i stands for key i - 1 because "all" comes first: chip 2 is selected when the filter
    // equals m_deviceKeys[1]. An empty filter equals no key, so then "all" alone is selected.
    for (int i = 0; i < m_deviceChips.size(); ++i)
        m_deviceChips.at(i)->setSelected(i == 0 ? !device : device == m_deviceKeys.value(i - 1));
    const std::optional<QString> &level = m_model->levelFilter();
    const QStringList levels = LogsModel::levels();
    for (int i = 0; i < m_levelChips.size(); ++i)
        m_levelChips.at(i)->setSelected(i == 0 ? !level : level == levels.value(i - 1));
}

void LogsView::syncBody() {
    const std::optional<ListFailure> notice = m_model->notice();
    if (m_model->showsEmptyState())
        m_stack->setCurrentWidget(m_empty);
    else
        m_stack->setCurrentWidget(m_model->visible().isEmpty() ? m_nothing : m_list->parentWidget());
    // While the farm is unreachable its banner says why nothing new comes.
    if (notice)
        m_notice->setText(*notice);
    // The notice is hidden only when the farm is disconnected and the model has a failure, which
    // the banner covers. A notice without a failure stays visible even while disconnected.
    m_noticeBox->setVisible(notice && (m_farm.connected() || !m_model->failure()));
}

void LogsView::follow() {
    // The rows of the new lines are measured now, so the end is known.
    m_list->doItemsLayout();
    QScrollBar *bar = m_list->verticalScrollBar();
    // Lines may arrive while an earlier run is still moving. It is stopped and started again from
    // the bar's present value, so the view goes on from where it is towards the new end without
    // jumping back.
    m_follow->stop();
    m_follow->setStartValue(bar->value());
    m_follow->setEndValue(bar->maximum());
    m_follow->start();
}

bool LogsView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_chipScroll->viewport() && event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
        QScrollBar *bar = m_chipScroll->horizontalScrollBar();
        // Uses the sideways delta if there is one, else the vertical one, halved. An ordinary
        // notch of 120 moves the row 60 pixels, towards the start when it is positive; the scroll
        // bar clamps at both ends.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        // Handled here and consumed, so the list's own copy does not also write to the clipboard.
        copySelection();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LogsView::showDetail(const QModelIndex &index) {
    // The index is checked against the visible lines, which shrink when a filter is set; an index
    // outside them leaves the pane as it was.
    if (!index.isValid() || index.row() >= m_model->visible().size())
        return;
    m_detail->setText(LogsModel::eventText(m_model->visible().at(index.row())));
    m_detailBox->show();
}

void LogsView::copySelection() {
    QModelIndexList picked = m_list->selectionModel()->selectedRows();
    // The selection comes in no promised order, so rows are sorted to copy lines as they stand on
    // the page.
    std::sort(picked.begin(), picked.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList text;
    for (const QModelIndex &i : picked)
        text << LogsModel::copyText(m_model->visible().at(i.row()));
    // With nothing selected, the clipboard keeps what it had.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text.join(QLatin1Char('\n')));
}

} // namespace tovrel
