#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace tovrel {

// A small indeterminate progress ring: a faint circle with a turning arc.
// It turns only while it is visible.
class SmallSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SmallSpinner(int side = 14, const QColor &color = QColor(), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace tovrel
