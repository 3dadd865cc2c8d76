#pragma once
// The home protocol's text codec: Base64 lines, the ROT13 of passwords, ":" fields.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvidserver {

class LineCodec {
  public:
    static std::string Base64Encode(std::string_view bytes);
    static void AppendBase64(std::string& out, std::string_view bytes);
    // Lenient: blanks, CR, LF and "=" anywhere at the end are accepted, padding may be missing.
    // Any other byte outside the alphabet makes the whole line invalid.
    static std::optional<std::string> Base64Decode(std::string_view text);

    // One reply on the wire: Base64, then "=" CR LF even when the Base64 already ends in "=",
    // because the client cuts at the first "=" and swallows the run that follows.
    static std::string EncodeReply(std::string_view line);
    // The same, added to the end of `out`.
    static void AppendReply(std::string& out, std::string_view line);
    // The size EncodeReply gives a line of `lineSize` bytes.
    static size_t EncodedReplySize(size_t lineSize) { return (lineSize + 2) / 3 * 4 + 3; }

    // One received line (already cut and stripped) to the command text it carries. The decoded
    // text ends at its first zero byte and is trimmed, as the client trims before encoding.
    static std::optional<std::string> DecodeCommand(std::string_view wireLine);

    static std::string Rot13(std::string_view text);

    // Every ":" ends a field; an empty last field is kept so that no text is lost.
    static std::vector<std::string> SplitFields(std::string_view line);
    static std::string JoinFrom(const std::vector<std::string>& fields, size_t first,
                                size_t end = static_cast<size_t>(-1));

    static std::string Trim(std::string_view text);
    static std::string Lower(std::string_view text);
};

} // namespace corvidserver
