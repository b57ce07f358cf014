/*
 * Draws the compose form and keeps it in step with a ComposeModel, which holds the state. The form
 * is built once as a stack of cards; after that, each change signal from the model runs a full
 * sync that writes its values into the widgets and shows the blocks that apply. Input travels the
 * other way: widget signals call the model's setters, and the result comes back through the next
 * sync. A flag raised during a sync keeps these writes from being taken for input. Showing the
 * form starts the account read and a timer for the time hints.
 */
#include "publishing/ComposeView.h"

#include "core/ShownText.h"
#include "design/BoundedComboBox.h"
#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/FieldChrome.h"
#include "design/Icons.h"
#include "design/SteadyScrollArea.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WrapLabel.h"
#include "publishing/ComposeDropZone.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishGate.h"
#include "publishing/PublishText.h"
#include "publishing/SmallSpinner.h"
#include "publishing/SymbolLabel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tovrel {

namespace {

// One segment of the kind picker: the label on a rounded pill, the signal
// colour with ink text when it is the chosen kind.
class KindSegment : public QAbstractButton {
public:
    KindSegment(const QString &title, QWidget *parent) : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Focus comes by Tab and not by click, so picking a kind with the mouse leaves the focus
        // where it was, for instance in the caption.
        setFocusPolicy(Qt::TabFocus);
    }
    // Measured in DemiBold, the weight of the chosen state, though an unchosen label is drawn in
    // Medium. The size therefore does not depend on the state, and the row does not shift when
    // another kind is picked. The extra 24 and 10 leave 12 pixels at each side and 5 above and
    // below.
    QSize sizeHint() const override {
        const QFontMetrics fm(Theme::sans(12, QFont::DemiBold));
        return QSize(fm.horizontalAdvance(text()) + 24, fm.height() + 10);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        p.setPen(Qt::NoPen);
        p.setBrush(on ? Theme::signal : Qt::transparent);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        p.setFont(Theme::sans(12, on ? QFont::DemiBold : QFont::Medium));
        p.setPen(on ? Theme::ink : Theme::bone);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The segments' frame: ink on a rounded rectangle with a line edge.
class SegmentFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::line, 1));
        p.setBrush(Theme::ink);
        // The half-pixel inset puts the centre of the one-pixel pen on pixel centres, so the edge
        // is drawn sharp and is not cut off at the widget's border.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QLabel *wrapped(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    QLabel *l = PublishText::label(text, font, color, parent);
    l->setWordWrap(true);
    return l;
}

QLabel *note(const QString &text, const QColor &color, QWidget *parent) {
    return wrapped(text, Theme::sans(11), color, parent);
}

// A grouped-form section: its header, then a card that holds the rows.
QVBoxLayout *section(QVBoxLayout *form, QWidget *parent, const QString &header, QLabel **headerLabel = nullptr) {
    // With an empty header no label is made and `headerLabel` is left unwritten, so a caller that
    // wants the label back must pass a text.
    if (!header.isEmpty()) {
        QLabel *h = PublishText::label(header, Theme::sans(11, QFont::DemiBold), Theme::textSecondary, parent);
        h->setContentsMargins(4, 10, 0, 0);
        form->addWidget(h);
        if (headerLabel)
            *headerLabel = h;
    }
    auto *card = new QWidget(parent);
    Surface::apply(card, Theme::bgCard, 10, Theme::hairline);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setSpacing(8);
    form->addWidget(card);
    return rows;
}

// A row of a label and a picker that takes the rest.
QWidget *labelled(const QString &label, QWidget *control, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(PublishText::label(label, Theme::sans(13), Theme::textPrimary, row), 0, Qt::AlignVCenter);
    h->addWidget(control, 1);
    return row;
}

// Replaces a combo box's rows only when they changed, so an open list is
// not disturbed by an unrelated redraw.
void setRows(QComboBox *box, const QStringList &texts) {
    // Refilling the box loses its current row, so callers set the index again after this call,
    // whether or not the rows changed.
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown.append(box->itemText(i));
    if (shown == texts)
        return;
    box->clear();
    box->addItems(texts);
}

} // namespace

// The publish client is dereferenced here and must exist, while the farm pointer is passed on as
// it is and may be null. The model comes from create(), which is what lets a running save or
// upload outlive this page.
ComposeView::ComposeView(const PublishPageContext &context, QWidget *parent)
    : ComposeView(context,
                  ComposeModel::create(context.farm, *context.publish, Clock::system(), MediaFiles::live()),
                  parent) {}

ComposeView::ComposeView(const PublishPageContext &context, std::shared_ptr<ComposeModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("ComposeView"));
    // The widgets must exist before the signal is connected and before the first sync, because the
    // sync functions use them without checking for null.
    build(context);
    // Naming this page as the receiver ends the connection when the page is destroyed, even if a
    // running save keeps the model alive and it goes on emitting.
    connect(m_model.get(), &ComposeModel::changed, this, &ComposeView::sync);
    // The passed-time hint follows the clock while the form is open.
    m_clockTick.setInterval(std::chrono::seconds(20));
    // The tick refreshes the time row and its hints and nothing else, so a passed time shows up to
    // 20 seconds late. The timer is not started here: eventFilter runs it while the form is shown.
    connect(&m_clockTick, &QTimer::timeout, this, &ComposeView::syncTime);
    sync();
}

// A save or an upload under way keeps the model (its task holds it); the
// page's own hold ends here.
ComposeView::~ComposeView() = default;

// The ids give the order on screen, and the fields are looked up by id. syncMedia rewrites both
// together, so each id has its field.
QList<QLineEdit *> ComposeView::mediaFields() const {
    QList<QLineEdit *> out;
    for (const QUuid &id : m_rowIds)
        out.append(m_rowFields.value(id));
    return out;
}

// Reads the blocks one by one because toPlainText() turns a no-break space into a plain space,
// which would alter what was typed. Two blocks "a" and "b" give "a\nb", and an empty editor has
// one empty block and gives an empty string. sync() compares with this same form, so both
// directions agree on what counts as equal.
QString ComposeView::typedText(const QPlainTextEdit &editor) {
    QStringList blocks;
    for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next())
        blocks.append(b.text());
    return blocks.join(QLatin1Char('\n'));
}

void ComposeView::build(const PublishPageContext &context) {
    ComposeModel *model = m_model.get();
    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("composeForm"));
    // The form itself is watched, not the page, since it is placed inside the gate below and its
    // own show and hide events are the ones that matter.
    m_form->installEventFilter(this);
    auto *scroll = new SteadyScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the view and cannot be scrolled sideways, so text from
    // outside has to wrap or be bounded. That is why the labels and pickers below are of the
    // wrapping and bounded kinds.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    auto *form = new QVBoxLayout(inner);
    form->setContentsMargins(18, 8, 18, 18);
    form->setSpacing(6);
    scroll->setWidget(inner);
    auto *formLayout = new QVBoxLayout(m_form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(scroll);

    // 1 · Which phone
    QVBoxLayout *phone = section(form, inner, QStringLiteral("1 · Which phone"));
    // The three notices and the picker row are all built here once. syncPhone() then shows the one
    // that fits the model's phone face.
    m_noPhones = new SymbolLabel(QStringLiteral(SYM("iphone")), ComposeModel::noPhonesText, Theme::sans(12),
                                 Theme::restarting, false, inner);
    phone->addWidget(m_noPhones);
    m_farmDown = new QWidget(inner);
    auto *down = new QVBoxLayout(m_farmDown);
    down->setContentsMargins(0, 0, 0, 0);
    down->setSpacing(4);
    down->addWidget(new SymbolLabel(QStringLiteral(SYM("iphone.slash")), ComposeModel::farmDownText, Theme::sans(12),
                                    Theme::restarting, false, m_farmDown));
    down->addWidget(note(ComposeModel::farmDownHint, Theme::textSecondary, m_farmDown));
    phone->addWidget(m_farmDown);
    m_unreadable = new QWidget(inner);
    auto *unreadable = new QVBoxLayout(m_unreadable);
    unreadable->setContentsMargins(0, 0, 0, 0);
    unreadable->setSpacing(4);
    unreadable->addWidget(new SymbolLabel(QStringLiteral(SYM("exclamationmark.triangle")), ComposeModel::unreadableText,
                                          Theme::sans(12), Theme::restarting, false, m_unreadable));
    // The farm's reason may be one long word: it wraps inside it.
    m_unreadableReason = new WrapLabel(QString(), Theme::sans(11), Theme::textSecondary, m_unreadable);
    unreadable->addWidget(m_unreadableReason);
    phone->addWidget(m_unreadable);
    // Phones and accounts are named by the farm, at any length (a model can
    // run to kilobytes): the pickers ask for a name's width, not the longest
    // one's, and their lists stay within the sheet.
    m_phones = new BoundedComboBox(24, inner);
    m_phones->setObjectName(QStringLiteral("phonePicker"));
    m_phoneRow = labelled(QStringLiteral("Phone"), m_phones, inner);
    phone->addWidget(m_phoneRow);
    // activated fires for a choice by the user and not for setCurrentIndex(), so this needs no
    // check of the syncing flag. The index is looked up in m_phoneRows, which syncPhone() stores
    // in the same order as the box's texts.
    connect(m_phones, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < m_phoneRows.size())
            m_model->setDeviceKey(m_phoneRows[i].key);
    });
    m_phoneCaption = note(QString(), Theme::textSecondary, inner);
    phone->addWidget(m_phoneCaption);

    // 2 · Which account on …
    QVBoxLayout *account = section(form, inner, QStringLiteral("2 · Which account on that phone"), &m_accountHeader);
    // The blocks from here to the failure message stand for the phases of the account read, and
    // syncAccount() shows one of them at a time.
    m_idle = note(ComposeModel::idleText, Theme::textSecondary, inner);
    account->addWidget(m_idle);
    m_loading = new QWidget(inner);
    auto *loading = new QHBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(8);
    loading->addWidget(new SmallSpinner(12, Theme::textSecondary, m_loading), 0, Qt::AlignVCenter);
    loading->addWidget(PublishText::label(ComposeModel::loadingText, Theme::sans(12), Theme::textSecondary, m_loading), 1,
                       Qt::AlignVCenter);
    account->addWidget(m_loading);
    m_accounts = new BoundedComboBox(24, inner);
    m_accounts->setObjectName(QStringLiteral("accountPicker"));
    m_accountRow = labelled(QStringLiteral("Post as"), m_accounts, inner);
    account->addWidget(m_accountRow);
    connect(m_accounts, &QComboBox::activated, this, [this](int i) {
        // The account list is fetched at the moment of the choice and the row checked against it,
        // because the list may have changed since the box was filled. offsetOf() then turns the
        // account into the index the model keeps.
        const QList<DeviceAccount> accounts = m_model->phoneAccounts();
        if (i >= 0 && i < accounts.size())
            m_model->setAccountIndex(m_model->offsetOf(accounts[i]));
    });
    m_accountSentence = note(QString(), Theme::textSecondary, inner);
    account->addWidget(m_accountSentence);
    m_nothing = new QWidget(inner);
    auto *nothing = new QVBoxLayout(m_nothing);
    nothing->setContentsMargins(0, 0, 0, 0);
    nothing->setSpacing(4);
    nothing->addWidget(new SymbolLabel(QStringLiteral(SYM("person.crop.circle.badge.questionmark")),
                                       ComposeModel::nothingSignedIn, Theme::sans(12), Theme::restarting, false, m_nothing));
    nothing->addWidget(note(ComposeModel::nothingSignedInHint, Theme::textSecondary, m_nothing));
    account->addWidget(m_nothing);
    m_failed = new QWidget(inner);
    auto *failed = new QVBoxLayout(m_failed);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(6);
    failed->addWidget(new SymbolLabel(QStringLiteral(SYM("exclamationmark.triangle")), ComposeModel::readFailed,
                                      Theme::sans(12), Theme::quarantined, false, m_failed));
    // The farm's failure may be a megabyte of one word: a few lines of it,
    // wrapped inside a word wider than the form rather than widen it.
    m_failedMessage = new WrapLabel(QString(), Theme::sans(11), Theme::quarantined, m_failed);
    m_failedMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_failedMessage->setObjectName(QStringLiteral("contextFailure"));
    failed->addWidget(m_failedMessage);
    account->addWidget(m_failed);

    // 3 · The post
    QVBoxLayout *post = section(form, inner, QStringLiteral("3 · The post"));
    auto *segments = new SegmentFrame(inner);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(2, 2, 2, 2);
    segmentRow->setSpacing(2);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const QString &kind : ComposeModel::kinds()) {
        auto *segment = new KindSegment(ComposeModel::capitalized(kind), segments);
        // The property carries the kind as the model spells it. syncMedia() compares against this
        // and not against the text, which is capitalized for display.
        segment->setProperty("kind", kind);
        segment->setAccessibleName(ComposeModel::capitalized(kind));
        group->addButton(segment);
        segmentRow->addWidget(segment, 1);
        m_kindButtons.append(segment);
        // clicked is used rather than toggled because setChecked() in syncMedia() emits toggled as
        // well, and a redraw would then call back into the model.
        connect(segment, &QAbstractButton::clicked, this, [this, kind] { m_model->setKind(kind); });
    }
    post->addWidget(labelled(QStringLiteral("Kind"), segments, inner));
    // Holds no rows yet. syncMedia() fills it from the model's media list and rebuilds it when the
    // set or order of rows changes.
    auto *rowsHolder = new QWidget(inner);
    m_mediaRows = new QVBoxLayout(rowsHolder);
    m_mediaRows->setContentsMargins(0, 0, 0, 0);
    m_mediaRows->setSpacing(6);
    post->addWidget(rowsHolder);
    m_addMedia = new QToolButton(inner);
    m_addMedia->setObjectName(QStringLiteral("addMedia"));
    m_addMedia->setText(QStringLiteral("Add media"));
    m_addMedia->setAutoRaise(true);
    m_addMedia->setFont(Theme::sans(12, QFont::Medium));
    m_addMedia->setCursor(Qt::PointingHandCursor);
    QPalette addPalette = m_addMedia->palette();
    addPalette.setColor(QPalette::ButtonText, Theme::signal);
    m_addMedia->setPalette(addPalette);
    connect(m_addMedia, &QToolButton::clicked, this, [this] { m_model->addMedia(); });
    post->addWidget(m_addMedia, 0, Qt::AlignLeft);
    m_problem = note(QString(), Theme::quarantined, inner);
    m_problem->setObjectName(QStringLiteral("mediaProblem"));
    post->addWidget(m_problem);
    auto *notesHolder = new QWidget(inner);
    m_notes = new QVBoxLayout(notesHolder);
    m_notes->setContentsMargins(0, 0, 0, 0);
    m_notes->setSpacing(4);
    post->addWidget(notesHolder);
    m_dropZone = new ComposeDropZone(*model, inner);
    post->addWidget(m_dropZone);

    // Caption
    QVBoxLayout *caption = section(form, inner, QStringLiteral("Caption"));
    m_caption = new BoundedTextEdit(captionCharacters, inner);
    m_caption->setMostEmoji(captionEmoji);
    m_caption->setObjectName(QStringLiteral("captionEditor"));
    m_caption->setFont(Theme::sans(13));
    m_caption->setMinimumHeight(90);
    m_caption->setMaximumHeight(110);
    // Tab moves on to the next control instead of putting a tab character into the caption.
    m_caption->setTabChangesFocus(true);
    FieldChrome::apply(m_caption);
    caption->addWidget(m_caption);
    // textChanged also fires when sync() writes the caption, hence the check of the flag. Without
    // it the model would be called back in the middle of a redraw.
    connect(m_caption, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_model->setCaption(typedText(*m_caption));
    });
    auto *counterRow = new QHBoxLayout;
    m_counter = PublishText::label(QString(), Theme::mono(11), Theme::textSecondary, inner);
    m_counter->setObjectName(QStringLiteral("captionCounter"));
    counterRow->addWidget(m_counter);
    counterRow->addStretch(1);
    counterRow->addWidget(PublishText::label(ComposeModel::captionHint, Theme::sans(11), Theme::textSecondary, inner));
    caption->addLayout(counterRow);
    caption->addWidget(m_caption->makeNoteLabel(inner));

    // 4 · When
    QVBoxLayout *when = section(form, inner, QStringLiteral("4 · When"));
    m_scheduled = new QCheckBox(ComposeModel::scheduleToggle, inner);
    m_scheduled->setObjectName(QStringLiteral("scheduleToggle"));
    when->addWidget(m_scheduled);
    // toggled fires for setChecked() as well as for a click, so a sync has to be filtered out here
    // too.
    connect(m_scheduled, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            m_model->setScheduled(on);
    });
    m_time = new QDateTimeEdit(inner);
    m_time->setObjectName(QStringLiteral("timeEditor"));
    m_time->setCalendarPopup(true);
    m_time->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                             QLocale().timeFormat(QLocale::ShortFormat));
    m_timeRow = labelled(QStringLiteral("At"), m_time, inner);
    when->addWidget(m_timeRow);
    // Only what the operator sets, to the minute, reaches the model: the
    // opening value keeps its seconds until then.
    connect(m_time, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &at) {
        if (m_syncing)
            return;
        // Whole-number division drops the seconds: 185 / 60 is 3, and 3 * 60 gives 180. syncTime()
        // cuts the model's time the same way, so a time set here compares equal there and the
        // editor is not written again.
        const qint64 minute = at.toSecsSinceEpoch() / 60 * 60;
        m_model->setScheduledAt(double(minute));
    });
    m_passed = note(ComposeModel::passedHint, Theme::textSecondary, inner);
    when->addWidget(m_passed);
    m_unscheduled = note(ComposeModel::unscheduledHint, Theme::textSecondary, inner);
    when->addWidget(m_unscheduled);

    // Summary and saving
    QVBoxLayout *submit = section(form, inner, QString());
    m_summary = wrapped(QString(), Theme::sans(12, QFont::Medium), Theme::textPrimary, inner);
    m_summary->setObjectName(QStringLiteral("summary"));
    submit->addWidget(m_summary);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_saveDraft = new QPushButton(QStringLiteral("Save draft"), inner);
    m_saveDraft->setObjectName(QStringLiteral("saveDraft"));
    m_submit = new QPushButton(QStringLiteral("Save and submit for approval"), inner);
    m_submit->setObjectName(QStringLiteral("saveAndSubmit"));
    Theme::signalButtonStyle(m_submit, false);
    // The two buttons differ in one flag alone: whether the saved job is also submitted. Nothing
    // is read from the widgets at this point, as the model already holds each edit.
    connect(m_saveDraft, &QPushButton::clicked, this, [this] { m_model->save(false); });
    connect(m_submit, &QPushButton::clicked, this, [this] { m_model->save(true); });
    buttons->addWidget(m_saveDraft, 0, Qt::AlignVCenter);
    buttons->addWidget(m_submit, 0, Qt::AlignVCenter);
    m_saving = new SmallSpinner(14, Theme::textSecondary, inner);
    buttons->addWidget(m_saving, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    submit->addLayout(buttons);
    m_notConfigured = note(ComposeModel::notConfiguredText, Theme::restarting, inner);
    submit->addWidget(m_notConfigured);
    submit->addWidget(note(ComposeModel::handOffNote, Theme::textSecondary, inner));
    m_error = PublishText::selectable(QString(), Theme::sans(11), Theme::quarantined, inner);
    m_error->setObjectName(QStringLiteral("saveError"));
    submit->addWidget(m_error);
    m_success = note(QString(), Theme::ready, inner);
    m_success->setObjectName(QStringLiteral("saveSuccess"));
    submit->addWidget(m_success);
    // The outcome of a save shows under its buttons, in view.
    scroll->keepInView(m_error);
    scroll->keepInView(m_success);
    // Takes up the spare height when the window is taller than the form, so the cards stay at the
    // top at their natural size.
    form->addStretch(1);

    m_gate = new PublishGate(QStringLiteral("Compose"), m_form, context, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_gate);
}

bool ComposeView::eventFilter(QObject *watched, QEvent *event) {
    // The form on screen reads the picked phone's context, each time it
    // comes back (a minimised window does not count).
    if (watched == m_form && event->type() == QEvent::Show && !event->spontaneous()) {
        m_model->appear();
        m_clockTick.start();
    } else if (watched == m_form && event->type() == QEvent::Hide && !event->spontaneous()) {
        // The timer rests while the form is hidden. Nothing is lost by that, since sync() brings
        // the time hints up to date on each change and the tick starts again with the next show.
        m_clockTick.stop();
    }
    // The event is passed on and not consumed, so the form still handles its own show and hide.
    return QWidget::eventFilter(watched, event);
}

// The flag stays up from the first write to the last, so the handlers for caption, toggle and time
// ignore changes made here. A return added in between would leave it up, and later typing would no
// longer reach the model.
void ComposeView::sync() {
    m_syncing = true;
    syncPhone();
    syncAccount();
    syncMedia();

    const ComposeModel &model = *m_model;
    // Written only when it differs, because setPlainText() moves the cursor to the start and
    // clears the undo history. While the user types, the model already holds the same text and the
    // editor is left alone.
    if (typedText(*m_caption) != model.caption())
        m_caption->setPlainText(model.caption());
    m_counter->setText(model.captionCounter());
    PublishText::setColor(m_counter, model.captionTooLong() ? Theme::quarantined : Theme::textSecondary);
    m_scheduled->setChecked(model.isScheduled());
    syncTime();

    const QString summary = model.summarySentence();
    m_summary->setText(summary);
    m_summary->setAccessibleName(QStringLiteral("Summary: ") + summary);
    // Both buttons follow the one condition that save() checks again itself, so the form and the
    // model cannot disagree on when saving is possible.
    const bool enabled = model.canSubmit();
    m_saveDraft->setEnabled(enabled);
    m_submit->setEnabled(enabled);
    m_saving->setVisible(model.submitting());
    m_notConfigured->setVisible(!model.canWrite());
    TextLabel::setShown(m_error, model.error().value_or(QString()));
    // Visibility follows whether a message is set, not whether its text is empty, and a label
    // without one takes no room in the card.
    m_error->setVisible(model.error().has_value());
    TextLabel::setShown(m_success, model.success().value_or(QString()));
    m_success->setVisible(model.success().has_value());
    m_syncing = false;
}

void ComposeView::syncPhone() {
    const ComposeModel &model = *m_model;
    const ComposeModel::PhoneFace face = model.phoneFace();
    m_noPhones->setVisible(face == ComposeModel::PhoneFace::noPhones);
    m_farmDown->setVisible(face == ComposeModel::PhoneFace::farmDown);
    m_unreadable->setVisible(face == ComposeModel::PhoneFace::unreadable);
    // Set whatever the face is. The label sits inside the unreadable block, so it is seen only
    // when that block is.
    m_unreadableReason->setFullText(model.unreadableReason().value_or(QString()));
    m_phoneRow->setVisible(face == ComposeModel::PhoneFace::picker);
    QList<ComposeModel::PhoneRow> rows = model.phoneRows();
    // A picked phone that left the farm's list stays picked: its key is the
    // last row.
    const auto listed = [&] {
        return std::any_of(rows.begin(), rows.end(), [&](const ComposeModel::PhoneRow &r) { return r.key == model.deviceKey(); });
    };
    if (!listed())
        rows.append({model.deviceKey(), model.deviceKey()});
    // Kept next to the box because the box holds just the texts. The picker's handler needs the
    // keys, and they must be in the order of the rows shown.
    m_phoneRows = rows;
    QStringList texts;
    // Row 0 is the "Choose a phone…" entry and stands unless a row's key matches the picked one.
    // After the append above there is a match, even for a phone no longer listed.
    int current = 0;
    for (int i = 0; i < rows.size(); ++i) {
        texts.append(rows[i].text);
        if (rows[i].key == model.deviceKey())
            current = i;
    }
    setRows(m_phones, texts);
    // Set on each sync, also when the rows were left as they were, since the picked phone may have
    // changed on its own.
    m_phones->setCurrentIndex(current);
    const std::optional<QString> caption = model.phoneCaption();
    m_phoneCaption->setText(caption.value_or(QString()));
    m_phoneCaption->setVisible(face == ComposeModel::PhoneFace::picker && caption.has_value());
}

void ComposeView::syncAccount() {
    const ComposeModel &model = *m_model;
    m_accountHeader->setText(model.accountHeader());
    using Phase = ComposeModel::ContextState::Phase;
    const ComposeModel::ContextState &state = model.contextState();
    const QStringList rows = model.accountRows();
    // One of the five blocks below is visible in each phase. The loaded phase has two, the picker
    // when there are accounts and the notice when there are none.
    m_idle->setVisible(state.phase == Phase::idle);
    m_loading->setVisible(state.phase == Phase::loading);
    m_accountRow->setVisible(state.phase == Phase::loaded && !rows.isEmpty());
    m_nothing->setVisible(state.phase == Phase::loaded && rows.isEmpty());
    m_failed->setVisible(state.phase == Phase::failed);
    // The text is cut to a limit of characters and lines before it reaches the label, so a huge
    // reply is never laid out in full.
    m_failedMessage->setFullText(ShownText::capped(state.message, ShownText::kReasonCharacters, ShownText::kReasonLines));
    setRows(m_accounts, rows);
    // The index is held within the rows: with 3 rows and a model index of 5, row 2 is shown while
    // the model keeps its 5. With no rows the limit would be -1, so the step is skipped.
    if (!rows.isEmpty())
        m_accounts->setCurrentIndex(std::min<int>(model.accountIndex(), int(rows.size()) - 1));
    const std::optional<QString> sentence = model.accountSentence();
    m_accountSentence->setText(sentence.value_or(QString()));
    m_accountSentence->setVisible(state.phase == Phase::loaded && sentence.has_value());
}

void ComposeView::syncMedia() {
    const ComposeModel &model = *m_model;
    // In an exclusive group Qt ignores unchecking the checked button. The old segment is released
    // when the loop checks the new one, so the order of the buttons does not matter.
    for (QAbstractButton *b : m_kindButtons)
        b->setChecked(b->property("kind").toString() == model.kind());

    // Ids are compared, not texts. Typing changes a row's text but not its id, so the field being
    // edited is kept with its focus and cursor; adding, removing or resetting rows changes the ids
    // and rebuilds the list.
    QList<QUuid> ids;
    for (const ComposeModel::MediaField &f : model.media())
        ids.append(f.id);
    if (ids != m_rowIds) {
        // Rows go later: the remove button that asked for this is still in
        // its click.
        while (QLayoutItem *item = m_mediaRows->takeAt(0)) {
            // takeAt() hands over the layout item but not the widget, so each is disposed of
            // separately. The row is hidden at once because it would otherwise stay visible among
            // the new rows until the event loop deletes it.
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        // The maps still point at widgets that are about to be deleted, so they are emptied before
        // the new rows go in.
        m_rowFields.clear();
        m_rowRemovers.clear();
        for (const QUuid &id : ids) {
            auto *row = new QWidget;
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            auto *field = new BoundedLineEdit(row);
            field->setPlaceholderText(ComposeModel::mediaPlaceholder);
            field->setFont(Theme::sans(12));
            FieldChrome::apply(field);
            // textEdited comes from the user alone and not from setText(), so no flag is checked.
            // The lambda holds the row's id rather than its position, which would point at another
            // row after a removal.
            connect(field, &QLineEdit::textEdited, this, [this, id](const QString &text) { m_model->setMediaURL(id, text); });
            h->addWidget(field, 1);
            auto *remove = new QToolButton(row);
            remove->setAutoRaise(true);
            remove->setIcon(Icons::icon(QStringLiteral(SYM("minus.circle")), Theme::ash));
            remove->setAccessibleName(QStringLiteral("Remove this media"));
            remove->setToolTip(QStringLiteral("Remove this media"));
            connect(remove, &QToolButton::clicked, this, [this, id] { m_model->removeMedia(id); });
            h->addWidget(remove);
            m_mediaRows->addWidget(row);
            m_rowFields.insert(id, field);
            m_rowRemovers.insert(id, remove);
        }
        m_rowIds = ids;
    }
    for (const ComposeModel::MediaField &f : model.media()) {
        QLineEdit *field = m_rowFields.value(f.id);
        // Writing an equal text would still move the cursor to the end. The two differ when the
        // model changed the row itself, as when an uploaded file's reference is placed into it.
        if (field && field->text() != f.url)
            field->setText(f.url);
        // Checked on each sync and not just on a rebuild, because whether a row may be removed
        // depends on the model's state as a whole.
        if (QToolButton *remove = m_rowRemovers.value(f.id))
            remove->setVisible(model.canRemoveMedia());
    }
    m_addMedia->setVisible(model.canAddMedia());
    const std::optional<QString> problem = model.mediaProblem();
    TextLabel::setShown(m_problem, problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    const QStringList &notes = model.discarded();
    // Notes are only ever added. With 2 shown and 3 in the list, the loop adds notes[2] and stops,
    // so earlier ones are neither built again nor doubled.
    for (; m_notesShown < notes.size(); ++m_notesShown)
        m_notes->addWidget(new SymbolLabel(QStringLiteral(SYM("arrow.uturn.backward")), notes[m_notesShown],
                                           Theme::sans(11), Theme::restarting, true));
}

void ComposeView::syncTime() {
    // This runs inside sync() and also alone from the timer, so the flag's former value is put
    // back at the end. Simply clearing it would let the rest of a running sync pass for input.
    const bool guard = m_syncing;
    m_syncing = true;
    const ComposeModel &model = *m_model;
    // The time is cut to its minute: 185.7 seconds gives 3 whole minutes, so 180. The editor is
    // written only if its own minute differs, which leaves it undisturbed on most ticks, and the
    // model keeps its 185.7 because the flag blocks the way back.
    const qint64 minute = qint64(std::floor(model.scheduledAt() / 60.0)) * 60;
    if (m_time->dateTime().toSecsSinceEpoch() / 60 * 60 != minute)
        m_time->setDateTime(QDateTime::fromSecsSinceEpoch(minute));
    m_timeRow->setVisible(model.isScheduled());
    // The passed hint needs both a schedule and a time at or before now. The unscheduled hint is
    // its counterpart, so the two never show together, and a time still ahead shows neither.
    m_passed->setVisible(model.isScheduled() && model.scheduledPassed());
    m_unscheduled->setVisible(!model.isScheduled());
    m_syncing = guard;
}

} // namespace tovrel
