/*
 * Produces WAV bytes for dictation clips. dictationWav runs espeak-ng into a temporary folder and
 * returns the file it wrote. It falls back to toneWav whenever the program is absent, fails, times
 * out, or writes something that is not a RIFF file. toneWav builds a 16-bit mono 22050 Hz PCM file
 * by hand, using the little-endian helpers that the WAV header fields require.
 */
#include "Voices.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

namespace talma::demogen {

namespace {

void putLe32(QByteArray& b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

void putLe16(QByteArray& b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

} // namespace

QByteArray toneWav(int clipIndex)
{
    constexpr int rate = 22050;
    const int samples = rate * 2; // two seconds
    QByteArray pcm;
    pcm.reserve(samples * 2);
    // Each clip index raises the pitch by 55 Hz: clip 0 is 330 Hz and clip 2 is 440 Hz, so
    // neighbouring clips sound different.
    const double freq = 330.0 + 55.0 * clipIndex;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // Three beeps with silence between them, faded in and out to avoid clicks.
        const double phase = std::fmod(t, 0.6);
        // A beep fills the first 0.4 s of each 0.6 s period, and its amplitude follows a half sine
        // from 0 up to 1 and back to 0.
        const double envelope = phase < 0.4 ? std::sin(M_PI * phase / 0.4) : 0.0;
        // Scaling to 0.35 of full scale keeps the samples well inside the 16-bit range before they
        // are rounded.
        const double v = 0.35 * envelope * std::sin(2 * M_PI * freq * t);
        putLe16(pcm, quint16(qint16(std::lround(v * 32767))));
    }
    QByteArray wav;
    wav.append("RIFF");
    // The RIFF size counts every byte after this field: the 36 header bytes that follow plus the
    // sample data.
    putLe32(wav, quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    putLe32(wav, 16);
    putLe16(wav, 1); // PCM
    putLe16(wav, 1); // mono
    putLe32(wav, rate);
    putLe32(wav, rate * 2); // byte rate
    putLe16(wav, 2);        // block align
    putLe16(wav, 16);       // bits per sample
    wav.append("data");
    putLe32(wav, quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

QByteArray dictationWav(const QString& text, int clipIndex, bool* spoken)
{
    if (spoken)
        *spoken = false;
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    QTemporaryDir dir;
    if (!espeak.isEmpty() && dir.isValid()) {
        const QString out = dir.filePath(QStringLiteral("clip.wav"));
        QProcess proc;
        // -w writes the speech to the WAV file instead of playing it, and -s sets the speaking
        // rate in words per minute.
        proc.start(espeak, {QStringLiteral("-w"), out, QStringLiteral("-s"), QStringLiteral("150"), text});
        // The process gets at most 30 seconds; a hang or a nonzero exit falls through to the tone.
        if (proc.waitForFinished(30000) && proc.exitStatus() == QProcess::NormalExit &&
            proc.exitCode() == 0) {
            QFile f(out);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray wav = f.readAll();
                // A canonical WAV header is 44 bytes, so a file must be longer than that to carry
                // any samples.
                if (wav.size() > 44 && wav.startsWith("RIFF")) {
                    if (spoken)
                        *spoken = true;
                    return wav;
                }
            }
        }
    }
    return toneWav(clipIndex);
}

} // namespace talma::demogen
