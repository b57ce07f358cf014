#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tovrel {

// An on/off switch with its label in front, in the mini control size: a
// rounded track that fills with the signal colour when on, and a knob that
// sits at the end it points to. Checkable; clicking it flips it.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchToggle(const QString &label, bool on = false, QWidget *parent = nullptr);

    static constexpr int trackWidth = 26;
    static constexpr int trackHeight = 15;
    static constexpr int labelGap = 6;

    // The track's fill in each state.
    static QColor trackColor(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int labelWidth() const;
};

} // namespace tovrel
