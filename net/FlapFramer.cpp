#include "net/FlapFramer.h"

namespace corvid {

namespace {

std::size_t Word16(std::string_view bytes, std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 8 |
           static_cast<unsigned char>(bytes[at + 1]);
}

void PutWord16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

} // namespace

bool FlapFramer::Feed(std::string_view chunk, std::vector<std::string>& texts) {
    buffer_.append(chunk);

    const std::string_view all(buffer_);
    std::size_t start = 0;
    bool fits = true;
    // Unlike a stop at the first empty frame, going on here delivers a data frame that
    // arrived together with a keep-alive at once instead of at the next chunk.
    while (all.size() - start >= kHeaderSize) {
        std::size_t length = Word16(all, start + 4);
        if (length > kMaxPayload) {
            fits = false;
            break;
        }
        if (all.size() - start - kHeaderSize < length)
            break;
        if (length > 0) {
            std::string_view payload = all.substr(start + kHeaderSize, length);
            texts.emplace_back(payload.substr(0, payload.find('\0')));
        }
        start += kHeaderSize + length;
    }
    if (!fits) {
        buffer_.clear();
        return false;
    }
    buffer_.erase(0, start);
    return true;
}

bool FlapFramer::IsSignOnChunk(std::string_view chunk) {
    return chunk.size() >= 2 && chunk[0] == '*' && chunk[1] == static_cast<char>(kSignOnFrame);
}

std::string FlapFramer::Encode(std::uint8_t type, std::uint16_t sequence,
                               std::string_view payload) {
    if (payload.size() > 0xFFFF)
        return {};
    std::string frame;
    frame.reserve(kHeaderSize + payload.size());
    frame += '*';
    frame += static_cast<char>(type);
    PutWord16(frame, sequence);
    PutWord16(frame, static_cast<std::uint16_t>(payload.size()));
    frame.append(payload);
    return frame;
}

} // namespace corvid
