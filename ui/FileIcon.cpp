#include "ui/FileIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <optional>
#include <utility>

namespace corvid {
namespace {

// The sizes of the pictures in the file, in its order; empty when it holds none.
QList<QSize> ReadSizes(const QString& path) {
    QImageReader reader(path);
    const int count = qMax(1, reader.imageCount());
    QList<QSize> sizes;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QSize size = reader.size();
        if (size.isEmpty()) {
            // The format does not tell sizes without decoding: read this one once.
            QImageReader one(path);
            if (i > 0)
                one.jumpToImage(i);
            size = one.read().size();
        }
        if (size.isEmpty())
            break;
        sizes << size;
    }
    return sizes;
}

class FileIconEngine : public QIconEngine {
  public:
    explicit FileIconEngine(QString path) : path_(std::move(path)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const int index = BestFor(size);
        if (index < 0 || size.isEmpty())
            return {};
        QImageReader reader(path_);
        if (index > 0 && !reader.jumpToImage(index))
            return {};
        QImage image = reader.read();
        if (image.isNull())
            return {};
        // Like any icon: never larger than asked, never enlarged.
        if (image.width() > size.width() || image.height() > size.height())
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap picture = QPixmap::fromImage(std::move(image));
        if (mode != QIcon::Normal && QApplication::style()) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int index = BestFor(size);
        if (index < 0)
            return {};
        const QSize found = Sizes()[index];
        return found.width() > size.width() || found.height() > size.height()
                   ? found.scaled(size, Qt::KeepAspectRatio)
                   : found;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return Sizes(); }
    bool isNull() override { return Sizes().isEmpty(); }
    QString key() const override { return QStringLiteral("CorvidFileIcon"); }
    QIconEngine* clone() const override { return new FileIconEngine(*this); }

  private:
    // Read when first asked for, so that making the icon costs nothing.
    const QList<QSize>& Sizes() {
        if (!sizes_)
            sizes_ = ReadSizes(path_);
        return *sizes_;
    }

    // The smallest picture that covers the size, else the largest there is.
    int BestFor(const QSize& size) {
        const QList<QSize>& sizes = Sizes();
        int best = -1;
        for (int i = 0; i < sizes.size(); ++i) {
            const QSize s = sizes[i];
            const bool covers = s.width() >= size.width() && s.height() >= size.height();
            if (best < 0) {
                best = i;
                continue;
            }
            const QSize b = sizes[best];
            const bool bestCovers = b.width() >= size.width() && b.height() >= size.height();
            const qint64 area = qint64(s.width()) * s.height();
            const qint64 bestArea = qint64(b.width()) * b.height();
            if (covers ? (!bestCovers || area < bestArea) : (!bestCovers && area > bestArea))
                best = i;
        }
        return best;
    }

    QString path_;
    std::optional<QList<QSize>> sizes_; // in the file's order
};

} // namespace

QIcon FileIcon(const QString& path) {
    return QIcon(new FileIconEngine(path));
}

} // namespace corvid
