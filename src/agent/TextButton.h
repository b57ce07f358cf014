#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

namespace tovrel {

// A plain button of the agent views: its text (and an optional symbol before
// or after it) in one colour and font, with no chrome, or on a capsule or
// rounded fill when given one. Disabled, it draws at 45 % opacity.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        QColor color;
        QString leadingSymbol; // drawn in `color`; none when empty
        QString trailingSymbol;
        QColor trailingColor;  // of the trailing symbol; `color` when invalid
        qreal symbolSize = 0;  // 0: the font's cap height
        QColor fill;           // none when invalid or transparent
        QColor edge;
        qreal radius = -1;     // -1: a capsule
        int padH = 0;
        int padV = 0;
        int spacing = 5;
        bool stretchText = false; // the trailing symbol sits at the far end
    };

    TextButton(const QString &text, Look look, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    void setLook(Look look);
    void setLabel(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal symbolSize() const;

    Look m_look;
};

} // namespace tovrel
