// Plays sound files; Qt Multimedia stands behind it in corvid-sound.so, loaded on the first
// sound.
#pragma once

#include <QString>

#include <cstddef>

namespace corvid {

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // Plays the file asynchronously; `slot` (0 to 3) keeps one loaded sound per event.
    virtual void Play(std::size_t slot, const QString& file) = 0;
};

} // namespace corvid
