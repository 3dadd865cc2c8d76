#include "msn/MsnMime.h"

#include "core/Text.h"
#include "format/UrlCoding.h"
#include "msn/MsnWire.h"

namespace corvid {

namespace {

// Lines at CR LF; unlike field splitting, empty lines are kept (one ends the headers).
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            return lines;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
}

bool SplitHeader(std::string_view line, std::string& name, std::string& value) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    name = Trim(line.substr(0, colon));
    value = Trim(line.substr(colon + 1));
    return !name.empty();
}

std::uint8_t ByteValue(std::string_view text) {
    const long long value = DecimalValue(text);
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

const std::string* MsnMime::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? nullptr : &it->second;
}

bool SplitMsnMessage(std::string_view unit, MsnMessageUnit& out) {
    const std::size_t end = unit.find("\r\n");
    const std::string_view line = unit.substr(0, end);
    const std::vector<std::string> fields = SplitMsnFields(line);
    if (fields.size() < 4 || ToUpper(fields[0]) != "MSG")
        return false;
    out.sender = NormalizeMsnAddress(fields[1]);
    out.displayName = DecodeMsnName(fields[2]);
    out.payload = end == std::string_view::npos ? std::string() : std::string(unit.substr(end + 2));
    return true;
}

MsnMime ParseMsnMime(std::string_view payload) {
    MsnMime mime;
    const std::size_t blank = payload.find("\r\n\r\n");
    const std::string_view head = payload.substr(0, blank);
    if (blank != std::string_view::npos)
        mime.body = std::string(payload.substr(blank + 4));
    for (std::string_view line : Lines(head)) {
        std::string name;
        std::string value;
        if (SplitHeader(line, name, value))
            mime.headers.emplace(ToLower(name), value);
    }
    if (const std::string* type = mime.Header("content-type")) {
        const std::vector<std::string> parts = SplitFields(*type, ";");
        mime.contentType = parts.empty() ? std::string() : ToLower(Trim(parts[0]));
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::string parameter = Trim(parts[i]);
            if (ToLower(parameter.substr(0, 8)) == "charset=")
                mime.charset = RemoveAll(Trim(parameter.substr(8)), "\"");
        }
    }
    return mime;
}

std::map<std::string, std::string> MsnMimeEntries(std::string_view payload) {
    std::map<std::string, std::string> entries;
    for (std::string_view line : Lines(payload)) {
        std::string name;
        std::string value;
        if (SplitHeader(line, name, value))
            entries[ToUpper(name)] = value;
    }
    return entries;
}

std::string MsnColorText(Color color) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::uint32_t value = color & 0xFFFFFF; // blue, green, red from the high digits down
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

std::optional<Color> ParseMsnColor(std::string_view text) {
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    Color value = 0;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<Color>(digit);
    }
    return value;
}

std::string FormatMsnImFormat(const CharFormat& format) {
    std::string effects;
    if (format.effects & CharFormat::kBold)
        effects += 'B';
    if (format.effects & CharFormat::kItalic)
        effects += 'I';
    if (format.effects & CharFormat::kStrikeout)
        effects += 'S';
    if (format.effects & CharFormat::kUnderline)
        effects += 'U';
    return "FN=" + UrlEncode(format.faceName.str()) + "; EF=" + effects +
           "; CO=" + MsnColorText(format.color) + "; CS=" + std::to_string(format.charSet) +
           "; PF=" + std::to_string(format.pitchAndFamily);
}

CharFormat ParseMsnImFormat(std::string_view value, CharFormat base) {
    for (std::string word : SplitFields(value, " ")) {
        if (!word.empty() && word.back() == ';')
            word.pop_back();
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = ToUpper(word.substr(0, equals));
        const std::string_view data = std::string_view(word).substr(equals + 1);
        if (key == "FN") {
            const std::string face = Trim(DecodeMsnName(data));
            if (!face.empty())
                base.faceName = face;
        } else if (key == "EF") {
            const std::string effects = ToUpper(data);
            base.effects = 0;
            if (Contains(effects, "B"))
                base.effects |= CharFormat::kBold;
            if (Contains(effects, "I"))
                base.effects |= CharFormat::kItalic;
            if (Contains(effects, "S"))
                base.effects |= CharFormat::kStrikeout;
            if (Contains(effects, "U"))
                base.effects |= CharFormat::kUnderline;
        } else if (key == "CO") {
            if (const std::optional<Color> color = ParseMsnColor(data))
                base.color = *color;
        } else if (key == "CS") {
            base.charSet = ByteValue(data);
            base.mask = CharFormat::kMaskWithCharset;
        } else if (key == "PF") {
            base.pitchAndFamily = ByteValue(data);
        }
    }
    return base;
}

std::string MsnTextPayload(std::string_view text, const CharFormat& font) {
    return "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nX-MMS-IM-Format: " +
           FormatMsnImFormat(font) + "\r\n\r\n" + std::string(text);
}

std::string MsnTypingPayload(std::string_view ownAddress) {
    return "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: " +
           std::string(ownAddress) + "\r\n\r\n";
}

std::string MsnMsgCommand(std::string_view transactionId, char mode, std::string_view payload) {
    std::string out = "MSG ";
    out += transactionId;
    out += ' ';
    out += mode;
    out += ' ';
    out += std::to_string(payload.size());
    out += "\r\n";
    out += payload;
    return out;
}

std::string CleanMessageText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 ? c != 0x7F : c == '\r' || c == '\n' || c == '\t')
            out.push_back(c);
    return out;
}

} // namespace corvid
