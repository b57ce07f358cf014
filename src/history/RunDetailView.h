#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovrel {

class Desktop;
class FarmClient;
class ListFailureNotice;
class RecordingPlayer;
class RunDetailModel;
class StatusPill;
class WholeText;

// The sheet of one farm run: summary, error, failure recording (or a way to
// the run's log folder) and the recent log of its phone. Loads once, when it
// first comes on screen; closing it drops whatever is still loading.
class RunDetailView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int sheetHeight = 620;

    RunDetailView(FarmClient &farm, Desktop &desktop, qint64 jobId, QWidget *parent = nullptr);

    RunDetailModel &model() const { return *m_model; }
    QLabel *titleLabel() const { return m_title; }
    StatusPill *pill() const { return m_pill; }
    QPushButton *doneButton() const { return m_done; }
    // What the body shows: the progress indicator, the unreadable line, or the run.
    QWidget *currentBody() const;
    QWidget *progressView() const { return m_progress; }
    QLabel *unreadableLine() const { return m_unreadable; }
    QWidget *runView() const;
    // Present once the run is shown and has a recording.
    RecordingPlayer *player() const { return m_player; }
    // Present once the run is shown without a recording.
    QPushButton *revealButton() const { return m_reveal; }
    // Present once a run with an error is shown.
    WholeText *errorText() const { return m_error; }
    QLabel *noLogsLine() const { return m_noLogs; }
    // Present when the log could not be had or lines of it could not be read.
    ListFailureNotice *logNotice() const { return m_logNotice; }
    QWidget *logPanel() const { return m_logPanel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void buildRun();
    void buildLogs();

    FarmClient &m_farm;
    Desktop &m_desktop;
    RunDetailModel *m_model;
    QLabel *m_title;
    StatusPill *m_pill;
    QPushButton *m_done;
    QStackedWidget *m_body;
    QWidget *m_progress;
    QLabel *m_unreadable;
    QScrollArea *m_scroll;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_logBlock = nullptr;
    WholeText *m_error = nullptr;
    RecordingPlayer *m_player = nullptr;
    QPushButton *m_reveal = nullptr;
    QLabel *m_noLogs = nullptr;
    ListFailureNotice *m_logNotice = nullptr;
    QWidget *m_logPanel = nullptr;
    bool m_built = false;
    bool m_logsBuilt = false;
};

} // namespace tovrel
