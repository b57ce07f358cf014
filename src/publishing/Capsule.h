#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace tovrel {

// One line of text on a filled capsule: the shape of the state pill and the
// chips of the publishing pages. Plain text; a text wider than the capsule
// may grow is cut with an ellipsis.
class Capsule : public QWidget {
    Q_OBJECT
    // Read by layout checks: whether the text ends in "…" now.
    Q_PROPERTY(bool elided READ isElided)
public:
    Capsule(const QString &text, const QFont &font, const QColor &textColor, const QColor &fill, int insetH, int insetV,
            QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor textColor() const { return m_textColor; }
    QColor fill() const { return m_fill; }

    // The whole text; the capsule stops at `maxTextWidth` of text (its
    // maximum width) and cuts a longer one.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool isElided() const;

    static constexpr int maxTextWidth = 320;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The room the text has.
    qreal textRoom() const;

    QString m_text;
    QColor m_textColor;
    QColor m_fill;
    int m_insetH;
    int m_insetV;
};

} // namespace tovrel
