#include "agent/SteadyPress.h"

#include "design/WindowedList.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPointer>

namespace tovrel::SteadyPress {

namespace {

class Guard : public QObject {
public:
    Guard(QAbstractButton *button, const WindowedList &list) : QObject(button), m_list(&list) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // A double click's second press comes as a double click.
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        const auto *button = static_cast<const QWidget *>(watched);
        // Taken here, the press never reaches the button: it is not down,
        // and its release clicks nothing.
        return !m_list || m_list->shownInPlaceFor(button) < moment.count();
    }

private:
    QPointer<const WindowedList> m_list;
};

} // namespace

void guard(QAbstractButton *button, const WindowedList &list) {
    new Guard(button, list);
}

} // namespace tovrel::SteadyPress
