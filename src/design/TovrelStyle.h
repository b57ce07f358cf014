#pragma once

#include <QPalette>
#include <QProxyStyle>

namespace tovrel {

// The application's widget style: Fusion under the dark palette, with push
// buttons drawn as the quiet and signal pills and the square icon button.
// Buttons that carry no pill style keep Fusion's look.
class TovrelStyle : public QProxyStyle {
    Q_OBJECT
public:
    TovrelStyle();

    static QPalette darkPalette();
    // Installs the style (and its palette) for the application once.
    static void ensureInstalled();

    QPalette standardPalette() const override;
    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    void polish(QPalette &palette) override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget) const override;
};

} // namespace tovrel
