#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace tovrel {

class PublishClient;
class PublishEmpty;
class PublishList;

// What a publishing page shows under its title: its empty state or its list.
// The page redraws it later, once for a burst of changes (a read pass changes
// several lists at once), and never while a hold is on (a drag's source row
// must outlive the drag; a button that started a change must outlive its
// click); the list meanwhile keeps the rows it made, in view or not.
class PublishPageBody : public QWidget {
    Q_OBJECT
public:
    PublishPageBody(PublishClient &client, std::function<void()> redraw, QWidget *parent = nullptr);

    void scheduleRedraw();
    void hold();
    void release();

    // Shows the empty state, keeping the one on show when it says the same.
    void showEmpty(const QString &symbol, const QString &title, const QString &detail);
    // Shows the list, made on first use and kept while shown.
    PublishList *showList();

    // Null while the other is shown.
    PublishList *list() const { return m_list; }
    PublishEmpty *empty() const { return m_empty; }

private:
    QPointer<PublishClient> m_client;
    std::function<void()> m_redraw;
    PublishList *m_list = nullptr;
    PublishEmpty *m_empty = nullptr;
    bool m_pending = false;
    int m_holds = 0;
};

} // namespace tovrel
