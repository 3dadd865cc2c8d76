#include "ui/CSoundPlayer.h"

#include "ui/PluginLibrary.h"
#include "ui/SoundOutput.h"

#include <QDir>
#include <QFileInfo>

namespace corvid {

CSoundPlayer::CSoundPlayer(QString soundFolder) : folder_(std::move(soundFolder)) {}

CSoundPlayer::~CSoundPlayer() = default;

QString CSoundPlayer::FileName(Sound sound) {
    switch (sound) {
    case Sound::BuddyIn:
        return QStringLiteral("buddyin.wav");
    case Sound::BuddyOut:
        return QStringLiteral("buddyout.wav");
    case Sound::MessageIn:
        return QStringLiteral("imin.wav");
    case Sound::MessageOut:
        return QStringLiteral("imout.wav");
    }
    return {};
}

QString CSoundPlayer::File(Sound sound) const {
    return QDir(folder_).filePath(FileName(sound));
}

void CSoundPlayer::Play(Sound sound) {
    const QString file = File(sound);
    if (!QFileInfo(file).isFile())
        return;
    // Qt Multimedia and the sound server's libraries come with the first sound.
    if (!outputTried_) {
        outputTried_ = true;
        using Make = SoundOutput* (*)();
        if (const auto make =
                reinterpret_cast<Make>(PluginEntry("corvid-sound.so", "corvid_make_sound_output")))
            output_.reset(make());
    }
    if (output_)
        output_->Play(static_cast<std::size_t>(sound), file);
}

} // namespace corvid
