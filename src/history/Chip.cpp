#include "history/Chip.h"

#include "core/ShownText.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tovrel {

namespace {

// Qt's own button interface has no selected state; the chip's selection is
// what assistive technologies need to hear.
class ChipAccessible : public QAccessibleWidget {
public:
    explicit ChipAccessible(Chip *chip) : QAccessibleWidget(chip, QAccessible::Button) {}

    Chip *chip() const { return static_cast<Chip *>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = chip()->accessibleName();
            return name.isEmpty() ? chip()->label() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = chip()->isSelected();
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &name) override {
        if (name == pressAction() && chip()->isEnabled())
            chip()->click();
    }
};

QAccessibleInterface *chipFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("tovrel::Chip") && object && object->isWidgetType())
        return new ChipAccessible(static_cast<Chip *>(object));
    return nullptr;
}

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(chipFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

Chip::Chip(const QString &label, bool selected, const QColor &tint, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_selected(selected), m_tint(tint), m_action(std::move(action)) {
    installAccessibility();
    setText(label);
    setFont(Theme::mono(11));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMaximumWidth(widest);
    showHelp();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void Chip::setLabel(const QString &label) {
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
    showHelp();
}

void Chip::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    Q_EMIT selectedChanged(selected);
}

void Chip::setTint(const QColor &tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

Chip::Look Chip::look(bool selected, const QColor &tint) {
    if (selected)
        return {tint, Theme::faded(tint, 0.16), Theme::faded(tint, 0.5)};
    return {Theme::textSecondary, QColor(Qt::transparent), Theme::hairline};
}

// The caption's exact advance. The whole-pixel advance of QFontMetrics is
// rounded to the nearest pixel, so a chip sized by it could be a fraction
// short of the caption and cut it at its own size: the size, the cut and the
// ellipsis are all taken from this one measure.
qreal Chip::captionWidth() const { return QFontMetricsF(font()).horizontalAdvance(ShownText::oneLine(text())); }

qreal Chip::captionRoom() const {
    // Before a layout has placed it, a chip will be as wide as its hint.
    const int outer = testAttribute(Qt::WA_Resized) ? width() : minimumSizeHint().width();
    return std::max(0, outer - 2 * paddingH);
}

QSize Chip::sizeHint() const {
    return {int(std::ceil(captionWidth())) + 2 * paddingH, fontMetrics().height() + 2 * paddingV};
}

QSize Chip::minimumSizeHint() const { return sizeHint().boundedTo(maximumSize()); }

bool Chip::isCut() const { return captionWidth() > captionRoom(); }

void Chip::setHelp(const QString &help) {
    m_help = help;
    showHelp();
}

void Chip::showHelp() {
    QString shown = m_help;
    if (isCut())
        shown = m_help.isEmpty() ? text() : text() + QLatin1Char('\n') + m_help;
    setToolTip(shown.isEmpty() ? QString() : Qt::convertFromPlainText(ShownText::capped(shown), Qt::WhiteSpaceNormal));
}

void Chip::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    showHelp();
}

void Chip::paintEvent(QPaintEvent *) {
    const Look l = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border's outer edge lies on the capsule's outline.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = outline.height() / 2;
    p.setPen(QPen(hasFocus() ? Theme::faded(Theme::textPrimary, 0.6) : l.border, 1));
    p.setBrush(l.fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(l.fill));
    p.drawRoundedRect(outline, radius, radius);
    p.setPen(l.caption);
    p.setFont(font());
    const QString caption = isCut() ? TextLabel::elided(text(), font(), captionRoom()) : ShownText::oneLine(text());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption);
}

} // namespace tovrel
