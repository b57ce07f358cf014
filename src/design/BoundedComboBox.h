#pragma once

#include <QComboBox>

namespace tovrel {

// A combo box whose items come from outside (phone names and models, account
// handles), of any length. A plain combo box asks for the width of its
// longest item and opens a list as wide as that item, up to the whole
// screen; this one asks for `contentsLength` characters, opens a list no
// wider than the space from its left edge to its window's right edge (or
// its own width, if that is more), ends longer items in "…" there and
// carries each item whole as the item's tooltip.
class BoundedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit BoundedComboBox(int contentsLength, QWidget *parent = nullptr);

    // The widest the open list may be.
    int widestPopup() const;

    void showPopup() override;

private:
    void describeRows(int first, int last);
};

} // namespace tovrel
