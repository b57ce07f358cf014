#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tovrel {

// Closes its host's window when Escape is pressed in that window, as its
// close button would; Escape in any other window of the application is left
// alone. Watches the application's key presses while the host lives.
class EscapeCloses : public QObject {
    Q_OBJECT
public:
    explicit EscapeCloses(QWidget *host);
    ~EscapeCloses() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_host;
};

} // namespace tovrel
