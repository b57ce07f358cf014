#pragma once

#include "app/AppSection.h"

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace tovrel {

// One entry of the sidebar's section list. The whole 32-point row takes the
// click, not only its icon and title.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Badge {
        int count = 0;
        QColor color;
    };

    SidebarRow(AppSection section, QWidget *parent = nullptr);

    AppSection section() const { return m_section; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    const std::optional<Badge> &badge() const { return m_badge; }
    // Drawn only with a count of 1 or more.
    void setBadge(std::optional<Badge> badge);
    bool hovering() const { return m_hovering; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    AppSection m_section;
    bool m_selected = false;
    bool m_hovering = false;
    std::optional<Badge> m_badge;
};

} // namespace tovrel
