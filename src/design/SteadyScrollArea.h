#pragma once

#include <QPointer>
#include <QScrollArea>

namespace tovrel {

// The scroll area of a page whose buttons are disabled while their work
// runs: it scrolls when the operator moves the focus, not when Qt does.
//
// Qt hands the keyboard focus on when the widget holding it is disabled or
// hidden, and a plain QScrollArea then scrolls to wherever it lands, often a
// field far from the button: the press's result, shown beside the button,
// goes out of sight. Here a button disabled while focused keeps the focus
// (it is usable again once enabled, as on macOS), and a widget hidden while
// focused hands it on without scrolling; a Tab of the operator's still moves
// and scrolls as usual.
class SteadyScrollArea : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

    // `result` (the line a press's outcome appears in) is scrolled into view
    // whenever it is shown while the page is on screen; with `pressed`, only
    // while that button has the keyboard focus, so that an outcome arriving
    // on its own (a background check) does not move the page.
    void keepInView(QWidget *result, QWidget *pressed = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Result {
        QPointer<QWidget> widget;
        QPointer<QWidget> pressed;
    };
    QList<Result> m_results;
    // The disabled widget that kept the focus: a second request to move on
    // from it is the operator's Tab.
    QPointer<QWidget> m_kept;
};

} // namespace tovrel
