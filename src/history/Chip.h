#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace tovrel {

// The capsule filter chip of the filter rows (the log page's device and level
// rows, the agent page's device picker). It only shows whether it is the
// chosen one and reports clicks: its owner decides what is selected and sets
// it again after every change. A click never toggles the chip by itself.
//
// Accessible as a button that carries the selected state while selected.
class Chip : public QAbstractButton {
    Q_OBJECT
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
    // past this width it is cut with an ellipsis.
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
    // Hover help taken as plain text; while the caption is cut, the hover
    // help begins with the whole caption.
    void setHelp(const QString &help);

    // The caption at its natural size plus the padding; never less.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void selectedChanged(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_selected;
    QColor m_tint;
    std::function<void()> m_action;
    std::optional<QString> m_help;

    void showHelp();
};

} // namespace tovrel
