#include "Sounds.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace corvid::artgen {

namespace {

constexpr int kRate = 44100;

struct Note {
    double start;     // seconds
    double frequency; // Hz, at the start
    double glide;     // Hz per second
    double decay;     // 1/s of the exponential fade
    double level;     // 0..1
};

// Bell-like: the fundamental with a quieter, faster-fading octave and twelfth.
std::vector<double> Synthesise(const std::vector<Note>& notes, double seconds) {
    std::vector<double> samples(static_cast<std::size_t>(seconds * kRate), 0.0);
    for (const Note& note : notes) {
        for (std::size_t i = static_cast<std::size_t>(note.start * kRate); i < samples.size();
             ++i) {
            const double t = static_cast<double>(i) / kRate - note.start;
            const double phase =
                2 * std::numbers::pi * (note.frequency * t + note.glide * t * t / 2);
            const double attack = std::min(1.0, t / 0.004); // no click at the onset
            samples[i] += note.level * attack *
                          (std::sin(phase) * std::exp(-note.decay * t) +
                           0.25 * std::sin(2 * phase) * std::exp(-note.decay * 2.2 * t) +
                           0.08 * std::sin(3 * phase) * std::exp(-note.decay * 3.5 * t));
        }
    }
    const std::size_t release = kRate / 100; // 10 ms to silence at the end
    for (std::size_t k = 0; k < release && k < samples.size(); ++k)
        samples[samples.size() - 1 - k] *= static_cast<double>(k) / release;
    return samples;
}

void Put16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void Put32(QByteArray& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

bool WriteWav(const QString& path, const std::vector<double>& samples) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray out;
    out.append("RIFF");
    Put32(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.append("data");
    Put32(out, dataBytes);
    for (double s : samples) {
        const double clipped = std::clamp(s, -1.0, 1.0);
        Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(clipped * 32000)));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size();
}

} // namespace

QStringList WriteSounds(const QString& root) {
    struct Sound {
        QString name;
        std::vector<Note> notes;
        double seconds;
    };
    const std::vector<Sound> sounds = {
        // A contact arrives: a rising fifth.
        {"buddyin.wav", {{0.0, 659.25, 0, 9, 0.30}, {0.09, 987.77, 0, 7, 0.32}}, 0.55},
        // A contact leaves: the same interval falling, lower and softer.
        {"buddyout.wav", {{0.0, 493.88, 0, 9, 0.26}, {0.11, 329.63, 0, 7, 0.28}}, 0.6},
        // A message arrives: a bright single chime with a grace note.
        {"imin.wav", {{0.0, 1318.5, 0, 30, 0.16}, {0.045, 1046.5, 0, 8, 0.34}}, 0.5},
        // A message leaves: a quick upward blip.
        {"imout.wav", {{0.0, 740.0, 3200, 28, 0.30}}, 0.2},
    };
    QDir().mkpath(root + "/sounds");
    QStringList written;
    for (const Sound& sound : sounds) {
        const QString path = root + "/sounds/" + sound.name;
        if (WriteWav(path, Synthesise(sound.notes, sound.seconds)))
            written << path;
    }
    return written;
}

} // namespace corvid::artgen
