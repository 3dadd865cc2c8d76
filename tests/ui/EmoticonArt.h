// Emoticon pictures for window tests: the log strip and the picker sheet (with their
// double-density twins) in an asset folder, each picture a flat colour of its own.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <filesystem>
#include <vector>

namespace corvid::test {

inline QColor EmoticonTestColor(int picture) {
    return QColor::fromHsv(picture * 10, 200, 200);
}

inline void WriteEmoticonArt(const std::filesystem::path& assetRoot) {
    const std::filesystem::path folder = assetRoot / "images" / "emocons";
    std::filesystem::create_directories(folder);
    for (int scale : {1, 2}) {
        QImage strip(35 * 23 * scale, 19 * scale, QImage::Format_RGB32);
        QImage sheet(7 * 23 * scale, 5 * 19 * scale, QImage::Format_RGB32);
        strip.fill(Qt::white);
        sheet.fill(Qt::white);
        for (int n = 0; n < 35; ++n) {
            const int inset = 2 * scale;
            for (int y = inset; y < 19 * scale - inset; ++y)
                for (int x = inset; x < 23 * scale - inset; ++x) {
                    strip.setPixelColor(n * 23 * scale + x, y, EmoticonTestColor(n));
                    sheet.setPixelColor((n % 7) * 23 * scale + x, (n / 7) * 19 * scale + y,
                                        EmoticonTestColor(n));
                }
        }
        const QString suffix = scale == 2 ? QStringLiteral("@2x.bmp") : QStringLiteral(".bmp");
        const QString base = QString::fromStdString(folder.string());
        strip.save(base + QStringLiteral("/emostrip") + suffix, "BMP");
        sheet.save(base + QStringLiteral("/emomain") + suffix, "BMP");
    }
}

// The names of the pictures in a history, in order ("corvid-emoticon:<n>@<density>x").
inline std::vector<QString> PicturesIn(const QTextBrowser& history) {
    std::vector<QString> names;
    for (QTextBlock block = history.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int i = 0; i < it.fragment().length(); ++i)
                    names.push_back(it.fragment().charFormat().toImageFormat().name());
    return names;
}

// The centre of a picture's cell on the picker sheet of 7 by 5 cells of 23 by 19.
inline QPoint PickerCell(int picture) {
    return {(picture % 7) * 23 + 11, (picture / 7) * 19 + 9};
}

} // namespace corvid::test
