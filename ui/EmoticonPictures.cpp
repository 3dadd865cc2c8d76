#include "ui/EmoticonPictures.h"

#include "format/Emoticons.h"
#include "ui/BmpPicture.h"

#include <QFileInfo>

#include <map>
#include <memory>

namespace corvid {
namespace {

constexpr int kWidth = 23;
constexpr int kHeight = 19;

// The strip holds the pictures side by side on white, their transparent colour.
std::vector<QImage> Cut(const QString& path, int scale) {
    QImage strip(path);
    if (strip.width() < kEmoticonCount * kWidth * scale || strip.height() < kHeight * scale)
        return {};
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    std::vector<QImage> pictures;
    for (int n = 0; n < kEmoticonCount; ++n) {
        QImage picture = strip.copy(n * kWidth * scale, 0, kWidth * scale, kHeight * scale);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                if ((row[x] & 0xFFFFFF) == 0xFFFFFF)
                    row[x] = 0;
        }
        picture.setDevicePixelRatio(scale);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

} // namespace

EmoticonPictures::EmoticonPictures(const QString& stripPath)
    : normal_(Cut(stripPath, 1)), dense_(Cut(DoubleDensityPath(stripPath), 2)) {}

const EmoticonPictures& EmoticonPictures::Shared(const QString& stripPath) {
    // User-interface thread only, as every window is.
    static std::map<QString, std::unique_ptr<EmoticonPictures>> loaded;
    std::unique_ptr<EmoticonPictures>& pictures = loaded[stripPath];
    if (!pictures)
        pictures.reset(new EmoticonPictures(stripPath));
    return *pictures;
}

QImage EmoticonPictures::Picture(int number, qreal devicePixelRatio) const {
    if (number < 0 || static_cast<std::size_t>(number) >= normal_.size())
        return {};
    const auto index = static_cast<std::size_t>(number);
    return devicePixelRatio > 1 && index < dense_.size() ? dense_[index] : normal_[index];
}

} // namespace corvid
