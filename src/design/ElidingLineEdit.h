#pragma once

#include "design/BoundedLineEdit.h"

namespace tovrel {

// A one-line field for a value from outside (an account's handle, a name)
// that may be longer than the field. While it is being edited it is a plain
// line edit; otherwise it shows the start of its text and ends it in "…"
// when it is given less room than the text needs, and then carries the whole
// text as its tooltip. A line edit left alone shows whatever part its cursor
// last scrolled to, which after setText is the end: the start cut off with
// nothing to say so.
//
// It takes a bounded text from the operator (BoundedLineEdit). It asks for
// its whole text's width but can be squeezed as a line edit can, so a long
// value never widens the column it sits in.
class ElidingLineEdit : public BoundedLineEdit {
    Q_OBJECT
    // Read by layout checks.
    Q_PROPERTY(bool elided READ isElided)
public:
    explicit ElidingLineEdit(QWidget *parent = nullptr);

    // Whether the text is shown cut, with an ellipsis, now.
    bool isElided() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Where the text is drawn, as the line edit draws it.
    QRect lineRect() const;
    void showTip();

    // Whether the operator is editing the field: it has the focus, or gave
    // it to one of its menus and gets it back.
    bool m_editing = false;
};

} // namespace tovrel
