#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tovrel {

class LiveDot;

// The roam badge of the detail sheet's header: a live dot, the roam symbol
// and the farm's summary of the phone's roam state on a capsule. Phosphor
// while the phone roams (the dot pulsing unless the roam is paused), ash on
// the panel's grey otherwise. A plain button: the sheet opens its roam tab
// when it is clicked.
class RoamHeaderBadge : public QAbstractButton {
    Q_OBJECT
    // Read by layout checks: whether the text ends in "…" now.
    Q_PROPERTY(bool elided READ isElided)
public:
    explicit RoamHeaderBadge(QWidget *parent = nullptr);

    // `summary` is the farm's summary (a place name among it): shown plain,
    // on one line, cut with an ellipsis beyond the badge's widest.
    void setRoam(bool active, bool pulsing, const QString &summary);

    bool isActive() const { return m_active; }
    LiveDot *dot() const { return m_dot; }
    QString symbol() const;
    QColor textColor() const;
    QColor fill() const;
    QColor edge() const;

    QSize sizeHint() const override;
    // The whole text; a row never squeezes the badge below it, but the badge
    // stops at its widest (its maximum width) and cuts a longer text.
    QSize minimumSizeHint() const override { return sizeHint().boundedTo(maximumSize()); }
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where the text begins: after the dot and the symbol.
    static qreal textLeft();
    void placeDot();

    bool m_active = false;
    LiveDot *m_dot;
};

} // namespace tovrel
