#pragma once

#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QVideoWidget;

namespace tovrel {

// A failure recording, loaded but not playing: the picture, a play/pause
// button and a position slider under it. Plays only when the operator asks.
class RecordingPlayer : public QWidget {
    Q_OBJECT
public:
    explicit RecordingPlayer(const QUrl &file, QWidget *parent = nullptr);
    ~RecordingPlayer() override;

    QMediaPlayer *player() const { return m_player; }
    QPushButton *playButton() const { return m_play; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncControls();

    QMediaPlayer *m_player;
    QAudioOutput *m_audio;
    QVideoWidget *m_video;
    QPushButton *m_play;
    QSlider *m_position;
    QLabel *m_time;
    int m_file = -1; // the recording, open for as long as the player may read it
};

} // namespace tovrel
