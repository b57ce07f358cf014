#pragma once

#include "design/WrapLabel.h"
#include "farm/AgentStep.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tovrel {

// One line of an agent step log: the step's time, its number ("·" without
// one) and its label coloured by level, in mono 11. The row's text can be
// selected; its tooltip is the raw log line; assistive technologies hear it
// as one element ("step 3, action · tap").
class StepRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int timeWidth = 62;
    static constexpr int numberWidth = 20;

    explicit StepRow(const AgentStep &step, QWidget *parent = nullptr);

    const AgentStep &step() const { return m_step; }
    void setStep(const AgentStep &step);

    QLabel *timeLabel() const { return m_time; }
    QLabel *numberLabel() const { return m_number; }
    QLabel *textLabel() const { return m_text; }

    // "action · tap" for an action with a tool; else the event, and
    // " · " with the cost suffix when there is one.
    static QString label(const AgentStep &step);
    // The reason, the tokens and the cost ("$%.4f"), those present, joined
    // by " · "; nothing when none is.
    static std::optional<QString> costSuffix(const AgentStep &step);
    // "step 3, <label>", or the label alone without a step number.
    static QString accessibleLabel(const AgentStep &step);
    static QString numberText(const AgentStep &step);
    // "error" in the quarantined colour, "warn" in the restarting colour,
    // anything else secondary.
    static QColor levelColor(const QString &level);

private:
    void show(const AgentStep &step);

    AgentStep m_step;
    QLabel *m_time;
    QLabel *m_number;
    WrapLabel *m_text;
};

} // namespace tovrel
