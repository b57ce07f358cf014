/*
 * Lays out the run sheet and fills it in as the model reports back. The constructor builds a
 * header over three stacked pages, for progress, an unreadable run and the run itself, and the
 * first show starts the model's load. From then on the model's changed() signal drives sync(),
 * which picks the page from the model's phase. The run page is filled in two steps, summary and
 * recording as soon as the run is here and the log once both requests are back, and a flag for
 * each step keeps a later signal from building it twice.
 */
#include "history/RunDetailView.h"

#include "core/ShownText.h"
#include "design/DangerNotice.h"
#include "design/ElidingLabel.h"
#include "design/Fmt.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/ScreenFit.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "farmviews/ListFailureNotice.h"
#include "farmviews/StatusPill.h"
#include "farm/FarmClient.h"
#include "history/LevelColor.h"
#include "history/PageBits.h"
#include "history/RecordingPlayer.h"
#include "history/RunDetailModel.h"
#include "platform/Desktop.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovrel {

namespace {

QLabel *caption(const QString &text, QWidget *parent) {
    return TextLabel::make(text, Theme::sans(10, QFont::DemiBold), Theme::textSecondary, parent);
}

// A rounded box of one fill, for the placeholder row and the log panel.
QWidget *roundedBox(const QColor &fill, QWidget *parent) {
    auto *box = new QWidget(parent);
    Surface::apply(box, fill, 10, fill);
    return box;
}

} // namespace

// Both references are kept, so the farm client and the desktop must outlive the sheet. The model
// is a child of the sheet and is destroyed with it.
RunDetailView::RunDetailView(FarmClient &farm, Desktop &desktop, qint64 jobId, QWidget *parent)
    : QDialog(parent), m_farm(farm), m_desktop(desktop), m_model(new RunDetailModel(farm, jobId, this)) {
    setObjectName(QStringLiteral("RunDetailView"));
    setWindowTitle(m_model->title());
    setModal(true);
    ScreenFit::fix(this, QSize(sheetWidth, sheetHeight));
    PageBits::fill(this, Theme::bgPanel);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    m_title = TextLabel::make(m_model->title(), Theme::sans(16, QFont::DemiBold), Theme::textPrimary, header);
    row->addWidget(m_title);
    // No status is known yet, so the pill stays hidden until buildRun() gives it one; for an
    // unreadable run it never appears.
    m_pill = new StatusPill(QString(), header);
    m_pill->hide();
    row->addWidget(m_pill);
    row->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), header);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(m_done);
    column->addWidget(header);
    column->addWidget(new Hairline(false, this));

    m_body = new QStackedWidget(this);
    m_progress = new QWidget(m_body);
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *spinner = new QProgressBar(m_progress);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(96, 4);
    spinner->setAccessibleName(QStringLiteral("Loading"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(m_progress);

    m_unreadable = TextLabel::make(RunDetailModel::unreadableMessage, Theme::sans(12), Theme::textSecondary, m_body);
    m_unreadable->setAlignment(Qt::AlignCenter);
    m_unreadable->setWordWrap(true);
    m_unreadable->setContentsMargins(28, 0, 28, 0);
    m_body->addWidget(m_unreadable);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so labels wrap or elide instead of running past an
    // edge that has no scroll bar to reach it.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PageBits::fill(m_scroll->viewport(), Theme::bgPanel);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    connect(m_model, &RunDetailModel::changed, this, &RunDetailView::sync);
    // The pages must exist by now, since sync() switches between them. With nothing loaded yet it
    // picks the progress page.
    sync();
}

QWidget *RunDetailView::currentBody() const { return m_body->currentWidget(); }

QWidget *RunDetailView::runView() const { return m_scroll; }

// Runs again on each later show, which asks for nothing more because load() acts only the first
// time. Starting here and not in the constructor means a sheet that is never shown sends no
// request.
void RunDetailView::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    m_model->load();
}

// Can be called any number of times. In the shown phase it first builds what is still missing and
// then switches the page, so the run page never comes up empty.
void RunDetailView::sync() {
    switch (m_model->phase()) {
    case RunDetailModel::Phase::loading:
        m_body->setCurrentWidget(m_progress);
        return;
    case RunDetailModel::Phase::unreadable:
        m_body->setCurrentWidget(m_unreadable);
        return;
    case RunDetailModel::Phase::shown:
        break;
    }
    if (!m_built)
        buildRun();
    buildLogs();
    m_body->setCurrentWidget(m_scroll);
}

void RunDetailView::buildRun() {
    m_built = true;
    // Holds a value because sync() calls this only in the shown phase; dereferencing an empty
    // optional would be undefined.
    const RunDetail &run = *m_model->run();
    m_pill->setStatus(run.status);
    m_pill->show();

    // Made without a parent: setWidget() at the end hands it to the scroll area, which then owns
    // it and what was built inside.
    m_content = new QWidget;
    PageBits::fill(m_content, Theme::bgPanel);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(14);

    // Summary.
    auto *summary = new QVBoxLayout;
    summary->setSpacing(4);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, 70);
    grid->setColumnStretch(1, 1);
    int r = 0;
    for (const RunDetailModel::Row &row : RunDetailModel::summary(run)) {
        QLabel *label = TextLabel::make(row.label, Theme::sans(11), Theme::textSecondary, m_content);
        label->setFixedWidth(70);
        // One line each: the farm's suite, build and device as it wrote
        // them, cut with "…" and shown whole on hover where the sheet is too
        // narrow, as names are everywhere.
        auto *value = new ElidingLabel(row.value, Theme::mono(12), Theme::textPrimary, m_content);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, r, 0);
        grid->addWidget(value, r, 1);
        ++r;
    }
    summary->addLayout(grid);
    if (const std::optional<QString> error = RunDetailModel::errorText(run)) {
        summary->addSpacing(4);
        summary->addWidget(caption(QStringLiteral("error"), m_content));
        // The farm's error whole, its cause on the last line of a long trace
        // too: what the operator reads to decide what to fix.
        m_error = new WholeText(*error, Theme::mono(11), Theme::dangerInk);
        // An explicit minimum replaces the text's own minimum width in the layout. Without it a
        // long unbroken path could push the content wider than the viewport, where it can't be
        // scrolled into view.
        m_error->setMinimumWidth(1);
        m_error->setObjectName(QStringLiteral("runError"));
        summary->addWidget(new DangerNotice(m_error, m_content));
    }
    column->addLayout(summary);

    // Recording, or the way to the log folder.
    column->addWidget(caption(QStringLiteral("FAILURE RECORDING"), m_content));
    if (const std::optional<QUrl> file = RunDetailModel::recording(run)) {
        m_player = new RecordingPlayer(*file, m_content);
        column->addWidget(m_player);
    } else {
        auto *placeholder = roundedBox(Theme::bgCard, m_content);
        auto *row = new QHBoxLayout(placeholder);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        auto *icon = new QLabel(placeholder);
        icon->setPixmap(Icons::pixmap(QStringLiteral(SYM("video.slash")), Theme::textSecondary, 14, devicePixelRatioF()));
        row->addWidget(icon);
        QLabel *sentence = TextLabel::make(RunDetailModel::noRecordingSentence, Theme::sans(12), Theme::textSecondary,
                                           placeholder);
        sentence->setWordWrap(true);
        row->addWidget(sentence, 1);
        m_reveal = new QPushButton(QStringLiteral("Reveal logs in Finder"), placeholder);
        m_reveal->setFont(Theme::sans(11));
        // Qt makes push buttons in a dialog auto-default, and a focused one takes the Return key
        // from the default button. Turned off here, Return stays with Done.
        m_reveal->setAutoDefault(false);
        const QString logDir = run.logDir;
        Desktop *desktop = &m_desktop;
        connect(m_reveal, &QPushButton::clicked, this, [desktop, logDir] { desktop->reveal(logDir); });
        row->addWidget(m_reveal);
        column->addWidget(placeholder);
    }

    // The phone's recent log.
    m_logBlock = new QVBoxLayout;
    m_logBlock->setSpacing(4);
    m_logBlock->addWidget(caption(QStringLiteral("DEVICE LOG (recent)"), m_content));
    // The block goes in above the stretch with only its caption. buildLogs() adds to it later, so
    // the log lands under the caption while the stretch keeps a short page at the top.
    column->addLayout(m_logBlock);
    column->addStretch(1);
    // The stack still shows another page here, so the scroll area is hidden and the content
    // becomes visible with it when sync() switches pages. Put into a visible scroll area, it would
    // need its own show().
    m_scroll->setWidget(m_content);
}

void RunDetailView::buildLogs() {
    // Until the log is back there is nothing to say of it.
    if (!m_model->settled() || m_logsBuilt)
        return;
    m_logsBuilt = true;
    // A notice and log lines can appear together: when only some lines were unreadable, the others
    // still follow below it.
    if (const std::optional<ListFailure> &notice = m_model->logNotice()) {
        m_logNotice = new ListFailureNotice({}, m_content);
        m_logNotice->setText(*notice);
        m_logBlock->addWidget(m_logNotice);
    }
    const QList<LogLine> &lines = m_model->logs();
    if (lines.isEmpty()) {
        // With a notice up, an empty list doesn't prove that the phone logged nothing, so the "no
        // log lines" sentence is left out.
        if (!m_logNotice) {
            m_noLogs = TextLabel::make(RunDetailModel::noLogLines, Theme::sans(11), Theme::textSecondary, m_content);
            m_logBlock->addWidget(m_noLogs);
        }
        return;
    }
    m_logPanel = roundedBox(Theme::bgBase, m_content);
    auto *rows = new QVBoxLayout(m_logPanel);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(1);
    const QFont font = Theme::mono(10);
    for (const LogLine &line : lines) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(TextLabel::make(Fmt::clock(line.ts), font, Theme::textSecondary, m_logPanel));
        // The farm's level and event on one line each, cut with "…" between
        // characters and whole on hover where their room is too narrow, as
        // names are: a level such as WARNING is wider than its column.
        const QString levelText = ShownText::oneLine(line.level.toUpper(), 16);
        // The colour is looked up from the level as the farm sent it, not from the uppercase text
        // shown.
        auto *level = new ElidingLabel(levelText, font, LevelColor::of(line.level), m_logPanel);
        level->setFixedWidth(40);
        row->addWidget(level);
        auto *event = new ElidingLabel(line.event, font, Theme::textPrimary, m_logPanel);
        // Ignoring the text's own width lets a long event shrink to the room left after clock and
        // level, where it is elided, rather than widen the page.
        event->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(event, 1);
        rows->addLayout(row);
    }
    m_logBlock->addWidget(m_logPanel);
}

} // namespace tovrel
