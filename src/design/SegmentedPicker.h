#pragma once

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QLabel;

namespace tovrel {

// A row of exclusive segments on one rounded track, with an optional caption
// in front (the picker's label). Exactly one segment is current; clicking one
// makes it current. The owner reads and sets the current segment by index.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QString &label, const QStringList &titles, QWidget *parent = nullptr);

    int currentIndex() const { return m_current; }
    // Out-of-range indexes are ignored; notifies only on a change.
    void setCurrentIndex(int index);
    int count() const { return int(m_segments.size()); }
    QAbstractButton *segment(int index) const { return m_segments.value(index); }
    QLabel *caption() const { return m_caption; }

Q_SIGNALS:
    void currentIndexChanged(int index);

private:
    QLabel *m_caption;
    QButtonGroup *m_group;
    QList<QAbstractButton *> m_segments;
    int m_current = 0;
};

} // namespace tovrel
