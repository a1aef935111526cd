#include "EditorBench.h"

#include "dictation/core/Dictation.h"
#include "dictation/gui/DictatedAction.h"
#include "report/gui/TMediaPlayer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace talma;
using namespace talma::test;
using Kind = ui::Dialogs::Kind;

namespace {

// A mono 16-bit PCM tone, the kind of recording the service stores.
QByteArray toneWav(int milliseconds, int hertz)
{
    const int rate = 8000;
    QByteArray pcm;
    for (int i = 0; i < rate * milliseconds / 1000; ++i) {
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * hertz * i / rate));
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto le32 = [](quint32 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 4);
    };
    auto le16 = [](quint16 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 2);
    };
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
           le32(rate * 2) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

class Dictation : public EditorBench
{
protected:
    void SetUp() override
    {
        EditorBench::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(work.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        stack().addStudy(QStringLiteral("PA"), QStringLiteral("1"), QStringLiteral("PELVIS"), 1,
                         QStringLiteral("dates = '2024-04-01'"));
        stack().addStudy(QStringLiteral("PA"), QStringLiteral("2"), QStringLiteral("CHEST"), 1,
                         QStringLiteral("dates = '2024-04-02'"));
    }
    void TearDown() override
    {
        if (!previous.isEmpty())
            QDir::setCurrent(previous);
        EditorBench::TearDown();
    }
    void addVoice(const QString& dos, const QString& exam, const QByteArray& wav)
    {
        stack().db.exec(
            QStringLiteral("insert into voices (patientid, dos, exam, impressionvoice) values ('PA', %1, %2, "
                           "from_base64(%3));")
                .arg(sqlText(dos), sqlText(exam), sqlText(QString::fromLatin1(wav.toBase64()))));
    }
    static QByteArray file(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
    }

    QTemporaryDir work;
    QString previous;
};

// The scratch file holds the last study's recording; a study without one removes it, so nothing
// of the study before can be played for it.
TEST_F(Dictation, PlaysoundWritesTheStudysRecordingOverTheScratchFile)
{
    addVoice(QStringLiteral("1"), QStringLiteral("PELVIS"), "first");
    addVoice(QStringLiteral("2"), QStringLiteral("CHEST"), "second");
    const QString wav = QDir(work.path()).filePath(QStringLiteral("impression.wav"));
    const struct
    {
        const char* dos;
        const char* exam;
        bool found;
        const char* content;
    } steps[] = {
        {"1", "PELVIS", true, "first"},
        {"2", "CHEST", true, "second"},
        {"3", "NONE", false, "missing"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.dos);
        const dictation::SoundFetch f =
            dictation::Playsound(stack().dm,
                                 {QStringLiteral("PA"), QString::fromLatin1(s.dos),
                                  QString::fromLatin1(s.exam), QString::fromLatin1(s.exam)},
                                 wav);
        EXPECT_TRUE(f.ok()) << f.error.toStdString();
        EXPECT_EQ(f.found, s.found);
        EXPECT_EQ(file(wav), QByteArray(s.content));
    }
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Dictation, PlayDictationPlaysTheHeldStudysRecording)
{
    showPatient(QStringLiteral("PA"));
    openEditor();
    editor->DictationBTClick();
    EXPECT_EQ(dialogs.texts(Kind::Information), QStringList{QStringLiteral("No sound to play")});
    EXPECT_FALSE(editor->SoundFound);
    EXPECT_FALSE(editor->player()->isOpen());

    // The newest study is the one the viewer shows: dos 2.
    addVoice(QStringLiteral("2"), QStringLiteral("CHEST"), toneWav(3000, 440));
    dialogs.clear();
    editor->DictationBTClick();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_TRUE(editor->SoundFound);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->player()->position() > 1300; }, 10000))
        << "state " << int(editor->player()->state())
        << ", errors: " << dialogs.texts(Kind::Error).join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(editor->player()->state(), QMediaPlayer::PlayingState);
    QTest::qWait(300);
    EXPECT_EQ(editor->player()->positionText().left(4), QStringLiteral("0:01"))
        << editor->player()->positionText().toStdString();
    editor->player()->pause();
    EXPECT_EQ(editor->player()->state(), QMediaPlayer::PausedState);
    editor->player()->stop();
    EXPECT_EQ(editor->player()->state(), QMediaPlayer::StoppedState);
    // Activation lets go of the file, so the next fetch may replace it.
    editor->FormActivate();
    EXPECT_FALSE(editor->player()->isOpen());
}

// A transcriptionist plays one study's recording, then opens a study without one: nothing of the
// first recording can be heard any more, not through the player and not from the scratch file,
// also not after the program starts again.
TEST_F(Dictation, NoSoundToPlayLeavesNothingOfTheStudyBeforeToPlay)
{
    addVoice(QStringLiteral("2"), QStringLiteral("CHEST"), toneWav(3000, 440));
    showPatient(QStringLiteral("PA")); // the newest study, CHEST, has a recording
    openEditor();
    editor->DictationBTClick();
    ASSERT_TRUE(editor->SoundFound);
    auto* play = editor->player()->findChild<QPushButton*>(QStringLiteral("PlayBT"));
    ASSERT_TRUE(play);
    ASSERT_TRUE(QFile::exists(QStringLiteral("impression.wav")));

    stack().studies().moveTo(1); // PELVIS, without a recording
    viewer->BTDisplayClick();
    editor->FormActivate();
    ASSERT_EQ(header(), QStringLiteral("NAME^PA / PELVIS"));
    // Loading the other study lets go of the recording before anything is pressed.
    EXPECT_FALSE(QFile::exists(QStringLiteral("impression.wav")));
    EXPECT_FALSE(play->isEnabled());
    dialogs.clear();
    editor->DictationBTClick();
    EXPECT_EQ(dialogs.texts(Kind::Information), QStringList{QStringLiteral("No sound to play")});
    EXPECT_FALSE(QFile::exists(QStringLiteral("impression.wav")));
    EXPECT_FALSE(editor->player()->isOpen());
    EXPECT_FALSE(play->isEnabled());
    editor->player()->play();
    EXPECT_NE(editor->player()->state(), QMediaPlayer::PlayingState);

    // A recording left on disk by an earlier run is not the study's either.
    QFile left(QStringLiteral("impression.wav"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(toneWav(1000, 440));
    left.close();
    report::TEditExamForm restarted(stack().ctx, *reading, sheet.get(),
                                    QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(QFile::exists(QStringLiteral("impression.wav")));
    EXPECT_FALSE(restarted.player()->findChild<QPushButton*>(QStringLiteral("PlayBT"))->isEnabled());
}

TEST_F(Dictation, AnEmptyRecordingShowsThePlayersError)
{
    addVoice(QStringLiteral("2"), QStringLiteral("CHEST"), QByteArray());
    showPatient(QStringLiteral("PA"));
    openEditor();
    editor->DictationBTClick();
    EXPECT_TRUE(editor->SoundFound);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.texts(Kind::Error).isEmpty(); }, 10000));
    EXPECT_FALSE(dialogs.texts(Kind::Error).first().isEmpty());
    EXPECT_FALSE(editor->player()->isOpen());
}

// The study list cuts the exam to 255 characters: the recording and the rows of a study with a
// longer exam are still found by it.
TEST_F(Dictation, AStudyWithAnExamBeyondTheListsCutFindsItsRecordingAndIsMarked)
{
    const QString longExam =
        QStringLiteral("US ABDOMEN COMPLETE WITH DOPPLER OF THE PORTAL VEIN; ").repeated(6);
    stack().addStudy(QStringLiteral("PA"), QStringLiteral("3"), longExam, 2,
                     QStringLiteral("dates = '2024-04-03'"));
    addVoice(QStringLiteral("3"), longExam, "long");
    showPatient(QStringLiteral("PA"));
    ASSERT_EQ(stack().studies().text(QStringLiteral("exam")), longExam.left(255));

    const QString wav = QDir(work.path()).filePath(QStringLiteral("impression.wav"));
    const dictation::SoundFetch f =
        dictation::Playsound(stack().dm, StudyKey::fromRow(stack().studies()), wav);
    EXPECT_TRUE(f.ok() && f.found) << f.error.toStdString();
    EXPECT_EQ(file(wav), QByteArray("long"));

    login(QStringLiteral("8"), QStringLiteral("Transcriptionist"));
    dictation::sayDictated(reading->markDictated());
    EXPECT_EQ(stack().db.query(QStringLiteral("select concat_ws(',', dos, soundstatus) "
                                              "from worklist order by id")),
              QStringLiteral("1,no sound\n2,no sound\n3,Dictated\n3,Dictated"));
}

// A study removed from the worklist after it was shown: "Dictated" changes nothing and says so,
// never "Status changed". A study whose row already holds the values still counts as marked.
TEST_F(Dictation, DictatedOnAStudyThatIsGoneIsAnError)
{
    showPatient(QStringLiteral("PA"));
    login(QStringLiteral("8"), QStringLiteral("Transcriptionist"));
    dictation::sayDictated(reading->markDictated());
    ASSERT_EQ(dialogs.texts(Kind::Information), QStringList{QStringLiteral("Status changed")});
    dialogs.clear();
    dictation::sayDictated(reading->markDictated()); // nothing left to change, yet matched
    EXPECT_EQ(dialogs.texts(Kind::Information), QStringList{QStringLiteral("Status changed")});
    EXPECT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();

    stack().db.exec(QStringLiteral("delete from worklist;"));
    dialogs.clear();
    dictation::sayDictated(reading->markDictated());
    EXPECT_TRUE(dialogs.texts(Kind::Information).isEmpty());
    EXPECT_EQ(
        dialogs.texts(Kind::Error),
        QStringList{QStringLiteral("The status was not changed: this study is no longer in the worklist.")});
}

// A second user's "Dictated" credits the dictation and the study to them, and the same study
// stays current in the viewer.
TEST_F(Dictation, DictatedBySecondUserTakesOverTheStudy)
{
    stack().db.exec(
        QStringLiteral("update worklist set SoundByRadiologistID = '17', SoundByRadiologistName = 'Dr 17', "
                       "radiologistID = 17, soundstatus = 'Dictated';"));
    showPatient(QStringLiteral("PA"));
    stack().studies().moveTo(1); // the older study, then on screen
    viewer->BTDisplayClick();
    ASSERT_EQ(stack().studies().text(QStringLiteral("dos")), QStringLiteral("1"));
    login(QStringLiteral("8"), QStringLiteral("Transcriptionist"));

    dictation::sayDictated(reading->markDictated());

    EXPECT_EQ(dialogs.texts(Kind::Information), QStringList{QStringLiteral("Status changed")});
    EXPECT_EQ(
        stack().db.query(QStringLiteral("select concat_ws(',', dos, soundstatus, SoundByRadiologistID, "
                                        "SoundByRadiologistName, radiologistID) from worklist order by dos")),
        QStringLiteral("1,Dictated,8,Dr 8,8\n2,Dictated,17,Dr 17,17"));
    EXPECT_EQ(stack().studies().text(QStringLiteral("dos")), QStringLiteral("1"));
    EXPECT_EQ(stack().studies().text(QStringLiteral("SoundByRadiologistName")), QStringLiteral("Dr 8"));
    EXPECT_EQ(viewer->findChild<QLabel*>(QStringLiteral("SoundBYLabel"))->text(),
              QStringLiteral("Sound recorded by Dr 8"));
}

} // namespace
