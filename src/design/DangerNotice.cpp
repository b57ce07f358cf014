#include "design/DangerNotice.h"

#include "design/Surface.h"
#include "design/Theme.h"

#include <QVBoxLayout>

namespace tovrel {

DangerNotice::DangerNotice(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    if (content) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(0);
        layout->addWidget(content);
    } else {
        // Subclasses lay out their own content inside the same inset.
        setContentsMargins(14, 12, 14, 12);
    }
    Surface::apply(this, Theme::dangerBg, 10, Theme::faded(Theme::dangerInk, 0.25));
}

} // namespace tovrel
