/*
 * Draws one log step as three cells side by side: time, number and wrapping text. The constructor
 * builds the cells once, and both it and setStep() fill them through show(), so a row can take
 * another step without being rebuilt. The static functions turn a step into its strings and colour
 * without touching a widget.
 */
#include "agent/StepRow.h"

#include "design/WrapLabel.h"
#include "core/ShownText.h"
#include "design/Fmt.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>

namespace tovrel {

namespace {

QLabel *cell(QWidget *parent) {
    QLabel *l = TextLabel::make(QString(), Theme::mono(11), Theme::textSecondary, parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

StepRow::StepRow(const AgentStep &step, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(8);
    m_time = cell(this);
    m_time->setFixedWidth(timeWidth);
    m_time->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_number = cell(this);
    m_number->setFixedWidth(numberWidth);
    m_number->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A tool's name or a reason from the log wraps to the row's width, inside
    // a word where one is longer than the line.
    m_text = new WrapLabel(QString(), Theme::mono(11), Theme::textSecondary, this);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The text's height depends on the width it gets, so the policy has to say so for the layout
    // to ask for the height at that width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_text->setSizePolicy(policy);
    row->addWidget(m_time, 0, Qt::AlignTop);
    row->addWidget(m_number, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    show(step);
}

void StepRow::setStep(const AgentStep &step) { show(step); }

// Every part that depends on the step is set here, so nothing of the previous step stays behind.
// The name hides QWidget::show() in calls made through a StepRow; through a QWidget pointer the
// base function is still reached.
void StepRow::show(const AgentStep &step) {
    m_step = step;
    m_time->setText(Fmt::clock(step.ts));
    m_number->setText(numberText(step));
    m_text->setFullText(label(step));
    TextLabel::setColor(m_text, levelColor(step.level));
    // Tooltips are rich text: the daemon's line shows as written.
    setToolTip(Qt::convertFromPlainText(ShownText::capped(step.raw), Qt::WhiteSpaceNormal));
    setAccessibleName(accessibleLabel(step));
}

QString StepRow::label(const AgentStep &step) {
    // An action without a tool falls through and is labelled like any other event, by its name and
    // suffix.
    if (step.event == QLatin1String("action") && step.tool)
        return QStringLiteral("action · ") + *step.tool;
    const std::optional<QString> suffix = costSuffix(step);
    return suffix ? step.event + QStringLiteral(" · ") + *suffix : step.event;
}

// Presence decides, not value: a cost of 0 still adds "$0.0000". A reason "limit" and a cost of
// 0.01234 without tokens give "limit · $0.0123".
std::optional<QString> StepRow::costSuffix(const AgentStep &step) {
    QStringList parts;
    if (step.reason)
        parts << *step.reason;
    if (step.tokens)
        parts << Fmt::tokens(*step.tokens);
    if (step.cost)
        parts << QString::asprintf("$%.4f", *step.cost);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString StepRow::accessibleLabel(const AgentStep &step) {
    if (!step.step)
        return label(step);
    return QStringLiteral("step ") + QString::number(*step.step) + QStringLiteral(", ") + label(step);
}

QString StepRow::numberText(const AgentStep &step) {
    return step.step ? QString::number(*step.step) : QStringLiteral("·");
}

// The comparison is exact, case included, so "Error" gets the secondary colour.
QColor StepRow::levelColor(const QString &level) {
    if (level == QLatin1String("error"))
        return Theme::quarantined;
    if (level == QLatin1String("warn"))
        return Theme::restarting;
    return Theme::textSecondary;
}

} // namespace tovrel
