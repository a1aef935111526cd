#pragma once

// Dictation clips for the voices table: real speech when espeak-ng is installed,
// otherwise a synthesised tone, so the player always gets a valid WAV file.

#include <QByteArray>
#include <QString>

namespace talma::demogen {

// WAV bytes for the text; `spoken` tells whether speech (not the tone) was produced.
QByteArray dictationWav(const QString& text, int clipIndex, bool* spoken);

// A 16-bit mono PCM WAV of a few short beeps.
QByteArray toneWav(int clipIndex);

} // namespace talma::demogen
