#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QListView;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;

namespace tovrel {

class Chip;
class FarmBannerBox;
class FarmClient;
class ListFailureNotice;
class LogsModel;
class Sleeper;
class SwitchToggle;
class WholeText;

// The "Logs" page: the tail of the farm log, followed live while the page is
// on screen, narrowed to one phone (the farm filters) or one level (the page
// filters), with "Scroll-lock" keeping the newest line in view. A log that
// could not be had is said to be one, never shown as no events.
class LogsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int followMs = 100;
    static constexpr int detailLines = 6;

    explicit LogsView(FarmClient &farm, QWidget *parent = nullptr);
    LogsView(FarmClient &farm, Sleeper &sleeper, QWidget *parent = nullptr);

    LogsModel &model() const { return *m_model; }
    // "all" first, then one chip per phone.
    const QList<Chip *> &deviceChips() const { return m_deviceChips; }
    // "all", "info", "warn", "error".
    const QList<Chip *> &levelChips() const { return m_levelChips; }
    SwitchToggle *scrollLockSwitch() const { return m_scrollLock; }
    QWidget *bannerBox() const;
    QListView *list() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }
    // The list, the empty state, or the blank under a notice or the banner.
    QWidget *currentContent() const;
    QPropertyAnimation *followAnimation() const { return m_follow; }
    // The event of the line last clicked, whole; hidden until one is.
    WholeText *eventDetail() const { return m_detail; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncDevices();
    void syncChips();
    void syncBody();
    void follow();
    void copySelection();
    void showDetail(const QModelIndex &index);

    FarmClient &m_farm;
    LogsModel *m_model;
    QScrollArea *m_chipScroll = nullptr;
    QWidget *m_deviceRow = nullptr;
    QHBoxLayout *m_deviceChipsLayout = nullptr;
    QStringList m_deviceKeys;
    QList<Chip *> m_deviceChips;
    QList<Chip *> m_levelChips;
    SwitchToggle *m_scrollLock = nullptr;
    FarmBannerBox *m_bannerBox = nullptr;
    ListFailureNotice *m_notice = nullptr;
    QWidget *m_noticeBox = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_nothing = nullptr;
    QPropertyAnimation *m_follow = nullptr;
    WholeText *m_detail = nullptr;
    QWidget *m_detailBox = nullptr;
};

} // namespace tovrel
