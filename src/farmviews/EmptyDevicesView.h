#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace tovrel {

// The fleet's placeholder while no phone is enrolled, with the one action
// that helps: "Add device".
class EmptyDevicesView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyDevicesView(std::function<void()> onAdd, QWidget *parent = nullptr);

    QPushButton *addButton() const { return m_add; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_add;
};

} // namespace tovrel
