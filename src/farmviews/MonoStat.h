#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tovrel {

// A small two-line statistic: the caption upper-cased over a monospaced
// value, the value in the primary text colour unless tinted.
class MonoStat : public QWidget {
    Q_OBJECT
public:
    MonoStat(const QString &label, const QString &value, std::optional<QColor> tint = std::nullopt,
             QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString caption() const;
    QString value() const;
    QColor valueColor() const;

private:
    QLabel *m_caption;
    QLabel *m_value;
};

} // namespace tovrel
