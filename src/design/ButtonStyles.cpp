/*
 * Keeps style choices as dynamic properties on the widgets themselves and works out what they mean
 * when asked. The setters write a property first and then call refresh(), which reads it back
 * through kindOf() to choose the size policy, so that order matters. Choices made on a root are
 * not copied to its buttons: kindOf() and controlSizeOf() look up through the parents, while
 * refreshTree() reaches the push buttons that are in the tree at that moment.
 */
#include "design/ButtonStyles.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

namespace tovrel {

namespace {

constexpr const char *kStyleProperty = "tovrelButton";
constexpr const char *kFullWidthProperty = "tovrelFullWidth";
constexpr const char *kDestructiveProperty = "tovrelDestructive";
constexpr const char *kPillsProperty = "tovrelPills";
constexpr const char *kControlSizeProperty = "tovrelControlSize";

// Writes the width flag every time, so a full-width signal button turned quiet does not keep the
// old one.
void setKind(QAbstractButton *button, const char *kind, bool fullWidth)
{
    if (!button)
        return;
    button->setProperty(kStyleProperty, QString::fromLatin1(kind));
    button->setProperty(kFullWidthProperty, fullWidth);
    ButtonStyles::refresh(button);
}

void refreshTree(QWidget *root)
{
    if (!root)
        return;
    // findChildren() returns descendants only, so a root that is itself a push button is refreshed
    // here.
    if (auto *button = qobject_cast<QPushButton *>(root))
        ButtonStyles::refresh(button);
    const auto buttons = root->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        ButtonStyles::refresh(button);
}

} // namespace

namespace Theme {

void signalButtonStyle(QAbstractButton *button, bool fullWidth)
{
    setKind(button, "signal", fullWidth);
}

void quietButtonStyle(QAbstractButton *button)
{
    setKind(button, "quiet", false);
}

void iconButtonStyle(QAbstractButton *button)
{
    setKind(button, "icon", false);
}

void plainButtonStyle(QAbstractButton *button)
{
    setKind(button, "plain", false);
}

void setDestructive(QAbstractButton *button, bool destructive)
{
    if (!button)
        return;
    button->setProperty(kDestructiveProperty, destructive);
    ButtonStyles::refresh(button);
}

void setControlSize(QWidget *root, ControlSize size)
{
    if (!root)
        return;
    root->setProperty(kControlSizeProperty, int(size));
    refreshTree(root);
}

} // namespace Theme

namespace ButtonStyles {

Kind kindOf(const QWidget *button)
{
    if (!button)
        return Kind::None;
    const QString own = button->property(kStyleProperty).toString();
    if (own == u"signal")
        return Kind::Signal;
    if (own == u"quiet")
        return Kind::Quiet;
    if (own == u"icon")
        return Kind::Icon;
    // Returning before the walk below is what keeps the platform's look inside a tree marked for
    // pills.
    if (own == u"plain")
        return Kind::None;
    // Starts at the parent, so the mark on a button itself does not make it a pill; one marked
    // ancestor at any height is enough.
    for (const QWidget *w = button->parentWidget(); w; w = w->parentWidget()) {
        if (w->property(kPillsProperty).toBool())
            return Kind::Quiet;
    }
    return Kind::None;
}

bool isFullWidth(const QWidget *button)
{
    return button && kindOf(button) == Kind::Signal && button->property(kFullWidthProperty).toBool();
}

bool isDestructive(const QWidget *button)
{
    return button && button->property(kDestructiveProperty).toBool();
}

ControlSize controlSizeOf(const QWidget *button)
{
    // Starts at the button itself and stops at the nearest size set: Small on a button inside a
    // Large root gives Small.
    for (const QWidget *w = button; w; w = w->parentWidget()) {
        const QVariant v = w->property(kControlSizeProperty);
        if (v.isValid())
            return ControlSize(v.toInt());
    }
    return ControlSize::Regular;
}

void refresh(QWidget *button)
{
    if (!button)
        return;
    switch (kindOf(button)) {
    case Kind::None:
        break;
    case Kind::Icon:
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        break;
    case Kind::Quiet:
    case Kind::Signal:
        // A pill keeps its ideal size, never squeezed; a full-width one takes
        // the width it is offered.
        button->setSizePolicy(isFullWidth(button) ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                              QSizePolicy::Fixed);
        break;
    }
    // A push button caches its size hint until it sees a change event.
    QEvent changed(QEvent::StyleChange);
    // sendEvent() delivers before it returns, so the event can live on the stack, and the old hint
    // is dropped before updateGeometry() tells the layout to ask again.
    QCoreApplication::sendEvent(button, &changed);
    button->updateGeometry();
    button->update();
}

void setQuietDefault(QWidget *root)
{
    if (!root)
        return;
    // Marked before the refresh, because kindOf() looks for this property on each button's
    // ancestors.
    root->setProperty(kPillsProperty, true);
    refreshTree(root);
}

} // namespace ButtonStyles
} // namespace tovrel
