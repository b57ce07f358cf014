#pragma once

#include <QLabel>

namespace tovrel {

// The small upper-case heading of a section: mono 10 medium, tracked 1.2, ash.
class SectionLabel : public QLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString &text = QString(), QWidget *parent = nullptr);

    // Shows `text` upper-cased.
    void setText(const QString &text);
};

} // namespace tovrel
