#include "LineCodec.h"

#include <algorithm>
#include <array>

namespace corvidserver {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> MakeDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
    return table;
}

constexpr auto kDecode = MakeDecodeTable();

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string LineCodec::Base64Encode(std::string_view bytes) {
    std::string out;
    AppendBase64(out, bytes);
    return out;
}

void LineCodec::AppendBase64(std::string& out, std::string_view bytes) {
    // Every routed message passes through here: write into place rather than append by byte.
    const size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data() + start;
    auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        o[0] = kAlphabet[v >> 18 & 63];
        o[1] = kAlphabet[v >> 12 & 63];
        o[2] = kAlphabet[v >> 6 & 63];
        o[3] = kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        o[0] = kAlphabet[v >> 18 & 63];
        o[1] = kAlphabet[v >> 12 & 63];
        if (rest == 2) {
            o[2] = kAlphabet[v >> 6 & 63];
        }
    }
}

std::optional<std::string> LineCodec::Base64Decode(std::string_view text) {
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '=')) {
        text.remove_suffix(1);
    }
    // A single leftover character cannot carry a byte: the text was cut.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out(text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1), '\0');
    char* o = out.data();
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0) {
            return std::nullopt;
        }
        acc = (acc << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *o++ = static_cast<char>(acc >> bits & 0xFF);
        }
    }
    return out;
}

std::string LineCodec::EncodeReply(std::string_view line) {
    std::string out;
    out.reserve(EncodedReplySize(line.size()));
    AppendReply(out, line);
    return out;
}

void LineCodec::AppendReply(std::string& out, std::string_view line) {
    // One allocation for the reply and its line end, growing as a string does.
    const size_t needed = out.size() + EncodedReplySize(line.size());
    if (out.capacity() < needed) {
        out.reserve(std::max(needed, 2 * out.capacity()));
    }
    AppendBase64(out, line);
    out += "=\r\n";
}

std::optional<std::string> LineCodec::DecodeCommand(std::string_view wireLine) {
    auto decoded = Base64Decode(wireLine);
    if (!decoded) {
        return std::nullopt;
    }
    if (auto zero = decoded->find('\0'); zero != std::string::npos) {
        decoded->resize(zero);
    }
    while (!decoded->empty() && IsBlank(decoded->back())) {
        decoded->pop_back();
    }
    size_t blanks = 0;
    while (blanks < decoded->size() && IsBlank((*decoded)[blanks])) {
        ++blanks;
    }
    decoded->erase(0, blanks);
    return decoded;
}

std::string LineCodec::Rot13(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if ((c >= 'a' && c <= 'm') || (c >= 'A' && c <= 'M')) {
            c = static_cast<char>(c + 13);
        } else if ((c >= 'n' && c <= 'z') || (c >= 'N' && c <= 'Z')) {
            c = static_cast<char>(c - 13);
        }
    }
    return out;
}

std::vector<std::string> LineCodec::SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    if (line.empty()) {
        return fields;
    }
    size_t start = 0;
    for (;;) {
        size_t colon = line.find(':', start);
        if (colon == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, colon - start));
        start = colon + 1;
    }
}

std::string LineCodec::JoinFrom(const std::vector<std::string>& fields, size_t first, size_t end) {
    std::string out;
    end = std::min(end, fields.size());
    for (size_t i = first; i < end; ++i) {
        if (i > first) {
            out += ':';
        }
        out += fields[i];
    }
    return out;
}

std::string LineCodec::Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string LineCodec::Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace corvidserver
