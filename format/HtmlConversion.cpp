#include "format/HtmlConversion.h"

#include "core/Text.h"
#include "format/ClampInt.h"
#include "format/ColorText.h"

#include <array>
#include <vector>

namespace corvid {

namespace {

struct EffectTag {
    std::uint32_t bit;
    std::string_view open;
    std::string_view close;
};

// The order in which the envelope opens and closes effects (the closers are not nested).
constexpr std::array<EffectTag, 4> kEffectTags{{
    {CharFormat::kBold, "<B>", "</B>"},
    {CharFormat::kItalic, "<I>", "</I>"},
    {CharFormat::kStrikeout, "<S>", "</S>"},
    {CharFormat::kUnderline, "<U>", "</U>"},
}};

void ApplyFontAttribute(std::string_view piece, CharFormat& format) {
    const std::vector<std::string> parts = SplitFields(piece, "=");
    if (parts.size() < 2)
        return;
    const std::string name = ToUpper(parts[0]);
    const std::string& value = parts[1];
    if (name == "COLOR") {
        format.color = HexToColor(StripTagValue(ToUpper(value)));
    } else if (name == "FACE") {
        format.faceName = StripTagValue(value);
    } else if (name == "SIZE") {
        format.height = PointsToTwips(PointsForHtmlSize(DecimalValue(StripTagValue(value))));
    }
}

} // namespace

std::string StripTagValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '<' && c != '>' && c != '"' && c != '#')
            out.push_back(c);
    return out;
}

int HtmlSizeForHeight(std::int32_t height) {
    const std::int32_t points = height / 20;
    if (points < 9)
        return 1;
    if (points <= 10)
        return 2;
    if (points <= 12)
        return 3;
    if (points <= 16)
        return 4;
    if (points <= 19)
        return 5;
    return 6;
}

long long PointsForHtmlSize(long long size) {
    static constexpr std::array<long long, 5> kPoints{7, 9, 11, 13, 15};
    if (size < 1)
        return size;
    if (size > 5)
        return 18;
    return kPoints[static_cast<std::size_t>(size - 1)];
}

std::string WrapOutgoingHtml(std::string_view text, const CharFormat& format) {
    std::string html = "<HTML><BODY><FONT FACE=\"";
    // A quote in a face name would end the attribute early; real face names have none.
    html += StripTagValue(format.faceName.str());
    html += "\" COLOR=\"";
    html += ColorToHex(format.color);
    html += "\" SIZE=";
    html += std::to_string(HtmlSizeForHeight(format.height));
    html += ">";
    for (const EffectTag& tag : kEffectTags)
        if (format.effects & tag.bit)
            html += tag.open;
    html += text;
    for (const EffectTag& tag : kEffectTags)
        if (format.effects & tag.bit)
            html += tag.close;
    html += "</FONT></BODY></HTML>";
    return html;
}

CharFormat ApplyHtmlTag(std::string_view tag, const CharFormat& format) {
    CharFormat result = format;
    const std::string upper = ToUpper(tag);
    for (const EffectTag& effect : kEffectTags) {
        if (upper == effect.open) {
            result.effects |= effect.bit;
            return result;
        }
        if (upper == effect.close) {
            result.effects &= ~effect.bit;
            return result;
        }
    }
    if (!Contains(upper, "FONT") || Contains(upper, "/FONT"))
        return result;
    // Attributes are read from the tag as received, split at blanks: a quoted value with
    // blanks keeps only its first word.
    const std::vector<std::string> pieces = SplitFields(tag, " ");
    if (pieces.size() > 1)
        for (const std::string& piece : pieces)
            ApplyFontAttribute(piece, result);
    return result;
}

} // namespace corvid
