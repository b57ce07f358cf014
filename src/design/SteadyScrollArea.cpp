#include "design/SteadyScrollArea.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace tovrel {

void SteadyScrollArea::keepInView(QWidget *result, QWidget *pressed) {
    if (!result)
        return;
    m_results.append(Result{result, pressed});
    result->installEventFilter(this);
}

bool SteadyScrollArea::focusNextPrevChild(bool next) {
    QWidget *from = QApplication::focusWidget();
    if (!from || !isAncestorOf(from))
        return QScrollArea::focusNextPrevChild(next);
    if (!from->isEnabled() && from != m_kept) {
        // Just disabled: it keeps the focus until the operator moves it.
        if (m_kept)
            m_kept->removeEventFilter(this);
        m_kept = from;
        from->installEventFilter(this);
        return true;
    }
    if (from->isEnabled() && !from->isVisibleTo(window()))
        // Just hidden: the focus goes on, the page stays where it is.
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}

bool SteadyScrollArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_kept && event->type() == QEvent::EnabledChange && m_kept->isEnabled()) {
        // Usable again: its next disabling hands nothing on either.
        m_kept->removeEventFilter(this);
        m_kept = nullptr;
    } else if (event->type() == QEvent::ShowToParent && isVisible()) {
        for (const Result &r : std::as_const(m_results)) {
            if (r.widget != watched || (r.pressed && QApplication::focusWidget() != r.pressed))
                continue;
            // Once the layout has placed it.
            QTimer::singleShot(0, this, [this, result = r.widget] {
                if (result && result->isVisible())
                    ensureWidgetVisible(result);
            });
            break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace tovrel
