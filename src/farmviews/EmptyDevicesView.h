#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tovrel {

class WrapLabel;

// The fleet's placeholder while no phone is enrolled, with the one action
// that helps: "Add device". While the farm's phone list could not be read it
// says that instead, with the reason and "Retry": a list that was refused is
// not an empty fleet, and plugging a phone in would not help.
class EmptyDevicesView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyDevicesView(std::function<void()> onAdd, std::function<void()> onRetry = {},
                              QWidget *parent = nullptr);
    EmptyDevicesView(std::function<void()> onAdd, QWidget *parent) : EmptyDevicesView(std::move(onAdd), {}, parent) {}

    // The reason while the list could not be had; none: the empty fleet.
    // `answered`: the farm sent a list, which could not be read.
    void setUnreadable(std::optional<QString> reason, bool answered = true);
    bool showsUnreadable() const { return m_unreadable.has_value(); }

    QString titleText() const;
    QString bodyText() const;
    // The reason as shown; empty for the empty fleet.
    QString reasonText() const;
    QPushButton *addButton() const { return m_add; }
    QPushButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    std::optional<QString> m_unreadable;
    bool m_answered = true;
    QLabel *m_title;
    QLabel *m_body;
    WrapLabel *m_reason;
    QPushButton *m_add;
    QPushButton *m_retry;
};

} // namespace tovrel
