// Emoticon codes in any text: the pieces give the message back, every picture piece is a
// code of its table, no code is taken out of an address, and appending never fails.
#include "format/EmoticonAppend.h"
#include "format/Emoticons.h"
#include "format/LinkFinder.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

class CountingSink : public corvid::RichTextSink {
  public:
    void AppendRun(const std::string& text, const corvid::CharFormat& format) override {
        shown_ += text.size() + format.faceName.str().size();
    }
    bool InsertPicture(int picture) override {
        corvid::Require(picture >= 0 && picture < corvid::kEmoticonCount);
        ++pictures_;
        return true;
    }
    std::size_t shown_ = 0;
    std::size_t pictures_ = 0;
};

void CheckPieces(std::string_view text, bool useAim, bool html) {
    using namespace corvid;
    std::string whole;
    std::size_t pictures = 0;
    std::size_t at = 0;
    const auto links = FindLinks(text);
    for (const MessagePiece& piece : SplitEmoticons(text, useAim, html)) {
        Require(!piece.text.empty());
        Require(piece.text.data() == text.data() + at); // in order, nothing skipped
        if (piece.picture >= 0) {
            ++pictures;
            const EmoticonMatch match = FindEmoticon(piece.text, useAim, html);
            Require(match.position == 0 && match.length == piece.text.size() &&
                    match.picture == piece.picture);
            for (const LinkSpan& link : links)
                Require(at + piece.text.size() <= link.start || at >= link.start + link.length);
        }
        whole += piece.text;
        at += piece.text.size();
    }
    Require(whole == text);

    CountingSink sink;
    CharFormat format;
    AppendWithEmoticons(sink, text, format, useAim, html);
    Require(sink.pictures_ == pictures);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const corvid::LinkSpan& link : corvid::FindLinks(text))
        corvid::Require(link.length > 0 && link.start + link.length <= text.size() &&
                        !link.href.empty());
    for (const corvid::LinkSpan& address : corvid::FindMailAddresses(text))
        corvid::Require(address.length > 0 && address.start + address.length <= text.size());
    for (bool useAim : {false, true})
        for (bool html : {false, true})
            CheckPieces(text, useAim, html);
    return 0;
}
