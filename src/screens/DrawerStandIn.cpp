/*
 * Stacks an icon, a title, a subject and an optional detail line from the top of a drawer down.
 * The title and detail labels are themselves the store of their text, which the getters read back.
 */
#include "screens/DrawerStandIn.h"

#include "design/IconTile.h"
#include "design/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

DrawerStandIn::DrawerStandIn(const QString &symbol, const QString &title, const QString &subject, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title, this)), m_detail(new QLabel(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(new IconTile(symbol, 40, Theme::ash, this));
    m_title->setFont(Theme::sans(13, QFont::DemiBold));
    // QLabel otherwise guesses the format, and text that looks like markup would be rendered as
    // rich text.
    m_title->setTextFormat(Qt::PlainText);
    column->addWidget(m_title);
    auto *subjectLabel = new QLabel(subject, this);
    subjectLabel->setFont(Theme::mono(11));
    subjectLabel->setTextFormat(Qt::PlainText);
    QPalette ash = subjectLabel->palette();
    ash.setColor(QPalette::WindowText, Theme::ash);
    subjectLabel->setPalette(ash);
    column->addWidget(subjectLabel);
    m_detail->setFont(Theme::sans(11));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setPalette(ash);
    // A hidden label takes no room in the column; setDetail shows it once there is text and hides
    // it again for an empty one.
    m_detail->hide();
    column->addWidget(m_detail);
    column->addStretch(1);
}

void DrawerStandIn::setDetail(const QString &detail) {
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
}

QString DrawerStandIn::title() const { return m_title->text(); }
QString DrawerStandIn::detail() const { return m_detail->text(); }

} // namespace tovrel
