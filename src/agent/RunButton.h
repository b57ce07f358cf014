#pragma once

#include <QAbstractButton>

namespace tovrel {

class SmallSpinner;

// The send control of the agent views: the up-arrow in the signal colour,
// ash at 45 % while it cannot send, a small spinner while a run is held.
class RunButton : public QAbstractButton {
    Q_OBJECT
public:
    // `side`: the arrow's size in points.
    explicit RunButton(int side, QWidget *parent = nullptr);

    void setHeld(bool held);
    bool isHeld() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side;
    SmallSpinner *m_spinner;
};

} // namespace tovrel
