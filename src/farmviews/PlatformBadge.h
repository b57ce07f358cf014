#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tovrel {

// An outlined capsule naming the phone's platform: "Android" for the exact
// word "android", "iOS" for anything else or nothing. The stream kind is
// carried along but changes nothing that is drawn.
class PlatformBadge : public QWidget {
    Q_OBJECT
public:
    explicit PlatformBadge(std::optional<QString> platform, std::optional<QString> stream = std::nullopt,
                           QWidget *parent = nullptr);

    bool isAndroid() const { return m_android; }
    QString text() const;
    const std::optional<QString> &stream() const { return m_stream; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_android;
    std::optional<QString> m_stream;
};

} // namespace tovrel
