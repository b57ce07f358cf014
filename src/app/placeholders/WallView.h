#pragma once

#include <QWidget>

namespace tovrel {

class FarmClient;

// The root of the "Wall Mode" window. For now it names itself; the grid of
// live screens replaces it. Escape closes its window.
class WallView : public QWidget {
    Q_OBJECT
public:
    // The grid's one adaptive column.
    struct GridColumn {
        int minimum = 200;
        int maximum = 260;
        int spacing = 10;
    };

    WallView(FarmClient &farm, GridColumn columns, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    FarmClient &m_farm;
    GridColumn m_columns;
};

} // namespace tovrel
