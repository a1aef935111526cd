#pragma once

#include <QMediaPlayer>
#include <QString>
#include <QWidget>

class QLabel;

namespace talma::ui {
class DataLabel;
}
class QPushButton;

namespace talma::dictation {
class DictationPlayer;
}

namespace talma::report {

// The editor's dictation player: Play, Pause and Stop over one sound file, with the position
// shown as elapsed / total. Play works only on a file the owner has opened.
// It lives beside the editor rather than in dictation/gui because the editor window builds it into
// its own layout, and one window library never includes another; the playing itself is the
// dictation core's DictationPlayer.
class TMediaPlayer : public QWidget
{
    Q_OBJECT
public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    // The file the player opens; a relative name is taken in the working folder.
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
    void updateDisplay();

    QString m_fileName;
    dictation::DictationPlayer* m_player;
    QPushButton* m_play = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    ui::DataLabel* m_position = nullptr;
};

} // namespace talma::report
