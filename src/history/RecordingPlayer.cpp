#include "history/RecordingPlayer.h"

#include "design/ButtonStyles.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "history/PageBits.h"

#include "core/RegularFd.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QSlider>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <unistd.h>

namespace tovrel {

namespace {

QString clockText(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms / 1000);
    return QString::asprintf("%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

} // namespace

RecordingPlayer::RecordingPlayer(const QUrl &file, QWidget *parent)
    : QWidget(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)),
      m_video(new QVideoWidget(this)), m_play(new QPushButton(this)), m_position(new QSlider(Qt::Horizontal, this)),
      m_time(TextLabel::make(QString(), Theme::mono(10), Theme::textSecondary, this)) {
    PageBits::fill(this, Theme::bgBase);
    setFixedHeight(200);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_video, 1);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 10, 4);
    controls->setSpacing(8);
    Theme::iconButtonStyle(m_play);
    m_play->setAccessibleName(QStringLiteral("Play"));
    controls->addWidget(m_play);
    m_position->setAccessibleName(QStringLiteral("Position"));
    controls->addWidget(m_position, 1);
    controls->addWidget(m_time);
    column->addLayout(controls);

    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video);
    // Loaded, never started: the operator presses play. The farm's file is
    // opened here, only as a regular file and without waiting: the player
    // itself opens its source on this thread, and a FIFO swapped in after
    // the recording was looked at would hold it for good.
    RegularFd opened = RegularFd::open(file.toLocalFile());
    if (opened.kind() == RegularFd::Kind::open) {
        m_file = opened.release();
#ifdef Q_OS_LINUX
        // The player reads the very file that was checked, through its
        // descriptor (GStreamer tells the container by its content).
        m_player->setSource(QUrl::fromLocalFile(QStringLiteral("/dev/fd/") + QString::number(m_file)));
#else
        // AVFoundation tells the container by the name's extension: the path.
        m_player->setSource(file);
#endif
    }

    connect(m_play, &QPushButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &RecordingPlayer::syncControls);
    connect(m_player, &QMediaPlayer::durationChanged, this, &RecordingPlayer::syncControls);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 at) {
        if (!m_position->isSliderDown())
            m_position->setValue(int(at));
        m_time->setText(clockText(at) + QStringLiteral(" / ") + clockText(m_player->duration()));
    });
    connect(m_position, &QSlider::sliderMoved, m_player, [this](int at) { m_player->setPosition(at); });
    syncControls();
}

RecordingPlayer::~RecordingPlayer() {
    // The player lets go of its source before the descriptor it reads closes.
    m_player->setSource(QUrl());
    if (m_file >= 0)
        ::close(m_file);
}

void RecordingPlayer::syncControls() {
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    m_play->setIcon(Icons::icon(playing ? QStringLiteral(SYM("pause.fill")) : QStringLiteral(SYM("play.fill")),
                                Theme::textPrimary));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_position->setRange(0, int(std::min<qint64>(m_player->duration(), INT_MAX)));
    m_time->setText(clockText(m_player->position()) + QStringLiteral(" / ") + clockText(m_player->duration()));
}

void RecordingPlayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Rounded corners also over the video surface, which may be a native window.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace tovrel
