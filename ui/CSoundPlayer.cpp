#include "ui/CSoundPlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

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
    // Made on first use: most sessions never play all four.
    std::unique_ptr<QSoundEffect>& effect = effects_[static_cast<std::size_t>(sound)];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(file));
    }
    effect->play();
}

} // namespace corvid
