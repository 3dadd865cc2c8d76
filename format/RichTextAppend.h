// Appending message text to a rich-text box: plain runs and received AIM HTML.
#pragma once

#include "format/CharFormat.h"
#include "format/RichTextSink.h"

#include <string_view>

namespace corvid {

// Appends the text as one run in the given format (nothing for an empty text).
void AppendPlain(RichTextSink& box, std::string_view text, const CharFormat& format);

// Appends received HTML: tags are never shown, known ones change `format`, which is
// updated in place so that formatting carries over to the next call. Character references
// are decoded as DecodeHtmlEntities does; others are shown as written.
void AppendHtml(RichTextSink& box, std::string_view html, CharFormat& format);

} // namespace corvid
