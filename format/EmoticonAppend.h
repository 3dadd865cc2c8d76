// Appending a message to a log with its emoticon codes shown as pictures.
#pragma once

#include "format/CharFormat.h"
#include "format/RichTextSink.h"

#include <string_view>

namespace corvid {

// Appends the text between codes as plain text, or as received HTML when `html`, and a
// picture for every code (the code itself when the box has no pictures) (AIM's codes when useAim,
// MSN's otherwise). `format` runs on from one piece of the message to the next, as HTML tags change
// it.
void AppendWithEmoticons(RichTextSink& box, std::string_view text, CharFormat& format, bool useAim,
                         bool html);

} // namespace corvid
