/*
 * Keeps long items from widening the box or its list: the constructor fixes the width asked for
 * and follows the model, so that new or renamed rows get their tooltip, and showPopup() narrows
 * the list after Qt has laid it out.
 */
#include "design/BoundedComboBox.h"

#include <QAbstractItemView>
#include <QStandardItemModel>
#include <QTextDocument>

#include <algorithm>

namespace tovrel {

BoundedComboBox::BoundedComboBox(int contentsLength, QWidget *parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(contentsLength);
    view()->setTextElideMode(Qt::ElideRight);
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { describeRows(first, last); });
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                // No roles given means any may have changed. A tooltip set by describeRows() comes
                // back under its own role and is passed over.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    describeRows(from.row(), to.row());
            });
}

void BoundedComboBox::describeRows(int first, int last) {
    for (int row = first; row <= last; ++row) {
        // Outside text, made into markup that shows it as written.
        const QString whole = itemText(row);
        const QString tip = whole.isEmpty() ? QString() : Qt::convertFromPlainText(whole, Qt::WhiteSpaceNormal);
        if (itemData(row, Qt::ToolTipRole).toString() != tip)
            setItemData(row, tip, Qt::ToolTipRole);
    }
}

int BoundedComboBox::widestPopup() const {
    const QWidget *top = window();
    // In a window 800 wide, a box 200 wide at x 500 allows 300; at x 700 it keeps its own 200.
    const int toEdge = top == this ? width() : top->width() - mapTo(top, QPoint(0, 0)).x();
    return std::max(width(), toEdge);
}

void BoundedComboBox::showPopup() {
    QComboBox::showPopup();
    // The combo box widens its list to its widest item: bring it back.
    QWidget *popup = view()->window();
    // A list without a window of its own is left alone: resizing would hit the window around the
    // box.
    if (popup == window() || popup->width() <= widestPopup())
        return;
    popup->setGeometry(mapToGlobal(QPoint(0, 0)).x(), popup->y(), widestPopup(), popup->height());
}

} // namespace tovrel
