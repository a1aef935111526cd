/*
 * Wraps a DictationPlayer in a row of Play, Pause and Stop buttons and an elapsed / total label.
 * The buttons call straight through to the player. Each change signal from the player runs
 * updateDisplay, which sets which buttons are enabled and rewrites the label. The player's failure
 * signal is passed on unchanged. The owner sets the file name and calls open before Play does
 * anything.
 */
#include "report/gui/TMediaPlayer.h"

#include "dictation/core/DictationPlayer.h"
#include "ui/DataLabel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace talma::report {

namespace {

// Minutes and zero-padded seconds, with a negative time shown as zero: 125000 ms is 125 s and is
// shown as 2:05. Minutes are not padded.
QString clock(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QPushButton* playerButton(QWidget* parent, const QString& name, const QString& caption,
                          QStyle::StandardPixmap icon)
{
    auto* b = new QPushButton(parent->style()->standardIcon(icon), caption, parent);
    b->setObjectName(name);
    // Not "... dictation": the editor's "Play dictation" button is beside the player.
    b->setAccessibleName(caption + QStringLiteral(" recording"));
    return b;
}

} // namespace

// The player is a child of this widget, so it goes with it. The updateDisplay call at the end
// makes the buttons and label match the player's state before any change signal arrives.
TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent), m_player(new dictation::DictationPlayer(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_play = playerButton(this, QStringLiteral("PlayBT"), QStringLiteral("Play"), QStyle::SP_MediaPlay);
    m_pause = playerButton(this, QStringLiteral("PauseBT"), QStringLiteral("Pause"), QStyle::SP_MediaPause);
    m_stop = playerButton(this, QStringLiteral("StopBT"), QStringLiteral("Stop"), QStyle::SP_MediaStop);
    m_position = new ui::DataLabel(QStringLiteral("Dictation position"), this);
    m_position->setObjectName(QStringLiteral("PositionLabel"));
    // Sized for two-digit minutes and seconds, so the row does not jump as the figures change.
    m_position->setMinimumWidth(m_position->fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 00:00")));
    row->addWidget(m_play);
    row->addWidget(m_pause);
    row->addWidget(m_stop);
    row->addWidget(m_position);
    row->addStretch();
    connect(m_play, &QPushButton::clicked, this, &TMediaPlayer::play);
    connect(m_pause, &QPushButton::clicked, this, &TMediaPlayer::pause);
    connect(m_stop, &QPushButton::clicked, this, &TMediaPlayer::stop);
    connect(m_player, &dictation::DictationPlayer::changed, this, &TMediaPlayer::updateDisplay);
    connect(m_player, &dictation::DictationPlayer::failed, this, &TMediaPlayer::failed);
    updateDisplay();
}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::open()
{
    // A relative name resolves against the working folder at the moment of opening; an absolute
    // one is kept as it is.
    m_player->open(QDir::current().absoluteFilePath(m_fileName));
}

void TMediaPlayer::play()
{
    // Only a recording the editor has just fetched and opened plays: whatever else lies on disk
    // under the scratch name may belong to another study or an earlier run.
    if (!isOpen())
        return;
    m_player->play();
}

void TMediaPlayer::pause()
{
    m_player->pause();
}

void TMediaPlayer::stop()
{
    m_player->stop();
}

void TMediaPlayer::close()
{
    m_player->close();
}

bool TMediaPlayer::isOpen() const
{
    return m_player->isOpen();
}

QMediaPlayer::PlaybackState TMediaPlayer::state() const
{
    return m_player->state();
}

qint64 TMediaPlayer::position() const
{
    return m_player->position();
}

QString TMediaPlayer::positionText() const
{
    return m_position->text();
}

void TMediaPlayer::updateDisplay()
{
    const bool open = isOpen();
    const QMediaPlayer::PlaybackState s = state();
    // Play is enabled while open and not playing (stopped or paused), Pause only while playing,
    // and Stop while playing or paused.
    m_play->setEnabled(open && s != QMediaPlayer::PlayingState);
    m_pause->setEnabled(open && s == QMediaPlayer::PlayingState);
    m_stop->setEnabled(open && s != QMediaPlayer::StoppedState);
    m_position->setText(clock(position()) + QStringLiteral(" / ") + clock(m_player->duration()));
}

} // namespace talma::report
