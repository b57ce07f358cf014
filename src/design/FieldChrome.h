#pragma once

#include <QObject>

class QWidget;

namespace tovrel {

// The frame of a text field: no platform bezel, 12 and 9 points of inset, an
// ink fill with radius 10, a signal edge 1.5 wide while focused and a field
// edge 1 wide otherwise, the whole at half opacity while disabled. Works on
// QLineEdit and on the scrolling editors (QPlainTextEdit, QTextEdit).
class FieldChrome : public QObject {
    Q_OBJECT
public:
    static FieldChrome *apply(QWidget *field);

    bool isFocused() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FieldChrome(QWidget *field);

    QWidget *m_field;
};

} // namespace tovrel
