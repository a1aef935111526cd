/*
 * Tests DictationPlayer on its own, with no window system: each test builds a recording in memory,
 * writes it into a temporary folder as impression.wav, opens it and plays it. One test waits for
 * the playback position to move and then closes; the other writes an empty file and waits for the
 * failed signal, which must carry a message and leave the player closed.
 */
#include "dictation/core/DictationPlayer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace talma;

namespace {

// A mono 16-bit PCM tone, the kind of recording the service stores.
QByteArray toneWav(int milliseconds, int hertz)
{
    // At 8000 samples a second, 3000 ms gives 24000 samples, so 48000 bytes of PCM.
    const int rate = 8000;
    QByteArray pcm;
    for (int i = 0; i < rate * milliseconds / 1000; ++i) {
        const qint16 v = qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * hertz * i / rate)));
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
    // 36 counts the header bytes after the size field that precede the samples: "WAVE", the
    // 24-byte fmt chunk and the 8-byte data header; the byte rate is 16000 and each frame is 2
    // bytes.
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
           le32(rate * 2) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("impression.wav"));
    QFile f(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that
    // return void.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return path;
}

} // namespace

// The player needs the multimedia back end only, never a window system.
TEST(DictationPlayer, PlaysARecordingWithoutWindowSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    dictation::DictationPlayer player;
    QSignalSpy failed(&player, &dictation::DictationPlayer::failed);
    player.open(writeFile(dir, toneWav(3000, 440)));
    EXPECT_TRUE(player.isOpen());
    player.play();
    // The position is in milliseconds, so this waits up to 10 s for half a second of sound to have
    // played.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() > 500; }, 10000))
        << "state " << int(player.state()) << ", failed " << failed.size();
    EXPECT_EQ(player.state(), QMediaPlayer::PlayingState);
    player.close();
    EXPECT_FALSE(player.isOpen());
    EXPECT_TRUE(failed.isEmpty());
}

TEST(DictationPlayer, AnEmptyRecordingFailsAndLetsGoOfTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    dictation::DictationPlayer player;
    QSignalSpy failed(&player, &dictation::DictationPlayer::failed);
    player.open(writeFile(dir, QByteArray()));
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 10000));
    // The first argument of the first emission is the error text.
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    EXPECT_FALSE(player.isOpen());
}
