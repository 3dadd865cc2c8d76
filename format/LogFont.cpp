#include "format/LogFont.h"

#include "format/ClampInt.h"

namespace corvid {

LogFont CharFormatToLogFont(const CharFormat& format, int dotsPerInchY) {
    LogFont logFont;
    // Integer arithmetic in this order, as the font dialog expects; widened against overflow.
    const long long points = format.height / 20;
    logFont.height = ClampToInt32(-(points * dotsPerInchY / 72));
    logFont.weight =
        (format.effects & CharFormat::kBold) ? LogFont::kWeightBold : LogFont::kWeightNormal;
    logFont.italic = (format.effects & CharFormat::kItalic) != 0;
    logFont.underline = (format.effects & CharFormat::kUnderline) != 0;
    logFont.strikeOut = (format.effects & CharFormat::kStrikeout) != 0;
    logFont.charSet = LogFont::kDefaultCharSet;
    logFont.faceName = format.faceName.str();
    return logFont;
}

CharFormat LogFontToCharFormat(const LogFont& logFont, Color color, int pointSizeTenths) {
    CharFormat format;
    format.mask = CharFormat::kMaskWithCharset;
    format.effects = 0;
    if (logFont.weight == LogFont::kWeightBold)
        format.effects |= CharFormat::kBold;
    if (logFont.italic)
        format.effects |= CharFormat::kItalic;
    if (logFont.underline)
        format.effects |= CharFormat::kUnderline;
    if (logFont.strikeOut)
        format.effects |= CharFormat::kStrikeout;
    format.height = PointsToTwips(pointSizeTenths / 10);
    format.offset = 0;
    format.color = color;
    format.charSet = logFont.charSet;
    format.pitchAndFamily = logFont.pitchAndFamily;
    format.faceName = logFont.faceName.str();
    return format;
}

} // namespace corvid
