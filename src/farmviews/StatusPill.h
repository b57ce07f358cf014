#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace tovrel {

class LiveDot;

// A phone's or a job's state word in a tinted capsule: a live dot for the two
// working states ("busy" pulses, "ready" holds still), the state's symbol for
// every other word. The word is shown exactly as the farm wrote it.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(const QString &status = QString(), QWidget *parent = nullptr);

    void setStatus(const QString &status);
    const QString &status() const { return m_status; }
    QColor color() const { return m_color; }
    // The dot for "busy" and "ready"; otherwise the symbol's name.
    bool showsDot() const;
    bool dotPulses() const;
    QString symbol() const { return m_symbol; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_status;
    QColor m_color;
    QString m_symbol;
    LiveDot *m_dot;
    QLabel *m_mark;
    QLabel *m_text;
};

} // namespace tovrel
