#include "format/EmoticonAppend.h"

#include "format/Emoticons.h"
#include "format/RichTextAppend.h"

namespace corvid {

void AppendWithEmoticons(RichTextSink& box, std::string_view text, CharFormat& format, bool useAim,
                         bool html) {
    for (const MessagePiece& piece : SplitEmoticons(text, useAim, html)) {
        if (piece.picture >= 0 && box.InsertPicture(piece.picture))
            continue;
        if (html)
            AppendHtml(box, piece.text, format);
        else
            AppendPlain(box, piece.text, format);
    }
}

} // namespace corvid
