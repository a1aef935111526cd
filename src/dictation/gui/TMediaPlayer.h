#pragma once

#include <QMediaPlayer>
#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QPushButton;
class QTimer;

namespace talma::dictation {

// The dictation player of the report editor: Play, Pause and Stop over one sound file, with the
// position shown as elapsed / total. Opening the file happens on Play or open(); whatever goes
// wrong on the way is reported by failed() with the player's own text.
class TMediaPlayer : public QWidget
{
    Q_OBJECT
public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    // The file the player opens, relative names in the working folder.
    void setFileName(const QString& file) { m_fileName = file; }
    QString fileName() const { return m_fileName; }

    void open();
    void play();
    void pause();
    void stop();
    // Lets go of the file, so it may be replaced.
    void close();

    bool isOpen() const;
    QMediaPlayer::PlaybackState state() const;
    qint64 position() const;
    QString positionText() const;

signals:
    void failed(const QString& error);

private:
    void ensurePlayer();
    void updateDisplay();
    void onError(QMediaPlayer::Error error, const QString& text);

    QString m_fileName;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_position = nullptr;
    QTimer* m_ticker = nullptr;
};

} // namespace talma::dictation
