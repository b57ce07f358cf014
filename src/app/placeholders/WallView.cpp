/*
 * Shows a centred title and turns Escape into closing the top-level window.
 */
#include "app/placeholders/WallView.h"

#include "design/Theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

WallView::WallView(FarmClient &farm, GridColumn columns, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_columns(columns) {
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Wall Mode"), this);
    title->setFont(Theme::sans(18, QFont::DemiBold));
    layout->addWidget(title, 0, Qt::AlignCenter);
    // Lets Tab or a click bring key presses here.
    setFocusPolicy(Qt::StrongFocus);
}

void WallView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        window()->close();
        return;
    }
    // The base class ignores other keys, so a parent can handle them.
    QWidget::keyPressEvent(event);
}

} // namespace tovrel
