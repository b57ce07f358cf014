/*
 * Runs a popup form that turns a once-or-repeat choice and a number of minutes into a trigger kind
 * and seconds for its callback. The picker and the spin box hold the values; a change in either
 * refreshes the caption and the note through sync(). The button and Ctrl+Return both lead to
 * create(), which works once in the popup's life. Creating does not close the popup: its owner
 * does that, and any hide is announced by closed().
 */
#include "agent/SchedulePopover.h"

#include "design/ButtonStyles.h"
#include "design/SegmentedPicker.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tovrel {

SchedulePopover::SchedulePopover(OnCreate onCreate, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_onCreate(std::move(onCreate)) {
    setObjectName(QStringLiteral("SchedulePopover"));
    // close() also deletes the popup, so a pointer kept past that must be guarded or dropped. Each
    // opening therefore needs a new object, and the created flag never needs a reset.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(width);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bgCard);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(TextLabel::make(QStringLiteral("Schedule"), Theme::sans(12, QFont::DemiBold), Theme::textPrimary,
                                      this));
    // The order matters: recurring() and setRecurring() take index 0 as once and 1 as repeating.
    m_picker = new SegmentedPicker(QString(), {QStringLiteral("Once"), QStringLiteral("Repeat")}, this);
    column->addWidget(m_picker);

    auto *stepperRow = new QHBoxLayout;
    stepperRow->setSpacing(8);
    m_caption = TextLabel::make(QString(), Theme::sans(11), Theme::textPrimary, this);
    stepperRow->addWidget(m_caption, 1);
    m_stepper = new QSpinBox(this);
    // The spin box clamps to this range, for setMinutes() too: 0 becomes 1 and 2000 becomes 1440.
    m_stepper->setRange(1, 1440);
    m_stepper->setSingleStep(1);
    m_stepper->setValue(5);
    m_stepper->setAccessibleName(QStringLiteral("Minutes"));
    stepperRow->addWidget(m_stepper);
    column->addLayout(stepperRow);

    m_note = TextLabel::make(QString(), Theme::sans(10), Theme::textSecondary, this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);

    auto *create = new QPushButton(QStringLiteral("Create trigger"), this);
    Theme::quietButtonStyle(create);
    connect(create, &QAbstractButton::clicked, this, &SchedulePopover::create);
    m_create = create;
    column->addWidget(create, 0, Qt::AlignLeft);

    connect(m_picker, &SegmentedPicker::currentIndexChanged, this, &SchedulePopover::sync);
    connect(m_stepper, &QSpinBox::valueChanged, this, &SchedulePopover::sync);
    // Caption and note were made empty; this fills them with "in 5 min" and the text for a single
    // run, provided the picker starts on its first segment.
    sync();
}

// The cast drops any fraction, so 1.9 reads as 1 min.
QString SchedulePopover::stepperLabel(bool recurring, double minutes) {
    return (recurring ? QStringLiteral("every ") : QStringLiteral("in ")) + QString::number(qint64(minutes)) +
           QStringLiteral(" min");
}

QString SchedulePopover::noteText(bool recurring) {
    return recurring ? QStringLiteral("Fires on the supervisor tick (~15s resolution).")
                     : QStringLiteral("Fires once when a device is free.");
}

QString SchedulePopover::kindFor(bool recurring) {
    return recurring ? QStringLiteral("cron") : QStringLiteral("schedule");
}

bool SchedulePopover::recurring() const { return m_picker->currentIndex() == 1; }
void SchedulePopover::setRecurring(bool on) { m_picker->setCurrentIndex(on ? 1 : 0); }
int SchedulePopover::minutes() const { return m_stepper->value(); }
void SchedulePopover::setMinutes(int minutes) { m_stepper->setValue(minutes); }

void SchedulePopover::create() {
    // One trigger per opening: the card closes the popover once its request
    // has ended, and a second press meanwhile would create a second trigger.
    if (m_created)
        return;
    m_created = true;
    m_create->setEnabled(false);
    if (m_onCreate)
        m_onCreate(kindFor(recurring()), double(minutes()) * 60.0);
}

// The size is settled before the move. A popup is a window of its own, so its place is in global
// coordinates: under an anchor 24 high it opens 28 below the anchor's top, a gap of 4.
void SchedulePopover::popUnder(QWidget *anchor) {
    adjustSize();
    move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    show();
    m_create->setFocus();
}

void SchedulePopover::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers().testFlag(Qt::ControlModifier)) {
        create();
        return;
    }
    // Other keys take the default path, where Escape closes a popup.
    QFrame::keyPressEvent(event);
}

// Runs for every hide, whether or not a trigger was made; created() tells a listener which it was.
void SchedulePopover::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

void SchedulePopover::sync() {
    m_caption->setText(stepperLabel(recurring(), minutes()));
    m_note->setText(noteText(recurring()));
}

} // namespace tovrel
