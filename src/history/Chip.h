#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace tovrel {

// The capsule filter chip of the filter rows (the log page's device and level
// rows, the agent page's device picker). It only shows whether it is the
// chosen one and reports clicks: its owner decides what is selected and sets
// it again after every change. A click never toggles the chip by itself.
//
// Accessible as a button that carries the selected state while selected.
class Chip : public QAbstractButton {
    Q_OBJECT
    // Read by layout checks: whether the caption ends in an ellipsis now.
    Q_PROPERTY(bool elided READ isCut)
public:
    // What a chip paints in one state.
    struct Look {
        QColor caption;
        QColor fill; // transparent: none
        QColor border;
    };

    static constexpr int paddingH = 9;
    static constexpr int paddingV = 3;
    // A caption is a phone's name or a word from the farm, of any length:
    // the chip is never wider than this (its maximum width) and cuts a
    // longer caption with an ellipsis.
    static constexpr int widest = 280;

    // `action` runs once per click (also on a selected chip).
    Chip(const QString &label, bool selected, const QColor &tint, std::function<void()> action = {},
         QWidget *parent = nullptr);

    QString label() const { return text(); }
    void setLabel(const QString &label);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    static Look look(bool selected, const QColor &tint);
    Look look() const { return look(m_selected, m_tint); }

    // Whether the caption is too long for the chip and so ends in an
    // ellipsis.
    bool isCut() const;
    // Hover help taken as plain text. While the caption is cut, the hover
    // help begins with the whole caption (and is the caption alone when the
    // chip has no help).
    void setHelp(const QString &help);

    // The whole caption plus the padding: at this width the caption is never
    // cut. A row never squeezes the chip below it, but the chip stops at
    // `widest`.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectedChanged(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_selected;
    QColor m_tint;
    std::function<void()> m_action;
    QString m_help;

    qreal captionWidth() const;
    qreal captionRoom() const;
    void showHelp();
};

} // namespace tovrel
