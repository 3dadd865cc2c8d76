// corvid-sound.so: sounds through Qt Multimedia, which the client loads on its first sound.
#include "ui/SoundOutput.h"

#include <QSoundEffect>
#include <QUrl>

#include <array>
#include <memory>

namespace {

class EffectOutput : public corvid::SoundOutput {
  public:
    void Play(std::size_t slot, const QString& file) override {
        if (slot >= effects_.size())
            return;
        // Made on first use: most sessions never play all four.
        std::unique_ptr<QSoundEffect>& effect = effects_[slot];
        if (!effect) {
            effect = std::make_unique<QSoundEffect>();
            effect->setSource(QUrl::fromLocalFile(file));
        }
        effect->play();
    }

  private:
    std::array<std::unique_ptr<QSoundEffect>, 4> effects_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) corvid::SoundOutput* corvid_make_sound_output() {
    return new EffectOutput;
}
