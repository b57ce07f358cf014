#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;

namespace tovrel {

class ActivityModel;
class Desktop;
class FarmBannerBox;
class FarmClient;
class ListFailureNotice;
class RunDetailView;
class SegmentedPicker;

// The "Activity" page: the farm's job history as the farm client holds it,
// filtered and counted, in-flight jobs first. A finished row opens the run
// detail sheet. Sends no request of its own but "Retry" (a poll of the
// farm); everything follows the client. A job list that could not be had is
// said to be one, over the jobs last read or in place of the empty state.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    ActivityView(FarmClient &farm, Desktop &desktop, QWidget *parent = nullptr);

    ActivityModel &model() const { return *m_model; }
    QLabel *header() const { return m_header; }
    SegmentedPicker *picker() const { return m_picker; }
    QWidget *bannerBox() const;
    QListView *list() const { return m_list; }
    QLabel *emptyFilterLine() const { return m_emptyFilter; }
    // The content on show: the list, the filter's empty line, the empty state
    // or the blank space under the banner.
    QWidget *currentContent() const;
    QWidget *emptyState() const { return m_emptyState; }
    RunDetailView *sheet() const;

private:
    void syncContent();
    void syncNotice();
    void openSheet();

    FarmClient &m_farm;
    Desktop &m_desktop;
    ActivityModel *m_model;
    QLabel *m_header;
    SegmentedPicker *m_picker;
    FarmBannerBox *m_bannerBox;
    ListFailureNotice *m_notice;
    QWidget *m_noticeBox;
    QStackedWidget *m_stack;
    QListView *m_list;
    QLabel *m_emptyFilter;
    QWidget *m_emptyState;
    QWidget *m_nothing;
    QPointer<RunDetailView> m_sheet;
};

} // namespace tovrel
