// Received AIM HTML into a box that discards what it is given.
#include "format/RichTextAppend.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

class DiscardingSink : public corvid::RichTextSink {
  public:
    void AppendRun(const std::string& text, const corvid::CharFormat& format) override {
        // Touch what a real box would read so the sanitizers see every byte.
        total_ += text.size() + format.faceName.str().size();
    }
    bool InsertPicture(int picture) override {
        total_ += static_cast<std::size_t>(picture);
        return true;
    }
    std::size_t total_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    DiscardingSink sink;
    corvid::CharFormat format;
    corvid::AppendHtml(sink, html, format);
    // A second message continues in the format the first left behind.
    corvid::AppendHtml(sink, html, format);
    return 0;
}
