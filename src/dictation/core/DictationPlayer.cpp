#include "dictation/core/DictationPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace talma::dictation {

DictationPlayer::DictationPlayer(QObject* parent) : QObject(parent) {}

DictationPlayer::~DictationPlayer() = default;

void DictationPlayer::play(const QString& file)
{
    // Created on first use: the multimedia back end is slow to start and most sessions never play.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
    }
    m_player->setSource(QUrl::fromLocalFile(file));
    m_player->play();
}

void DictationPlayer::close()
{
    if (!m_player)
        return;
    m_player->stop();
    m_player->setSource(QUrl());
}

} // namespace talma::dictation
