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

struct NamedEntity {
    std::string_view name; // between "&" and ";"
    std::string_view text;
};

constexpr std::array<NamedEntity, 6> kNamedEntities{{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\xC2\xA0"},
}};

// "&#" and "x" with six hex digits or seven decimal ones, then ";": no valid one is longer.
constexpr std::size_t kLongestEntity = 11;

// The reference at the start of the text: its length, and what it stands for appended to
// `decoded` (when given); 0 when there is none.
std::size_t ReadEntity(std::string_view text, std::string* decoded) {
    if (text.size() < 3 || text[0] != '&')
        return 0;
    const std::size_t end = text.substr(0, kLongestEntity).find(';');
    if (end == std::string_view::npos || end < 2)
        return 0;
    const std::string_view body = text.substr(1, end - 1);
    if (body[0] != '#') {
        for (const NamedEntity& entity : kNamedEntities) {
            if (entity.name != body)
                continue;
            if (decoded)
                decoded->append(entity.text);
            return end + 1;
        }
        return 0;
    }
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return 0;
    char32_t value = 0;
    for (char c : digits) {
        const int digit = hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return 0;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    // 128 to 159 name Windows-1252 characters in old pages, as browsers read them.
    if (value >= 0x80 && value < 0xA0) {
        value = Windows1252CodePoint(static_cast<unsigned char>(value));
        if (value == 0xFFFD)
            return 0; // a hole in the code page
    }
    // Controls (a line end and a tab aside), surrogates and what lies past Unicode stay as
    // written: a reference must not bring in what the text itself could not hold.
    const bool control =
        (value < 0x20 && value != '\t' && value != '\n' && value != '\r') || value == 0x7F;
    if (control || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    if (decoded)
        AppendUtf8(*decoded, value);
    return end + 1;
}

} // namespace

std::string EscapeHtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

std::size_t HtmlEntityLength(std::string_view text) {
    return ReadEntity(text, nullptr);
}

std::string DecodeHtmlEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = text[i] == '&' ? ReadEntity(text.substr(i), &out) : 0;
        if (length == 0)
            out += text[i++];
        else
            i += length;
    }
    return out;
}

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
    html += EscapeHtmlText(text);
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
