/*
 * Encodes QImages as BMP and ICO files. ByteWriter collects little-endian fields, AppendBgraRows
 * adds the bottom-up pixel rows both formats share, and WriteFile saves the bytes in one write.
 * WriteBmp24 leaves its encoding to Qt's BMP writer, and DoubleDensityName derives the @2x file
 * name.
 */
#include "ImageFiles.h"

#include <QFile>

#include <cstdint>

namespace corvid::artgen {

namespace {

class ByteWriter {
  public:
    void U8(std::uint8_t v) { bytes_.append(static_cast<char>(v)); }
    // Low byte first: 0x1234 is written as 34 12.
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    // The bits are kept as they are: -1 is written as FF FF FF FF.
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void Zeros(int count) { bytes_.append(count, '\0'); }
    const QByteArray& Bytes() const { return bytes_; }

  private:
    QByteArray bytes_;
};

// Fails if the file cannot be opened or the write is short; Truncate drops any earlier content.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Bottom-up rows of B, G, R, A, as both BMP and ICO store them.
void AppendBgraRows(ByteWriter& out, const QImage& image) {
    // Converting first makes each scanline an array of QRgb values.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = argb.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            out.U8(static_cast<std::uint8_t>(qBlue(row[x])));
            out.U8(static_cast<std::uint8_t>(qGreen(row[x])));
            out.U8(static_cast<std::uint8_t>(qRed(row[x])));
            out.U8(static_cast<std::uint8_t>(qAlpha(row[x])));
        }
    }
}

} // namespace

bool WriteBmp32(const QImage& image, const QString& path) {
    constexpr std::uint32_t kFileHeader = 14;
    constexpr std::uint32_t kV5Header = 124;
    // At 4 bytes per pixel every row is a multiple of 4 bytes, so no row padding is needed.
    const auto pixelBytes = static_cast<std::uint32_t>(image.width() * image.height() * 4);
    ByteWriter out;
    out.U8('B');
    out.U8('M');
    // A 14-byte file header plus the 124-byte V5 header puts the pixels at offset 138; a 16 by 16
    // image has 1024 pixel bytes and a file of 1162.
    out.U32(kFileHeader + kV5Header + pixelBytes);
    out.U32(0);
    out.U32(kFileHeader + kV5Header);
    out.U32(kV5Header);
    out.I32(image.width());
    out.I32(image.height()); // positive: bottom-up rows
    out.U16(1);              // planes
    out.U16(32);
    out.U32(3); // BI_BITFIELDS
    out.U32(pixelBytes);
    out.I32(2835); // 72 dpi
    out.I32(2835);
    out.U32(0);
    out.U32(0);
    // Read as a little-endian 32-bit value, each B, G, R, A pixel is A<<24 | R<<16 | G<<8 | B,
    // which these masks pick apart.
    out.U32(0x00FF0000); // red, green, blue and alpha masks
    out.U32(0x0000FF00);
    out.U32(0x000000FF);
    out.U32(0xFF000000);
    out.U32(0x73524742); // 'sRGB'
    out.Zeros(36 + 12);  // end points and gamma: unused with sRGB
    out.U32(4);          // LCS_GM_IMAGES
    out.Zeros(12);       // no profile, reserved
    AppendBgraRows(out, image);
    return WriteFile(path, out.Bytes());
}

bool WriteBmp24(const QImage& image, const QString& path) {
    return image.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
}

bool WriteIco(const QList<QImage>& images, const QString& path) {
    QList<QByteArray> entries;
    for (const QImage& image : images) {
        const int w = image.width();
        const int h = image.height();
        ByteWriter dib;
        dib.U32(40);
        dib.I32(w);
        // Each entry is a 40-byte info header, the BGRA rows, then 1-bit AND mask rows.
        dib.I32(h * 2); // colour rows and mask rows
        dib.U16(1);
        dib.U16(32);
        dib.U32(0);
        dib.U32(0);
        dib.Zeros(16);
        AppendBgraRows(dib, image);
        // Mask rows are padded to 32 bits: width 16 gives 4 bytes, width 48 gives 8.
        const int maskStride = ((w + 31) / 32) * 4;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < w; ++x)
                if (qAlpha(argb.pixel(x, y)) == 0)
                    row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            for (char c : row)
                dib.U8(static_cast<std::uint8_t>(c));
        }
        entries.append(dib.Bytes());
    }
    ByteWriter out;
    out.U16(0);
    out.U16(1); // icon
    out.U16(static_cast<std::uint16_t>(images.size()));
    // A 6-byte header and one 16-byte entry per image come before the first image's data: with
    // three images it starts at offset 54.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (int i = 0; i < images.size(); ++i) {
        // Sizes of 256 or more are stored as 0, the ICO value for 256.
        out.U8(static_cast<std::uint8_t>(images[i].width() >= 256 ? 0 : images[i].width()));
        out.U8(static_cast<std::uint8_t>(images[i].height() >= 256 ? 0 : images[i].height()));
        out.U8(0);
        out.U8(0);
        out.U16(1);
        out.U16(32);
        out.U32(static_cast<std::uint32_t>(entries[i].size()));
        out.U32(offset);
        offset += static_cast<std::uint32_t>(entries[i].size());
    }
    QByteArray bytes = out.Bytes();
    for (const QByteArray& entry : entries)
        bytes.append(entry);
    return WriteFile(path, bytes);
}

QString DoubleDensityName(const QString& path) {
    const int dot = path.lastIndexOf('.');
    const int slash = path.lastIndexOf('/');
    // A dot at or before the last slash is not an extension: "images/v1.0/UP" becomes
    // "images/v1.0/UP@2x".
    if (dot <= slash)
        return path + "@2x";
    return path.left(dot) + "@2x" + path.mid(dot);
}

} // namespace corvid::artgen
