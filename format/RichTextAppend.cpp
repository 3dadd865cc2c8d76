#include "format/RichTextAppend.h"

#include "core/Text.h"
#include "format/HtmlConversion.h"

#include <string>

namespace corvid {

namespace {

void FlushText(RichTextSink& box, std::string& pending, const CharFormat& format) {
    AppendPlain(box, DecodeHtmlEntities(pending), format);
    pending.clear();
}

} // namespace

void AppendPlain(RichTextSink& box, std::string_view text, const CharFormat& format) {
    if (!text.empty())
        box.AppendRun(std::string(text), format);
}

void AppendHtml(RichTextSink& box, std::string_view html, CharFormat& format) {
    std::string text;
    std::string tag;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') {
            FlushText(box, text, format);
            inTag = true;
        }
        (inTag ? tag : text).push_back(c);
        if (c == '>') {
            // A '>' outside a tag has gone into the text and is shown; the empty tag is a no-op.
            format = ApplyHtmlTag(tag, format);
            tag.clear();
            inTag = false;
        }
    }
    FlushText(box, text, format);
}

} // namespace corvid
