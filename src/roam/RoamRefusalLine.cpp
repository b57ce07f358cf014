/*
 * Shows or hides one styled line of text: setRefusal with a value cuts it to one line and shows
 * it, and with none clears and hides the widget.
 */
#include "roam/RoamRefusalLine.h"

#include "design/ElidingLabel.h"
#include "design/Surface.h"
#include "design/Theme.h"
#include "farm/RoamFormat.h"

#include <QHBoxLayout>

namespace tovrel {

RoamRefusalLine::RoamRefusalLine(QWidget *parent)
    : QWidget(parent), m_text(new ElidingLabel(QString(), Theme::mono(10, QFont::DemiBold), Theme::dangerInk, this)) {
    Surface::apply(this, Theme::faded(Theme::dangerInk, 0.10), 6, Theme::faded(Theme::dangerInk, 0.45));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hide();
}

void RoamRefusalLine::setRefusal(const std::optional<QString> &line) {
    m_text->setFullText(line ? RoamFormat::oneLine(*line, RoamFormat::reasonCharacters) : QString());
    setVisible(line.has_value());
}

QString RoamRefusalLine::text() const {
    // isHidden asks about this widget's own flag, so the text is still reported when only a parent
    // is not shown yet.
    return isHidden() ? QString() : m_text->fullText();
}

} // namespace tovrel
