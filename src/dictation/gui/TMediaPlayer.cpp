/*
 * Dictation player widget: three buttons and a position label over a QMediaPlayer that is created
 * only when the file is first opened. Button clicks go to play(), pause() and stop(). The player's
 * position, duration and state signals, plus a 200 ms ticker that runs only while playing, all go
 * to updateDisplay(), which works out the buttons' enabled states and the label text from
 * isOpen(), state() and position(). Call setFileName() before the first play() or open(), because
 * opening reads m_fileName at that moment. A player error releases the file and is passed on
 * through failed().
 */
#include "dictation/gui/TMediaPlayer.h"

#include <QAudioOutput>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>

namespace talma::dictation {

namespace {

// Whole seconds as minutes and zero-padded seconds: 125400 ms gives 125 s, shown as "2:05". A
// negative time (the back end's value for an unknown duration) is clamped to "0:00".
QString clock(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The button is parented to `parent`, which owns and deletes it. Its accessible name adds "
// dictation" to the caption, so Play reads "Play dictation".
QPushButton* playerButton(QWidget* parent, const QString& name, const QString& caption,
                          QStyle::StandardPixmap icon)
{
    auto* b = new QPushButton(parent->style()->standardIcon(icon), caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption + QStringLiteral(" dictation"));
    return b;
}

} // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_play = playerButton(this, QStringLiteral("PlayBT"), QStringLiteral("Play"), QStyle::SP_MediaPlay);
    m_pause = playerButton(this, QStringLiteral("PauseBT"), QStringLiteral("Pause"), QStyle::SP_MediaPause);
    m_stop = playerButton(this, QStringLiteral("StopBT"), QStringLiteral("Stop"), QStyle::SP_MediaStop);
    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("PositionLabel"));
    m_position->setAccessibleName(QStringLiteral("Dictation position"));
    // The label is sized for the widest text expected, two-digit minutes on both sides, so the
    // buttons and stretch do not shift as the digits change.
    m_position->setMinimumWidth(m_position->fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 00:00")));
    row->addWidget(m_play);
    row->addWidget(m_pause);
    row->addWidget(m_stop);
    row->addWidget(m_position);
    row->addStretch();
    connect(m_play, &QPushButton::clicked, this, &TMediaPlayer::play);
    connect(m_pause, &QPushButton::clicked, this, &TMediaPlayer::pause);
    connect(m_stop, &QPushButton::clicked, this, &TMediaPlayer::stop);
    m_ticker = new QTimer(this);
    m_ticker->setInterval(200);
    connect(m_ticker, &QTimer::timeout, this, &TMediaPlayer::updateDisplay);
    // There is no player yet, so state() is StoppedState and isOpen() is false. Only Play is
    // enabled and the label reads "0:00 / 0:00".
    updateDisplay();
}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::ensurePlayer()
{
    // Created on first use: the multimedia back end is slow to start and most sessions never play.
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::positionChanged, this, &TMediaPlayer::updateDisplay);
    connect(m_player, &QMediaPlayer::durationChanged, this, &TMediaPlayer::updateDisplay);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        // The back end reports the position only now and then; the display follows it closely.
        if (s == QMediaPlayer::PlayingState)
            m_ticker->start();
        else
            m_ticker->stop();
        updateDisplay();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, &TMediaPlayer::onError);
}

void TMediaPlayer::open()
{
    ensurePlayer();
    m_player->stop();
    // Set anew even for the same name: the file behind it has usually just been replaced.
    m_player->setSource(QUrl());
    // The name is resolved against the working folder each time the file is opened, so changing
    // that folder between opens changes which file plays. An absolute name is used as it is.
    m_player->setSource(QUrl::fromLocalFile(QDir::current().absoluteFilePath(m_fileName)));
    updateDisplay();
}

void TMediaPlayer::play()
{
    // Play opens the file itself when no source is set, which also creates the player. After
    // pause() or stop() the source is still set, so playing resumes with the same file without
    // reloading it.
    if (!isOpen())
        open();
    m_player->play();
}

void TMediaPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void TMediaPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

void TMediaPlayer::close()
{
    if (!m_player)
        return;
    m_player->stop();
    // Clearing the source makes isOpen() false, so the next play() loads the file from disk again.
    m_player->setSource(QUrl());
    updateDisplay();
}

bool TMediaPlayer::isOpen() const
{
    return m_player && !m_player->source().isEmpty();
}

QMediaPlayer::PlaybackState TMediaPlayer::state() const
{
    return m_player ? m_player->playbackState() : QMediaPlayer::StoppedState;
}

qint64 TMediaPlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

QString TMediaPlayer::positionText() const
{
    return m_position->text();
}

void TMediaPlayer::updateDisplay()
{
    const bool open = isOpen();
    const QMediaPlayer::PlaybackState s = state();
    // Play stays enabled while nothing is open, because play() opens the file itself. Pause is
    // enabled only while playing, and Stop while playing or paused.
    m_play->setEnabled(s != QMediaPlayer::PlayingState);
    m_pause->setEnabled(open && s == QMediaPlayer::PlayingState);
    m_stop->setEnabled(open && s != QMediaPlayer::StoppedState);
    m_position->setText(clock(position()) + QStringLiteral(" / ") +
                        clock(m_player ? m_player->duration() : 0));
}

void TMediaPlayer::onError(QMediaPlayer::Error error, const QString& text)
{
    if (error == QMediaPlayer::NoError)
        return;
    // Closing releases the file after an error, so the next Play tries a fresh open.
    close();
    emit failed(text.isEmpty() ? QStringLiteral("The dictation cannot be played.") : text);
}

} // namespace talma::dictation
