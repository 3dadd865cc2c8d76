// The four event sounds, synthesised: short soft bell tones as 16-bit mono PCM WAV.
#pragma once

#include <QString>
#include <QStringList>

namespace corvid::artgen {

// Writes sounds/buddyin.wav, buddyout.wav, imin.wav and imout.wav under root; returns the
// files written.
QStringList WriteSounds(const QString& root);

} // namespace corvid::artgen
