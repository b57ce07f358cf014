/*
 * Draws push buttons in the application's own looks on top of Qt's Fusion style, which still draws
 * everything else in the dark palette set here. When a button is polished it gets a ButtonMotion
 * child, which watches its events, eases hover and press between 0 and 1, and asks for a repaint
 * at each step. Painting finds that child again through motionOf() and mixes the looks by its two
 * values. Size and painting take font, metrics and icon side from the same sources, so the label
 * drawn fits the size reported. Unpolishing removes the child.
 */
#include "design/TovrelStyle.h"

#include "design/ButtonLook.h"
#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/Theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QVariantAnimation>

#include <cmath>

namespace tovrel {

namespace {

// SwiftUI's ease-out curve.
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Hover and press of one button, eased over the pill's durations so the style
// can draw the states in between.
class ButtonMotion final : public QObject {
public:
    // Starts from the button's present state with nothing to animate, so a button made under the
    // pointer is drawn hot at once. m_hovering has to be set before hotTarget() reads it. The
    // button is the parent and so owns this object.
    explicit ButtonMotion(QPushButton *button) : QObject(button), m_button(button)
    {
        button->installEventFilter(this);
        connect(button, &QAbstractButton::pressed, this, &ButtonMotion::sync);
        connect(button, &QAbstractButton::released, this, &ButtonMotion::sync);
        m_hovering = button->underMouse();
        m_hover = hotTarget();
        m_press = button->isDown() ? 1.0 : 0.0;
    }

    ~ButtonMotion() override
    {
        // While the button itself is being destroyed it is only a QObject by
        // now: reach it through the parent link.
        if (QObject *owner = parent())
            owner->removeEventFilter(this);
    }

    qreal hover() const { return m_hover; }
    qreal press() const { return m_press; }

protected:
    // Only listens: the result comes from the base class, which filters nothing out, so the button
    // still handles each event itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A button going under the pointer hears its last Leave from the
        // widget base's destructor, when it is a plain widget: nothing of the
        // button is left to read or draw.
        if (watched == m_button && qobject_cast<QPushButton *>(watched)) {
            switch (event->type()) {
            case QEvent::Enter:
                m_hovering = true;
                sync();
                break;
            case QEvent::Leave:
                m_hovering = false;
                sync();
                break;
            case QEvent::EnabledChange:
                sync();
                break;
            case QEvent::ParentChange:
                // A button moved into or out of a pill tree changes its size rule.
                ButtonStyles::refresh(m_button);
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A disabled button is never hot, but m_hovering keeps the pointer's place meanwhile, so a
    // button enabled again under a resting pointer lights up without a new Enter.
    qreal hotTarget() const { return (m_hovering && m_button->isEnabled()) ? 1.0 : 0.0; }

    // Works out both targets afresh from the button's state, whichever event or signal called it.
    // Calling it again with nothing changed does no harm, as animate() then starts from the value
    // already reached.
    void sync()
    {
        const bool icon = ButtonStyles::kindOf(m_button) == ButtonStyles::Kind::Icon;
        // The icon button's colours change at once.
        animate(m_hoverAnimation, m_hover, hotTarget(), icon ? 0 : 120);
        animate(m_pressAnimation, m_press, m_button->isDown() ? 1.0 : 0.0, icon ? 0 : 80);
    }

    // Brings `value` to `target` in `ms` milliseconds. `value` must be a member, since the
    // connection made below keeps referring to it after this call returns.
    void animate(QPointer<QVariantAnimation> &animation, qreal &value, qreal target, int ms)
    {
        // Stopped before the comparison: if the pointer enters and leaves before the first step,
        // the value is still 0 and so is the target, and an animation left running would carry it
        // on to 1.
        if (animation)
            animation->stop();
        if (value == target)
            return;
        // A button that is not on screen has no change to show, so it jumps to the target, as the
        // icon button does with its duration of 0.
        if (ms == 0 || !m_button->isVisible()) {
            value = target;
            m_button->update();
            return;
        }
        // Made at the first need and then reused, so the value is connected once and not again at
        // every change.
        if (!animation) {
            animation = new QVariantAnimation(this);
            animation->setEasingCurve(easeOut());
            connect(animation, &QVariantAnimation::valueChanged, this, [this, &value](const QVariant &v) {
                value = v.toReal();
                m_button->update();
            });
        }
        animation->setDuration(ms);
        // Starts from the value as drawn now, not from 0 or 1: a pointer that leaves when hover
        // stands at 0.6 eases from 0.6 to 0 with no jump, over the full duration.
        animation->setStartValue(value);
        animation->setEndValue(target);
        animation->start();
    }

    QPushButton *m_button; // the parent: always outlives this
    // Whether the pointer is over the button; m_hover and m_press are the eased values that are
    // drawn, and lag behind it and the button's down state.
    bool m_hovering = false;
    qreal m_hover = 0;
    qreal m_press = 0;
    QPointer<QVariantAnimation> m_hoverAnimation;
    QPointer<QVariantAnimation> m_pressAnimation;
};

// ButtonMotion carries no meta-object of its own, so findChild<ButtonMotion *>
// would take any direct child (a spinner inside the button) for it.
ButtonMotion *motionOf(const QWidget *widget)
{
    // A style may be asked to draw without a widget; the drawing functions then go by the option's
    // state flags.
    if (!widget)
        return nullptr;
    for (QObject *child : widget->children()) {
        if (auto *motion = dynamic_cast<ButtonMotion *>(child))
            return motion;
    }
    return nullptr;
}

constexpr int kIconGap = 5;

// Slightly larger than the type and in whole pixels: type of 13 gives 14.95, so an icon side of
// 15.
int pillIconSide(int fontSize)
{
    return qRound(fontSize * 1.15);
}

// Has to reckon as drawLabel() does, or the label would not fit its pill. With type of 13, an icon
// and a text 40 wide, the width is 15 + 5 + 40 = 60. TextShowMnemonic leaves the "&" of a shortcut
// out of the width.
QSize pillLabelSize(const QStyleOptionButton &opt, const QFont &font, int fontSize)
{
    const QFontMetrics fm(font);
    const QSize text = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, opt.text);
    if (opt.icon.isNull())
        return text;
    const int side = pillIconSide(fontSize);
    const int gap = opt.text.isEmpty() ? 0 : kIconGap;
    return QSize(side + gap + text.width(), qMax(side, text.height()));
}

// The label's icon in the label's colour, whatever colour it was made in.
QPixmap labelIcon(const QIcon &icon, int side, const QColor &color, qreal dpr)
{
    // The side is in logical pixels, and the ratio asks for a denser picture on a dense screen: a
    // side of 15 at a ratio of 2 asks for 30 pixels.
    QPixmap pm = icon.pixmap(QSize(side, side), dpr);
    return Icons::tinted(pm, color);
}

void drawLabel(QPainter *p, const QRectF &rect, const QStyleOptionButton &opt, const QFont &font,
               int iconSide, const QColor &color)
{
    p->setFont(font);
    p->setPen(color);
    const QFontMetrics fm(font);
    const int textWidth = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, opt.text).width();
    const bool hasIcon = !opt.icon.isNull();
    const int gap = (hasIcon && !opt.text.isEmpty()) ? kIconGap : 0;
    const qreal total = (hasIcon ? iconSide + gap : 0) + textWidth;
    // Icon, gap and text are centred as one group: around a centre of 50, an icon of 15, a gap of
    // 5 and a text of 40 start at 20, and the text at 40.
    qreal x = rect.center().x() - total / 2;
    if (hasIcon) {
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = labelIcon(opt.icon, iconSide, color, dpr);
        // The source rectangle is in the pixmap's own pixels and the target in logical ones, so a
        // dense pixmap is drawn at its logical size.
        p->drawPixmap(QRectF(x, rect.center().y() - iconSide / 2.0, iconSide, iconSide), pm, pm.rect());
        x += iconSide + gap;
    }
    if (!opt.text.isEmpty()) {
        const QRectF textRect(x, rect.top(), textWidth, rect.height());
        p->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, opt.text);
    }
}

void drawPill(const QStyleOptionButton &opt, QPainter *p, const QWidget *widget, bool prominent)
{
    const bool enabled = opt.state & QStyle::State_Enabled;
    const bool destructive = ButtonStyles::isDestructive(widget);
    // The option's flags know only on and off, and serve where the widget has no ButtonMotion;
    // otherwise its eased values replace them.
    qreal hover = (opt.state & QStyle::State_MouseOver) && enabled ? 1 : 0;
    qreal press = (opt.state & QStyle::State_Sunken) ? 1 : 0;
    if (const ButtonMotion *motion = motionOf(widget)) {
        hover = motion->hover();
        press = motion->press();
    }
    using namespace ButtonLook;
    const Look rest = pill(prominent, destructive, false, false, enabled);
    const Look hot = pill(prominent, destructive, true, false, enabled);
    // The pressed look takes hover as a yes or no, so it switches at the half-way point, while the
    // mix below uses the exact values.
    const Look down = pill(prominent, destructive, hover >= 0.5, true, enabled);
    const Look look = blend(blend(rest, hot, hover), down, press);

    const PillMetrics metrics = pillMetrics(ButtonStyles::controlSizeOf(widget));
    const QFont font = Theme::sans(metrics.fontSize, QFont::Medium);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Multiplied into the painter's own opacity, so a pill inside something already faded fades
    // with it.
    p->setOpacity(p->opacity() * look.opacity);
    const QRectF r = QRectF(opt.rect);
    // Scales about the pill's centre; without the two shifts it would also slide towards the
    // painter's origin. At a scale of 0.9, a pill from 0 to 100 is drawn from 5 to 95.
    p->translate(r.center());
    p->scale(look.scale, look.scale);
    p->translate(-r.center());

    const qreal radius = r.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(r, radius, radius);
    p->fillPath(capsule, look.fill);
    if (!prominent && look.edge.alpha() > 0) {
        // The edge is drawn inside the shape so the pill does not grow.
        const qreal half = kPillEdgeWidth / 2;
        const QRectF inner = r.adjusted(half, half, -half, -half);
        p->setPen(QPen(look.edge, kPillEdgeWidth));
        p->setBrush(Qt::NoBrush);
        // The radius shrinks by the same half width as the rectangle, so the edge stays parallel
        // to the capsule's outline.
        p->drawRoundedRect(inner, radius - half, radius - half);
    }
    // Drawn before restore(), so the label scales and fades together with its pill.
    drawLabel(p, r, opt, font, pillIconSide(metrics.fontSize), look.text);
    p->restore();
}

void drawIconButton(const QStyleOptionButton &opt, QPainter *p, const QWidget *widget)
{
    const bool enabled = opt.state & QStyle::State_Enabled;
    bool hovering = (opt.state & QStyle::State_MouseOver);
    bool pressed = (opt.state & QStyle::State_Sunken);
    // The icon button has no states in between, so the values are cut at one half to a yes or no.
    if (const ButtonMotion *motion = motionOf(widget)) {
        hovering = motion->hover() >= 0.5;
        pressed = motion->press() >= 0.5;
    }
    const ButtonLook::Look look = ButtonLook::iconButton(hovering, pressed, enabled);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setOpacity(p->opacity() * look.opacity);
    // The square keeps its fixed side and sits in the middle of the rectangle, even where a layout
    // gives the button more room.
    const QRectF square(QRectF(opt.rect).center() - QPointF(ButtonLook::kIconButtonSide / 2.0,
                                                            ButtonLook::kIconButtonSide / 2.0),
                        QSizeF(ButtonLook::kIconButtonSide, ButtonLook::kIconButtonSide));
    QPainterPath shape;
    shape.addRoundedRect(square, ButtonLook::kIconButtonRadius, ButtonLook::kIconButtonRadius);
    p->fillPath(shape, look.fill);
    const QFont font = Theme::systemFont(ButtonLook::kIconButtonFontSize, QFont::Medium);
    drawLabel(p, square, opt, font, qRound(ButtonLook::kIconButtonFontSize * 1.15), look.text);
    p->restore();
}

} // namespace

// The proxy style takes ownership of the Fusion style it is given.
TovrelStyle::TovrelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette TovrelStyle::darkPalette()
{
    QPalette pal;
    auto set = [&pal](QPalette::ColorRole role, const QColor &color) { pal.setColor(role, color); };
    set(QPalette::Window, Theme::bgBase);
    set(QPalette::WindowText, Theme::textPrimary);
    set(QPalette::Base, Theme::ink);
    set(QPalette::AlternateBase, Theme::panel);
    set(QPalette::ToolTipBase, Theme::panel2);
    set(QPalette::ToolTipText, Theme::bone);
    set(QPalette::PlaceholderText, Theme::ash);
    set(QPalette::Text, Theme::textPrimary);
    set(QPalette::Button, Theme::panel);
    set(QPalette::ButtonText, Theme::textPrimary);
    set(QPalette::BrightText, Theme::bone);
    set(QPalette::Light, Theme::steel);
    set(QPalette::Midlight, Theme::steel);
    set(QPalette::Mid, Theme::line);
    set(QPalette::Dark, Theme::ink);
    set(QPalette::Shadow, QColor(0, 0, 0));
    // The tint: where platform controls draw their accent.
    set(QPalette::Highlight, Theme::signal);
    set(QPalette::HighlightedText, Theme::accentInk);
    set(QPalette::Link, Theme::accent);
    set(QPalette::LinkVisited, Theme::accent);
    // Set after the roles above, because setting a role without a group writes it for all groups,
    // the disabled one included.
    const QColor dimmed = Theme::faded(Theme::bone, 0.4);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, dimmed);
    pal.setColor(QPalette::Disabled, QPalette::Highlight, Theme::faded(Theme::signal, 0.4));
    return pal;
}

// Can be called repeatedly: once this style is in place, later calls leave style and palette
// alone. The application takes ownership of the style.
void TovrelStyle::ensureInstalled()
{
    if (qobject_cast<TovrelStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new TovrelStyle);
    QApplication::setPalette(darkPalette());
}

QPalette TovrelStyle::standardPalette() const
{
    return darkPalette();
}

void TovrelStyle::polish(QPalette &palette)
{
    // Whatever palette comes in is replaced whole, so the platform's own colours do not show
    // through.
    palette = darkPalette();
}

void TovrelStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        // Has Qt repaint the button as the pointer enters and leaves, and report State_MouseOver
        // in its option.
        button->setAttribute(Qt::WA_Hover);
        // A widget can be polished more than once; a second ButtonMotion would listen and animate
        // beside the first.
        if (!motionOf(button))
            new ButtonMotion(button);
        ButtonStyles::refresh(button);
    }
}

void TovrelStyle::unpolish(QWidget *widget)
{
    // Otherwise the child would go on listening and animating under the next style. Deleting null,
    // for a button that has none, does nothing.
    if (auto *button = qobject_cast<QPushButton *>(widget))
        delete motionOf(button);
    QProxyStyle::unpolish(widget);
}

void TovrelStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    // This element is the whole button, frame and label together, so a button drawn here returns
    // before Fusion can paint over it. A button of Kind::None, or an option of another type, falls
    // through to Fusion.
    if (element == CE_PushButton) {
        if (const auto *opt = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            switch (ButtonStyles::kindOf(widget)) {
            case ButtonStyles::Kind::Quiet: drawPill(*opt, painter, widget, false); return;
            case ButtonStyles::Kind::Signal: drawPill(*opt, painter, widget, true); return;
            case ButtonStyles::Kind::Icon: drawIconButton(*opt, painter, widget); return;
            case ButtonStyles::Kind::None: break;
            }
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize TovrelStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                    const QWidget *widget) const
{
    if (type == CT_PushButton) {
        if (const auto *opt = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            const ButtonStyles::Kind kind = ButtonStyles::kindOf(widget);
            if (kind == ButtonStyles::Kind::Icon)
                return QSize(ButtonLook::kIconButtonSide, ButtonLook::kIconButtonSide);
            if (kind != ButtonStyles::Kind::None) {
                const ButtonLook::PillMetrics m = ButtonLook::pillMetrics(ButtonStyles::controlSizeOf(widget));
                // Measured in the font drawPill() uses, not the widget's own, which is why
                // `contentsSize` is left aside. A label of 60 by 16 with paddings of 12 and 6
                // gives 84 by 28.
                const QSize label = pillLabelSize(*opt, Theme::sans(m.fontSize, QFont::Medium), m.fontSize);
                return QSize(label.width() + 2 * m.paddingH, label.height() + 2 * m.paddingV);
            }
        }
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

} // namespace tovrel
