// The four event sounds, played asynchronously from sounds/ beside the program.
#pragma once

#include "core/UserFeedback.h"

#include <QString>

#include <array>
#include <memory>

class QSoundEffect;

namespace corvid {

class CSoundPlayer {
  public:
    explicit CSoundPlayer(QString soundFolder);
    ~CSoundPlayer();
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    // A missing or unreadable file plays nothing and reports nothing.
    void Play(Sound sound);
    // Full path of the sound's file.
    QString File(Sound sound) const;
    static QString FileName(Sound sound);

  private:
    QString folder_;
    std::array<std::unique_ptr<QSoundEffect>, 4> effects_;
};

} // namespace corvid
