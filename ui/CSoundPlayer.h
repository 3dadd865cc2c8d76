// The four event sounds, played asynchronously from sounds/ beside the program.
#pragma once

#include "core/UserFeedback.h"

#include <QString>

#include <memory>

namespace corvid {

class SoundOutput;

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
    std::unique_ptr<SoundOutput> output_; // loaded by the first sound
    bool outputTried_ = false;
};

} // namespace corvid
