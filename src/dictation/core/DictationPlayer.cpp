#include "dictation/core/DictationPlayer.h"

#include <QAudioOutput>
#include <QTimer>
#include <QUrl>

namespace talma::dictation {

DictationPlayer::DictationPlayer(QObject* parent) : QObject(parent)
{
    m_ticker = new QTimer(this);
    // The back end reports the position only now and then; a display follows it closely.
    m_ticker->setInterval(200);
    connect(m_ticker, &QTimer::timeout, this, &DictationPlayer::changed);
}

DictationPlayer::~DictationPlayer() = default;

void DictationPlayer::ensurePlayer()
{
    // Created on first use: the multimedia back end is slow to start and most sessions never play.
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::positionChanged, this, &DictationPlayer::changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &DictationPlayer::changed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        if (s == QMediaPlayer::PlayingState)
            m_ticker->start();
        else
            m_ticker->stop();
        emit changed();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& text) {
                if (error == QMediaPlayer::NoError)
                    return;
                close();
                emit failed(text.isEmpty() ? QStringLiteral("The dictation cannot be played.") : text);
            });
}

void DictationPlayer::open(const QString& file)
{
    ensurePlayer();
    m_player->stop();
    // Set anew even for the same name: the file behind it has usually just been replaced.
    m_player->setSource(QUrl());
    m_player->setSource(QUrl::fromLocalFile(file));
    emit changed();
}

void DictationPlayer::play()
{
    if (m_player)
        m_player->play();
}

void DictationPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void DictationPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

void DictationPlayer::close()
{
    if (!m_player)
        return;
    m_player->stop();
    m_player->setSource(QUrl());
    emit changed();
}

bool DictationPlayer::isOpen() const
{
    return m_player && !m_player->source().isEmpty();
}

QMediaPlayer::PlaybackState DictationPlayer::state() const
{
    return m_player ? m_player->playbackState() : QMediaPlayer::StoppedState;
}

qint64 DictationPlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 DictationPlayer::duration() const
{
    return m_player ? m_player->duration() : 0;
}

} // namespace talma::dictation
