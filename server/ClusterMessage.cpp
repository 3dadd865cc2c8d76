/*
 * Turns a ClusterMessage into bytes and back. Encode writes the version tag and the kind byte,
 * then the six text fields in a fixed order, then the status letter as a seventh field of zero or
 * one byte. Put writes each field as its decimal length, ":" and its bytes. Decode checks the tag
 * and the kind, then reads the same seven fields in the same order with Take. It refuses the whole
 * message if any field is malformed, if the letter is longer than one byte, or if bytes remain
 * after the last field.
 */
#include "ClusterMessage.h"

#include <array>
#include <charconv>

namespace corvidserver {

namespace {

constexpr std::string_view kVersion = "corvid1";
constexpr std::string_view kKinds = "IKSNGPW";
constexpr size_t kMaxField = 1 << 20;

void Put(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// Reads one field from the front of `rest`.
std::optional<std::string> Take(std::string_view& rest) {
    size_t colon = rest.find(':');
    // The length has one to seven digits, so a colon at the front or more than seven bytes in
    // refuses the field.
    if (colon == std::string_view::npos || colon == 0 || colon > 7) {
        return std::nullopt;
    }
    size_t size = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + colon, size);
    // A length is refused if it is not all digits, exceeds kMaxField (1048576), has a leading zero
    // other than the lone "0", or is longer than what follows. "5:helloX" yields "hello" and
    // leaves "X".
    if (ec != std::errc() || end != rest.data() + colon || size > kMaxField ||
        (colon > 1 && rest[0] == '0') || rest.size() - colon - 1 < size) {
        return std::nullopt;
    }
    std::string field(rest.substr(colon + 1, size));
    rest.remove_prefix(colon + 1 + size);
    return field;
}

} // namespace

std::string ClusterMessage::Encode() const {
    std::string out(kVersion);
    out += static_cast<char>(kind);
    for (std::string_view field :
         {std::string_view(node), std::string_view(fromKey), std::string_view(fromName),
          std::string_view(fromEmail), std::string_view(font), std::string_view(text)}) {
        Put(out, field);
    }
    // A letter of 0 goes out as the empty field "0:", and Decode turns that back into 0.
    Put(out, letter ? std::string_view(&letter, 1) : std::string_view());
    return out;
}

std::optional<ClusterMessage> ClusterMessage::Decode(std::string_view bytes) {
    if (bytes.substr(0, kVersion.size()) != kVersion || bytes.size() <= kVersion.size() ||
        kKinds.find(bytes[kVersion.size()]) == std::string_view::npos) {
        return std::nullopt;
    }
    ClusterMessage message;
    message.kind = static_cast<Kind>(bytes[kVersion.size()]);
    std::string_view rest = bytes.substr(kVersion.size() + 1);
    std::array<std::string*, 6> fields = {&message.node,      &message.fromKey, &message.fromName,
                                          &message.fromEmail, &message.font,    &message.text};
    for (std::string* field : fields) {
        auto value = Take(rest);
        if (!value) {
            return std::nullopt;
        }
        *field = std::move(*value);
    }
    auto letter = Take(rest);
    if (!letter || letter->size() > 1 || !rest.empty()) {
        return std::nullopt;
    }
    message.letter = letter->empty() ? 0 : (*letter)[0];
    return message;
}

} // namespace corvidserver
