/*
 * Paints a few fixed 234 x 60 banners and writes each beside a one-line ".url" file holding its
 * link. WriteBanners walks a table of BannerArt entries, has DrawBanner paint each one, saves it
 * in the format its file ending picks, then writes the link file.
 */
#include "Banners.h"

#include "Glyphs.h"
#include "Palette.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace corvid::artgen {

namespace {

using namespace palette;

struct BannerArt {
    QString file;   // with its ending: PNG and JPEG, so that both are exercised
    QString title;
    QString line;
    QString link;   // a path on the server's own site
    QColor from;
    QColor to;
};

QImage DrawBanner(const BannerArt& art) {
    // RGB32 has no alpha; the gradient fill covers every pixel, so no prior clear is needed.
    QImage image(234, 60, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient band(0, 0, 234, 60);
    band.setColorAt(0, art.from);
    band.setColorAt(1, art.to);
    p.fillRect(image.rect(), band);
    DrawRaven(p, QRectF(8, 8, 44, 44), Ink(), Paper());
    p.setPen(Paper());
    QFont title = p.font();
    title.setPixelSize(17);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(60, 6, 170, 26), Qt::AlignLeft | Qt::AlignVCenter, art.title);
    QFont line = title;
    line.setPixelSize(12);
    line.setBold(false);
    p.setFont(line);
    p.drawText(QRectF(60, 31, 170, 22), Qt::AlignLeft | Qt::AlignVCenter, art.line);
    p.setPen(QPen(Ink(), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset puts the 1-pixel border exactly on the outermost rows and columns.
    p.drawRect(QRectF(0.5, 0.5, 233, 59));
    return image;
}

} // namespace

QStringList WriteBanners(const QString& folder) {
    const BannerArt banners[] = {
        {"1-welcome.png", "Corvid", "All your chats, one window", "/", AccentDeep(), Accent()},
        {"2-members.jpg", "Find friends", "See who is on Corvid", "/imscripts/members.php",
         Feather(), AccentDeep()},
        {"3-help.png", "New here?", "Read how it works", "/help.html", Slate(), Feather()},
    };
    // The result of mkpath is not checked here.
    QDir().mkpath(folder);
    QStringList written;
    for (const BannerArt& banner : banners) {
        const QString path = folder + "/" + banner.file;
        // The link file replaces the ending: "1-welcome.png" pairs with "1-welcome.url".
        QFile link(path.left(path.lastIndexOf('.')) + ".url");
        // A null format lets Qt pick PNG or JPEG from the ending; quality 90 matters for the JPEG.
        // A path is listed only when save, open and a non-empty write all succeed.
        if (DrawBanner(banner).save(path, nullptr, 90) &&
            link.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            link.write((banner.link + "\n").toUtf8()) > 0) {
            written << path;
        }
    }
    return written;
}

} // namespace corvid::artgen
