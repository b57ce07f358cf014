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
};

} // namespace tovrel
