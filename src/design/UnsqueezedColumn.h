#pragma once

#include <QVBoxLayout>

namespace tovrel {

// A box of rows one under the other that lays its rows out at the height
// they need even while its widget is still shorter. A plain box lays them
// out at its widget's old height as soon as a row arrives, squeezing every
// row to fit until the widget is made taller a moment later, which lays each
// of them out again twice: a cost in the number of rows for every one added.
class UnsqueezedColumn : public QVBoxLayout {
public:
    explicit UnsqueezedColumn(QWidget *parent = nullptr) : QVBoxLayout(parent) {}

    void setGeometry(const QRect &rect) override;
};

} // namespace tovrel
