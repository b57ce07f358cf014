#pragma once

#include <QWidget>

namespace tovrel {

// The look of a warning that needs the operator: 14 by 12 points of inset
// on the danger background, radius 10, edged in the danger ink at 25 %.
// Banners lay their content out inside it.
class DangerNotice : public QWidget {
    Q_OBJECT
public:
    explicit DangerNotice(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tovrel
