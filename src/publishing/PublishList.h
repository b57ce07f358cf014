#pragma once

#include "design/SteadyScrollArea.h"

#include <QColor>
#include <QList>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace tovrel {

// The list of a publishing page: a scroll area without a background of its
// own (one that stays put when a row's pressed button is disabled), holding
// sections one under the other. A section is an optional header,
// its rows on one card, and an optional footer; or a single line of text.
class PublishList : public SteadyScrollArea {
    Q_OBJECT
public:
    explicit PublishList(QWidget *parent = nullptr);

    // Puts `sections` in place of what the list held, keeping the scroll
    // position as far as the new content allows. Takes ownership.
    void setSections(const QList<QWidget *> &sections);
    QList<QWidget *> sections() const { return m_sections; }

    // Header and footer may be null or empty; the rows go onto one card with
    // hairlines between them.
    static QWidget *section(QWidget *header, const QList<QWidget *> &rows, const QString &footer);
    static QLabel *header(const QString &text);
    // A section of only a line of text (wrapping), or, selectable, of a
    // text shown whole (WholeText): an error to read.
    static QWidget *note(const QString &text, const QColor &color, bool selectable);

private:
    QWidget *m_body;
    QVBoxLayout *m_layout;
    QList<QWidget *> m_sections;
};

} // namespace tovrel
