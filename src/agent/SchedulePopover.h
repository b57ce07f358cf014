#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class QSpinBox;

namespace tovrel {

class SegmentedPicker;

// The small form behind a saved task's "Schedule": once or repeating, a
// number of minutes (1 to 1440, 5 at first), and "Create trigger"
// (Ctrl+Return), which hands back the trigger's kind ("schedule" once,
// "cron" repeating) and the minutes as seconds. A popup: a click outside
// closes it without creating anything. It hands back one trigger per
// opening; further presses are ignored.
class SchedulePopover : public QFrame {
    Q_OBJECT
public:
    using OnCreate = std::function<void(const QString &kind, double seconds)>;

    static constexpr int width = 220;

    explicit SchedulePopover(OnCreate onCreate, QWidget *parent = nullptr);

    // "in 5 min", "every 90 min".
    static QString stepperLabel(bool recurring, double minutes);
    static QString noteText(bool recurring);
    static QString kindFor(bool recurring);

    bool recurring() const;
    void setRecurring(bool on);
    int minutes() const;
    void setMinutes(int minutes);
    // Presses "Create trigger" (also through the shortcut).
    void create();
    bool created() const { return m_created; }

    SegmentedPicker *picker() const { return m_picker; }
    QSpinBox *stepper() const { return m_stepper; }
    QLabel *stepperCaption() const { return m_caption; }
    QLabel *note() const { return m_note; }
    QAbstractButton *createButton() const { return m_create; }

    // Opens under `anchor`, its left edge on the anchor's.
    void popUnder(QWidget *anchor);

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void sync();

    OnCreate m_onCreate;
    bool m_created = false;
    SegmentedPicker *m_picker;
    QSpinBox *m_stepper;
    QLabel *m_caption;
    QLabel *m_note;
    QAbstractButton *m_create;
};

} // namespace tovrel
