#include "format/FontDescription.h"

#include "core/Text.h"
#include "format/ClampInt.h"
#include "format/ColorText.h"

#include <vector>

namespace corvid {

std::string FormatFontDescription(const CharFormat& format) {
    const std::vector<std::string> fields{
        format.faceName.str(),
        FormatColorText(format.color),
        std::to_string(static_cast<std::int32_t>(CharFormat::kMaskStandard)),
        std::to_string(format.effects),
        std::to_string(format.height / 20),
        std::to_string(format.offset),
    };
    return JoinFields(fields, 0, kFontFieldSeparator);
}

CharFormat ParseFontDescription(std::string_view text) {
    const std::vector<std::string> fields = SplitFields(text, kFontFieldSeparator);
    CharFormat format;
    format.mask = CharFormat::kMaskStandard;
    format.effects = 0;
    format.offset = 0;
    format.color = 0;
    format.height = 220;
    if (fields.size() != 6 && fields.size() != 2) {
        format.faceName = "Arial";
        return format;
    }
    // Trimmed again after the cut so that the face reads back the same once written.
    format.faceName = Trim(CutToWidth(Trim(fields[0]), decltype(format.faceName)::kCapacity));
    format.color = ParseColorText(fields[1]);
    if (fields.size() == 6) {
        // Effects are a bit set: keep the low 32 bits of whatever number was written.
        format.effects = static_cast<std::uint32_t>(DecimalValue(fields[3]));
        format.height = PointsToTwips(DecimalValue(fields[4]));
        format.offset = ClampToInt32(DecimalValue(fields[5]));
    }
    return format;
}

} // namespace corvid
