#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tovrel {

// A square tile showing a system symbol at 0.4 × its edge, on the panel
// surface (radius 10, line edge).
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QString &symbol, qreal size, const QColor &tint, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setTint(const QColor &tint);
    QString symbol() const { return m_symbol; }
    QColor tint() const { return m_tint; }
    qreal tileSize() const { return m_size; }
    qreal glyphSize() const { return m_size * 0.4; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_size;
    QColor m_tint;
};

} // namespace tovrel
