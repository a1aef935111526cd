#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>

class QAudioOutput;
class QTimer;

namespace talma::dictation {

// Plays a study's stored dictation from its scratch file. Whatever goes wrong on the way is
// reported by failed() with the player's own text; close() lets go of the file.
class DictationPlayer : public QObject
{
    Q_OBJECT
public:
    explicit DictationPlayer(QObject* parent = nullptr);
    ~DictationPlayer() override;

    void open(const QString& file);
    void play();
    void pause();
    void stop();
    void close();

    bool isOpen() const;
    QMediaPlayer::PlaybackState state() const;
    qint64 position() const; // ms
    qint64 duration() const; // ms, 0 while unknown

signals:
    // State, position or duration moved on.
    void changed();
    void failed(const QString& error);

private:
    void ensurePlayer();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QTimer* m_ticker = nullptr;
};

} // namespace talma::dictation
