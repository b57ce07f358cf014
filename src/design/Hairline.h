#pragma once

#include <QWidget>

namespace tovrel {

// A one-point divider in the line colour: one point high and as wide as
// offered, or, when vertical, one point wide and as tall as offered.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(bool vertical = false, QWidget *parent = nullptr);

    bool isVertical() const { return m_vertical; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_vertical;
};

} // namespace tovrel
