#pragma once

#include <QWidget>

#include <optional>

namespace tovrel {

class ElidingLabel;

// Where a roam view says that the farm refused what the operator just asked
// for: the failure line ("roam pin: " and the farm's reason) in danger ink on
// a faint danger fill, as the roam panel's failed note reads. Hidden while
// there is nothing to say. The reason is the farm's: plain, on one line, cut,
// and whole in the tooltip when the line is too narrow for it.
class RoamRefusalLine : public QWidget {
    Q_OBJECT
public:
    explicit RoamRefusalLine(QWidget *parent = nullptr);

    void setRefusal(const std::optional<QString> &line);
    // What it says; empty while hidden.
    QString text() const;

private:
    ElidingLabel *m_text;
};

} // namespace tovrel
