/*
 * Shows one of two widgets in its layout, the empty state or the list, and deletes the other on a
 * switch. A flag lets a burst of redraw requests share one zero-delay timer. A count of holds puts
 * the redraw off until the last hold is released.
 */
#include "publishing/PublishPageBody.h"

#include "publishing/PublishClient.h"
#include "publishing/PublishEmpty.h"
#include "publishing/PublishList.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tovrel {

PublishPageBody::PublishPageBody(PublishClient &client, std::function<void()> redraw, QWidget *parent)
    : QWidget(parent), m_client(&client), m_redraw(std::move(redraw)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void PublishPageBody::scheduleRedraw() {
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        // m_pending stays true here: further requests start no timer, and release() can tell that
        // a redraw is owed.
        if (m_holds > 0)
            return; // release() asks again
        m_pending = false;
        if (m_redraw)
            m_redraw();
    });
}

void PublishPageBody::hold() {
    ++m_holds;
    if (m_list)
        m_list->keepRows(true);
}

void PublishPageBody::release() {
    // Stops at zero: at -1, the next hold() would only reach 0 and hold nothing.
    m_holds = qMax(0, m_holds - 1);
    if (m_list && m_holds == 0)
        m_list->keepRows(false);
    if (m_holds == 0 && m_pending) {
        // Cleared first, since scheduleRedraw() returns at once while it is set.
        m_pending = false;
        scheduleRedraw();
    }
}

void PublishPageBody::showEmpty(const QString &symbol, const QString &title, const QString &detail) {
    delete m_list;
    m_list = nullptr;
    if (m_empty && m_empty->symbol() == symbol && m_empty->title() == title && m_empty->detail() == detail)
        return;
    delete m_empty;
    m_empty = nullptr;
    if (!m_client)
        return;
    m_empty = new PublishEmpty(symbol, title, detail, *m_client, this);
    layout()->addWidget(m_empty);
}

PublishList *PublishPageBody::showList() {
    delete m_empty;
    m_empty = nullptr;
    if (!m_list) {
        m_list = new PublishList(this);
        layout()->addWidget(m_list);
    }
    return m_list;
}

} // namespace tovrel
