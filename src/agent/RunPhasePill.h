#pragma once

#include "agent/RunPhase.h"

#include <QWidget>

namespace tovrel {

// The run phase as a small capsule: the phase's symbol and name in its colour
// on a 15 % fill of the same colour.
class RunPhasePill : public QWidget {
    Q_OBJECT
public:
    explicit RunPhasePill(RunPhase phase = RunPhase::waiting, QWidget *parent = nullptr);

    RunPhase phase() const { return m_phase; }
    void setPhase(RunPhase phase);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void describe();

    RunPhase m_phase;
};

} // namespace tovrel
