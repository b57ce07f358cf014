#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

#include <optional>

namespace tovrel {

// The roam views' small plain buttons: an optional symbol and a text on a
// rounded shape (a capsule unless given a radius) with a 1-point edge.
class RoamChip : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor text;
        QColor fill;
        QColor edge;              // transparent: no edge
        std::optional<QColor> icon; // the text's colour when none
        bool operator==(const Look &) const = default;
    };

    RoamChip(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    const QString &symbol() const { return m_symbol; }
    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    void setTextFont(const QFont &font);
    void setIconPointSize(qreal size);
    void setPadding(qreal horizontal, qreal vertical);
    void setRadius(std::optional<qreal> radius);
    void setSpacing(qreal spacing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshIcon();

    QString m_symbol;
    Look m_look{QColor(Qt::white), QColor(Qt::transparent), QColor(Qt::transparent), std::nullopt};
    qreal m_iconSize = 10;
    qreal m_padH = 9;
    qreal m_padV = 5;
    qreal m_spacing = 4;
    std::optional<qreal> m_radius;
    QPixmap m_icon;
};

} // namespace tovrel
