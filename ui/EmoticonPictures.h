// The 35 emoticon pictures of the logs, cut once from the strip of the asset folder (and its
// double-density twin) and shared by every window.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace corvid {

class EmoticonPictures {
  public:
    // The pictures of that strip file, loaded at the first call for it.
    static const EmoticonPictures& Shared(const QString& stripPath);

    // Picture `number` for a screen of the given pixel ratio: the double-density one above 1
    // when there is one. A null image when the strip is missing or the number is out of range.
    QImage Picture(int number, qreal devicePixelRatio) const;
    bool Empty() const { return normal_.empty(); }

  private:
    explicit EmoticonPictures(const QString& stripPath);

    std::vector<QImage> normal_;
    std::vector<QImage> dense_;
};

} // namespace corvid
