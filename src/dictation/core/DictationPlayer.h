#pragma once

#include <QObject>

class QMediaPlayer;
class QAudioOutput;

namespace talma::dictation {

// Plays a study's stored dictation from its scratch file; close() lets go of the file.
class DictationPlayer : public QObject
{
    Q_OBJECT
public:
    explicit DictationPlayer(QObject* parent = nullptr);
    ~DictationPlayer() override;

    void play(const QString& file);
    void close();

private:
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};

} // namespace talma::dictation
