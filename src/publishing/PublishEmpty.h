#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tovrel {

class PublishClient;

// The centred empty state of the publishing pages: an icon tile, a title, an
// explanation, and while the client's last load failed, that failure with a
// "Retry" that reads everything again.
class PublishEmpty : public QWidget {
    Q_OBJECT
public:
    PublishEmpty(const QString &symbol, const QString &title, const QString &detail, PublishClient &client,
                 QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString title() const;
    QString detail() const;
    // The load failure on show; empty while there is none.
    QString errorText() const;
    QPushButton *retryButton() const { return m_retry; }

    // What "Retry" does: one read pass of the client (none while one runs).
    void retry();

private:
    void sync();

    QPointer<PublishClient> m_client;
    QString m_symbol;
    QLabel *m_title;
    QLabel *m_detail;
    QLabel *m_error;
    QPushButton *m_retry;
};

} // namespace tovrel
