#pragma once

#include <QWidget>

namespace tovrel {

// Frames any content as a danger notice: padded 14 across and 12 down, on the
// danger fill with rounded corners and a faint danger-coloured edge. It looks
// the same whatever it wraps (an error sentence, a banner, a summary).
class DangerNotice : public QWidget {
    Q_OBJECT
public:
    // Takes `content` as its child; without content, a subclass lays out its
    // own children inside the notice's inset.
    explicit DangerNotice(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
};

} // namespace tovrel
